#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace glimmerpad {

class X11WindowRoster;

// Hands each child of the root to `sized` as it is made (or comes back to
// the root), each time its size changes (border included) and each time it
// is shown (its size unknown: 0 × 0), to `hidden` each time it is unmapped,
// to `gone` when it is no child of the root any more, and calls `ranOut`
// once the events queued have all been handed on, and when woken (wake()),
// with whether a mark of the roster is among them and the roster; it gives
// how long until it is to be called again without events, -1 for not.
//
// Threads: over a connection of its own, whose events nobody else reads, on
// a thread of its own (from start() until destruction): a window manager
// maps its frame around a new window a moment after it has sized it, and the
// answer to its size must not wait for whatever the application's event loop
// is busy with. The callbacks run on that thread. The same events keep the
// roster of the root's children that captures and listings of windows read.
// Only the server's own events are believed (SendEvent ones are dropped).
class RootChildrenWatch {
public:
    RootChildrenWatch(const QByteArray& display, std::function<void(xcb_window_t, int, int, bool)> sized,
                      std::function<void(xcb_window_t)> hidden, std::function<void(xcb_window_t)> gone,
                      std::function<int(bool, const std::shared_ptr<X11WindowRoster>&)> ranOut);
    // Ends the thread (its connection is shut down under it), then the
    // connection.
    ~RootChildrenWatch();
    RootChildrenWatch(const RootChildrenWatch&) = delete;
    RootChildrenWatch& operator=(const RootChildrenWatch&) = delete;

    // The events are read from now on; what came before waits until then.
    void start();
    // Has ranOut called on the watch's thread soon, without events (any
    // thread).
    void wake();
    // The watch's connection, for requests whose events it may read and
    // drop (every other event is dropped).
    xcb_connection_t* connection() const { return link_; }
    // Whether its connection still serves it (any client may end another's).
    bool alive() const { return !xcb_connection_has_error(link_); }
    // The root's children as these events tell them (none where the root's
    // events could not be had).
    std::shared_ptr<X11WindowRoster> roster() const;

private:
    void read();
    void handle(xcb_generic_event_t* event);

    xcb_connection_t* link_ = nullptr;
    xcb_window_t root_ = 0;
    std::shared_ptr<X11WindowRoster> roster_;
    std::thread thread_;
    std::function<void(xcb_window_t, int, int, bool)> sized_;
    std::function<void(xcb_window_t)> hidden_;
    std::function<void(xcb_window_t)> gone_;
    std::function<int(bool, const std::shared_ptr<X11WindowRoster>&)> ranOut_;
    int woken_ = -1;  // an eventfd
};

}  // namespace glimmerpad
