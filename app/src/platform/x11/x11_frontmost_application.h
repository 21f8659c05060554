#pragma once

#include "model/notebook/frontmost_application.h"

#include <xcb/xcb.h>

namespace glimmerpad {

// The active window as an EWMH window manager announces it: the root
// window's _NET_ACTIVE_WINDOW and that window's _NET_WM_PID; activating sends
// the _NET_ACTIVE_WINDOW client message a pager would send. Without such a
// window manager (or off X11) there is no current application and activating
// does nothing. Uses the application's own X11 connection, or the one given.
class X11FrontmostApplication : public FrontmostApplication {
public:
    explicit X11FrontmostApplication(xcb_connection_t* connection = nullptr, qint64 ownProcessID = 0);

    std::optional<Handle> current() override;
    bool isThisProcess(const Handle& handle) const override;
    void activate(const Handle& handle) override;

private:
    xcb_connection_t* connection() const;
    xcb_window_t root(xcb_connection_t* connection) const;

    xcb_connection_t* connection_;
    qint64 ownProcessID_;
};

}  // namespace glimmerpad
