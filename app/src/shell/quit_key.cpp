#include "shell/quit_key.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace glimmerpad {

namespace {

// A window that stands for a moment over the screen (a menu, a capture
// overlay) rather than one a person works in.
bool isPassingWindow(const QWidget& window) {
    const Qt::WindowFlags flags = window.windowFlags();
    return window.windowType() == Qt::Popup || window.windowType() == Qt::ToolTip ||
           flags.testFlag(Qt::FramelessWindowHint) || flags.testFlag(Qt::BypassWindowManagerHint) ||
           flags.testFlag(Qt::X11BypassWindowManagerHint);
}

}  // namespace

QuitKey::QuitKey(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {}

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
    // A key press reaches a window's widgets only when no shortcut took it.
    // It comes to the native window first and then to the focused widget:
    // only the widget's is answered, once.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (QKeySequence(key->keyCombination()) != QKeySequence(Qt::CTRL | Qt::Key_Q))
        return QObject::eventFilter(watched, event);
    if (isPassingWindow(*static_cast<QWidget*>(watched)->window())) return QObject::eventFilter(watched, event);
    if (quit_) quit_();
    return true;
}

}  // namespace glimmerpad
