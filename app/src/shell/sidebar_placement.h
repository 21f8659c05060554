#pragma once

#include "capture/screen_geometry.h"

#include <optional>
#include <vector>

namespace glimmerpad {

// One screen in the bottom-left, y-up global space of the capture geometry:
// its whole frame and the part not taken by panels and docks.
struct PlacementScreen {
    quillstone::ScreenRect frame;
    quillstone::ScreenRect visibleFrame;
};

// Where the sidebar panel goes: beside the pointer on the screen whose frame
// holds it (else `fallback`, the primary screen's index), inside that
// screen's visible frame with 12-point margins; 400 wide at most and 620
// (with the editor focused) or 480 high at most; to the right of the pointer
// when it fits, else to its left, centred on it vertically. None without a
// screen. The lower and left bounds are applied first, so on a visible frame
// too small for the margins the right and top margins win.
std::optional<quillstone::ScreenRect> sidebarPanelFrame(const std::vector<PlacementScreen>& screens,
                                                        std::size_t fallback, quillstone::ScreenPoint pointer,
                                                        bool focusEditor);

}  // namespace glimmerpad
