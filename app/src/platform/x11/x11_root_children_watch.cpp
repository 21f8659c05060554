#include "platform/x11/x11_root_children_watch.h"

#include "platform/x11/x11_reply.h"
#include "platform/x11/x11_window_roster.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimmerpad {

RootChildrenWatch::RootChildrenWatch(const QByteArray& display, std::function<void(xcb_window_t, int, int, bool)> sized,
                                     std::function<void(xcb_window_t)> hidden, std::function<void(xcb_window_t)> gone,
                                     std::function<int(bool, const std::shared_ptr<X11WindowRoster>&)> ranOut)
    : sized_(std::move(sized)), hidden_(std::move(hidden)), gone_(std::move(gone)), ranOut_(std::move(ranOut)) {
    link_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(link_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(link_)).data;
    if (!screen) return;
    root_ = screen->root;
    // It selects the root's events, and reads the children there, with
    // the server held.
    roster_ = std::make_shared<X11WindowRoster>(link_, root_);
    woken_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void RootChildrenWatch::wake() {
    const std::uint64_t one = 1;
    if (woken_ >= 0) static_cast<void>(::write(woken_, &one, sizeof one));
}

void RootChildrenWatch::start() {
    if (root_ && !thread_.joinable()) thread_ = std::thread([this] { read(); });
}

std::shared_ptr<X11WindowRoster> RootChildrenWatch::roster() const {
    return roster_ && roster_->ok() ? roster_ : nullptr;
}

RootChildrenWatch::~RootChildrenWatch() {
    // Ends the wait for the next event: the connection reads as broken.
    if (thread_.joinable()) {
        ::shutdown(xcb_get_file_descriptor(link_), SHUT_RDWR);
        thread_.join();
    }
    xcb_disconnect(link_);
    if (woken_ >= 0) ::close(woken_);
}

void RootChildrenWatch::read() {
    int dueMs = -1;
    for (;;) {
        xcb_generic_event_t* event = xcb_poll_for_event(link_);
        if (!event) {
            if (xcb_connection_has_error(link_)) break;
            pollfd readable[] = {{xcb_get_file_descriptor(link_), POLLIN, 0}, {woken_, POLLIN, 0}};
            const int ready = ::poll(readable, woken_ >= 0 ? 2 : 1, dueMs);
            std::uint64_t times = 0;
            const bool wakened =
                ready > 0 && (readable[1].revents & POLLIN) && ::read(woken_, &times, sizeof times) > 0;
            if (ready == 0 || wakened) dueMs = ranOut_(false, roster());
            continue;
        }
        handle(event);
        // Those read already too, before the roster asks what it lacks.
        while ((event = xcb_poll_for_queued_event(link_))) handle(event);
        // Before a mark among them is told reached: a capture that
        // waited for it finds every window shown before it kept (or
        // judged too large).
        dueMs = ranOut_(roster_ && roster_->marked(), roster());
        if (roster_) roster_->settled();
    }
    // The connection broke (or was ended by another client): nothing
    // the roster holds is told any more, and nobody waits for it.
    if (roster_) roster_->lost();
}

void RootChildrenWatch::handle(xcb_generic_event_t* event) {
    const FreeReply<xcb_generic_event_t> owned(event);
    // Another client's word is not the server's: a window it says was
    // hidden or moved was not.
    if (!sentByServer(event)) return;
    if (roster_) roster_->apply(event);
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto* made = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (made->parent == root_)
            sized_(made->window, made->width + 2 * made->border_width, made->height + 2 * made->border_width, false);
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* shown = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (shown->event == root_) sized_(shown->window, 0, 0, true);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* unmapped = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (unmapped->event == root_) hidden_(unmapped->window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* changed = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (changed->event == root_)
            sized_(changed->window, changed->width + 2 * changed->border_width,
                   changed->height + 2 * changed->border_width, false);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* moved = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (moved->event != root_) break;
        if (moved->parent != root_) {
            gone_(moved->window);
            break;
        }
        // Back on the root (a window manager that quits hands its
        // windows back): a child again, with the size it has.
        const FreeReply geometry(xcb_get_geometry_reply(link_, xcb_get_geometry(link_, moved->window), nullptr));
        if (geometry)
            sized_(moved->window, geometry->width + 2 * geometry->border_width,
                   geometry->height + 2 * geometry->border_width, false);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (destroyed->event == root_) gone_(destroyed->window);
        break;
    }
    default: break;
    }
}

}  // namespace glimmerpad
