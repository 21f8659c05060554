/*
 * Picks a screen for the pointer, then fits the panel's size and position to its visible frame.
 */
#include "shell/sidebar_placement.h"

#include <algorithm>

namespace glimmerpad {

namespace {

// The maximum edges are excluded, so a pointer on the border of two adjoining screens belongs to
// one of them.
bool holds(const quillstone::ScreenRect& r, quillstone::ScreenPoint p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

}  // namespace

std::optional<quillstone::ScreenRect> sidebarPanelFrame(const std::vector<PlacementScreen>& screens,
                                                        std::size_t fallback, quillstone::ScreenPoint pointer,
                                                        bool focusEditor) {
    if (screens.empty()) return std::nullopt;
    const PlacementScreen* screen = nullptr;
    for (const PlacementScreen& candidate : screens) {
        if (holds(candidate.frame, pointer)) {
            screen = &candidate;
            break;
        }
    }
    // An index past the end is clamped to the last screen.
    if (!screen) screen = &screens[std::min(fallback, screens.size() - 1)];
    const quillstone::ScreenRect& v = screen->visibleFrame;
    const double w = std::min(v.absWidth() - 24, 400.0);
    const double h = std::min(v.absHeight() - 24, focusEditor ? 620.0 : 480.0);
    double x = pointer.x + 20;
    // On a visible frame from 0 to 1920 with the pointer at 1700, 1720 + 400 passes 1908, so x
    // becomes 1280.
    if (x + w > v.maxX() - 12) x = pointer.x - w - 20;
    x = std::max(x, v.minX() + 12);
    x = std::min(x, v.maxX() - w - 12);
    double y = std::max(pointer.y - h / 2, v.minY() + 12);
    y = std::min(y, v.maxY() - h - 12);
    return quillstone::ScreenRect{x, y, w, h};
}

}  // namespace glimmerpad
