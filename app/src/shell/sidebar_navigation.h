#pragma once

#include <functional>

namespace glimmerpad {

// Process-wide channel through which the sidebar opens the library window.
// GUI thread only.
struct SidebarNavigation {
    // Opens the library window and brings it forward; empty until the
    // application installed it (at start, as X11 shows no window by itself).
    static std::function<void()> openLibrary;
    // True once the library window's initial handling has happened.
    static bool handledInitialWindow;
};

}  // namespace glimmerpad
