#include "shell/settings_window.h"

#include "shell/window_presenting.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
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
    // Closed from the keyboard as the library window is.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
}

void SettingsWindow::present() {
    // First shown in the middle of the screen the user works on.
    if (!presented_) {
        layout()->activate();  // its fixed size is its minimum, kept beside the sidebar
        adjustSize();
    }
    presentCentredOnce(*this, presented_);
}

}  // namespace glimmerpad
