#pragma once

// Waiting on the private server's own events instead of a clock. A wait looks
// at the server's state, then sleeps in this process's event loop until an
// event arrives (one of Qt's, or a map, unmap, reparent, destroy, property or
// selection change the watch selected), and looks again. Its only deadline is
// a last resort, a generous one, reached only when something went wrong; a wait
// that reaches it says what it waited for, how long, and what the server showed
// last.
#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;
struct xcb_connection_t;

namespace glimmerpad::testing {

// The last-resort bound of every wait of the X11 tests, in milliseconds
// (60 s on an idle machine, on the deadline scale).
int lastResortMs();

// A client of the private server of its own, for the tests' waits.
class ServerWatch {
public:
    ServerWatch();
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    bool ok() const;
    xcb_connection_t* connection() const { return c_; }
    std::uint32_t root() const { return root_; }
    std::uint32_t atom(const char* name);

    // Asks for `mask` events of `window` on this connection as well (what was
    // selected before stays).
    void select(std::uint32_t window, std::uint32_t mask);
    // Asks for the changes of owner of the selection `name` (through XFixes).
    bool selectOwnerChanges(const char* name);

    // Looks at `holds` now and again after each event until it is true; past
    // the last-resort bound, a failure naming `what` and, through `seen`, the
    // state last seen.
    ::testing::AssertionResult until(const std::function<bool()>& holds, const QString& what,
                                     const std::function<QString()>& seen = {});

    // The window shows: it and every window around it (a window manager's
    // frame) are mapped.
    ::testing::AssertionResult viewable(std::uint32_t window);
    ::testing::AssertionResult viewable(const std::vector<std::uintptr_t>& windows);
    // The window and any frame around it are unmapped, or gone.
    ::testing::AssertionResult withdrawn(std::uint32_t window);
    // A window of this process exposed for Qt and viewable on the server.
    ::testing::AssertionResult exposed(QWidget& window);

    // How the server has the window: map state, parent, place.
    QString describe(std::uint32_t window);
    // The top-level window (child of the root) holding the window; 0 when it
    // is gone.
    std::uint32_t topLevelOf(std::uint32_t window);
    // Whether `window` and each of its ancestors are mapped; selects the
    // structure events of each on the way, so that a change wakes the wait.
    bool isViewable(std::uint32_t window);
    // Whether neither `window` nor its top-level window is mapped.
    bool isWithdrawn(std::uint32_t window);

private:
    void drain();

    xcb_connection_t* c_ = nullptr;
    std::uint32_t root_ = 0;
    int xfixesEvent_ = -1;
};

// The watch of this test program (one connection for all its tests).
ServerWatch& serverWatch();

}  // namespace glimmerpad::testing
