#include "shell/settings_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace glimmerpad {

SettingsWindow::SettingsWindow(SettingsHost& host, CapturePreferences& preferences, LoginLaunchService& loginService,
                               SettingsView::Sections sections, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("설정"));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new SettingsView(host, preferences, loginService, std::move(sections), this);
    layout->addWidget(view_);
}

void SettingsWindow::present() {
    if (!presented_) {
        // First shown in the middle of the screen the user works on.
        adjustSize();
        if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()) ?: QGuiApplication::primaryScreen()) {
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        presented_ = true;
    }
    showNormal();
    raise();
    activateWindow();
}

}  // namespace glimmerpad
