/*
 * Translates between Qt's screens and display numbers through a caller-supplied numbering
 * function, asking Qt for the current screens on every call.
 */
#include "capture/capture_displays.h"

#include "capture/screen_coordinates.h"

#include <QGuiApplication>
#include <QScreen>

namespace glimmerpad {

std::vector<CaptureDisplayGeometry> captureDisplays(const DisplayNumbering& numbering) {
    std::vector<CaptureDisplayGeometry> displays;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return displays;
    // The first screen's frame anchors the coordinates of them all, so the empty list has to be
    // ruled out before this.
    const ScreenCoordinates coordinates(screens.first()->geometry());
    for (QScreen* screen : screens)
        displays.push_back(
            coordinates.display(numbering ? numbering(screen) : 0, screen->geometry(), screen->devicePixelRatio()));
    return displays;
}

QScreen* screenOfDisplay(std::uint32_t id, const DisplayNumbering& numbering) {
    // Without a numbering function nothing matches, not even id 0.
    for (QScreen* screen : QGuiApplication::screens())
        if (numbering && numbering(screen) == id) return screen;
    return nullptr;
}

}  // namespace glimmerpad
