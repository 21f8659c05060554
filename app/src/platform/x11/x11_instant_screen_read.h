#pragma once

#include "platform/x11/x11_screen_composition.h"

#include <QImage>
#include <QRect>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <xcb/xcb.h>

namespace glimmerpad {

class X11DrawnRegions;
class X11GrabMemory;
class X11WindowRoster;

// Reads the server at one instant into what X11ScreenComposition composes
// the screen without ours from: the stack of the root's children, and of
// each other program's window beneath ours its shape, its depth, its copy
// and where it drew since the copy was made; the screen itself; and the
// root as it paints itself where no window lies beneath ours.
//
// The stack is the one the roster last told (or, without it, the one the
// server tells before the instant). The screen, the copies and the shapes
// are asked for with the server held, every request at once, and the
// replies read once it is let go: the server is held only while it copies
// the pixels. That the stack was the one at the instant is made sure of
// inside the grab (the roster's mark comes after every change before it, or
// else each window is asked for again); a stack that changed in between is
// not composed. Where the drawing of copies is followed, where each window
// drew is asked for before the pixels (what it draws in between is only
// left unknown). The root's background is read before all the rest: it does
// not change from one moment to the next.
//
// Threads: the thread of the connection `c` (the GUI thread); `grabbing` is
// held across the grab, and the roster's marking lock from before it until
// the mark is reached.
class X11InstantScreenRead {
public:
    struct Server {
        xcb_connection_t* c = nullptr;
        xcb_window_t root = 0;
        QRect rootRect;
        bool shapes = false;  // the server has SHAPE
        X11GrabMemory& memory;
        std::mutex& grabbing;
        // Where the windows kept drew since their copies were made; none
        // where that is not followed.
        std::shared_ptr<X11DrawnRegions> drawnRegions;
        // The root as it paints itself in a rectangle (null: unread).
        std::function<QImage(const QRect&)> rootBackground;
        // How long to wait for the roster to reach its mark before it is
        // taken not to keep up.
        int markWaitMs = 500;
    };

    // One reading for the windows of ours given (the root's children that
    // hold them). None where the stack changed between the look at it and
    // the instant (read again); a null screen where the server gave none.
    // `roster` is reset where it did not keep up (not waited for again).
    static std::optional<X11ScreenComposition::Input> read(const Server& server,
                                                           std::shared_ptr<X11WindowRoster>& roster,
                                                           const std::set<xcb_window_t>& ours);
};

}  // namespace glimmerpad
