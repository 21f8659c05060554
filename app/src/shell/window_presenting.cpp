/*
 * Brings a window to the front and chooses its position on the first call only, so the caller has
 * to keep one `presented` flag per window. Moving precedes showing, which keeps the window from
 * appearing elsewhere first.
 */
#include "shell/window_presenting.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace glimmerpad {

void presentCentredOnce(QWidget& window, bool& presented) {
    if (!presented) {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = window.geometry();
            frame.moveCenter(screen->availableGeometry().center());
            window.move(frame.topLeft());
        }
        presented = true;
    }
    keepClearOfSidebar(window);
    window.showNormal();
    window.raise();
    window.activateWindow();
    raiseDialogsOf(window);
}

}  // namespace glimmerpad
