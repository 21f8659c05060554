#include "shell/settings_window.h"

#include "shell/window_presenting.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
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
    // Closed from the keyboard as the library window is. Escape reaches the
    // window only when nothing in it used the key (keyPressEvent): an open
    // drop-down list closes first and the window stays.
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), this), &QShortcut::activated, this, &QWidget::close);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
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
