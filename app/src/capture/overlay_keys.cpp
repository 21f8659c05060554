#include "capture/overlay_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace glimmerpad {

OverlayKeys::OverlayKeys(std::function<QWidget*()> target, std::function<bool(const QWidget*)> keeps)
    : target_(std::move(target)), keeps_(std::move(keeps)) {
    QCoreApplication::instance()->installEventFilter(this);
}

OverlayKeys::~OverlayKeys() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool OverlayKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    QWidget* target = target_ ? target_() : nullptr;
    if (!target) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Every key is claimed before the shortcuts are tried, so that none
        // runs meanwhile (they match in the window Qt sees active, not the
        // target's): the key then comes as a press.
        key->accept();
        return true;
    }
    if (watched == target) return false;
    // A key comes to the native window first, then Qt hands it on to that
    // window's focused widget.
    const QWidget* window = nullptr;
    if (watched->isWidgetType()) {
        window = static_cast<QWidget*>(watched)->window();
    } else if (watched->isWindowType()) {
        for (const QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == watched) window = top;
    }
    if (!window || window == target->window() || (keeps_ && keeps_(window))) return false;
    QKeyEvent moved(type, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                    key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(target, &moved);
    key->setAccepted(moved.isAccepted());
    return true;
}

}  // namespace glimmerpad
