#pragma once

#include <QString>

namespace glimmerpad {

// Whether this session lets us read the screen. X11 has no screen-recording
// permission: capture works when an X11 display connects, is not an XWayland
// server of a Wayland session, and answers a one-pixel read of its root window.
// The probe opens its own short-lived connection, so it answers the same on
// every Qt platform (also offscreen), and starts no child process.
class ScreenAccessProbe {
public:
    enum class Outcome {
        granted,
        noDisplay,       // no $DISPLAY, or it does not connect
        waylandSession,  // WAYLAND_DISPLAY set or XDG_SESSION_TYPE "wayland"
        xwayland,        // the display is an XWayland server
        readFailed,      // the root window could not be read
    };

    // What the probe looks at; tests pass their own.
    struct Environment {
        QString display;         // $DISPLAY
        QString waylandDisplay;  // $WAYLAND_DISPLAY
        QString sessionType;     // $XDG_SESSION_TYPE
        static Environment current();
    };

    // Answers in a few milliseconds; safe on any thread.
    static Outcome check(const Environment& environment = Environment::current());
    static bool preflight(const Environment& environment = Environment::current()) {
        return check(environment) == Outcome::granted;
    }
};

}  // namespace glimmerpad
