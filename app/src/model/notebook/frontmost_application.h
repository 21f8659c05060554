#pragma once

#include <QtGlobal>

#include <optional>

namespace glimmerpad {

// The application whose window is active on the desktop, so that a continuous
// capture can give the focus back to it afterwards.
class FrontmostApplication {
public:
    struct Handle {
        quint64 windowID = 0;   // the active top-level window
        qint64 processID = 0;   // its owner, 0 when unknown
        bool operator==(const Handle&) const = default;
    };

    virtual ~FrontmostApplication() = default;

    // The active application now, none when no window is active.
    virtual std::optional<Handle> current() = 0;
    // Whether the handle names this process.
    virtual bool isThisProcess(const Handle& handle) const = 0;
    // Activates that application's window again.
    virtual void activate(const Handle& handle) = 0;
};

}  // namespace glimmerpad
