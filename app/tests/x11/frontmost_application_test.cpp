/*
 * Plays the window manager on the test X server, so that reading the active window and asking for
 * its activation can be checked without a real one. The fake writes _NET_ACTIVE_WINDOW on the root
 * and X11FrontmostApplication reads it back. Activation runs the opposite way: the request reaches
 * the fake as a client message, so the fake has to select redirection on the root before anything
 * is activated.
 */
#include "platform/x11/x11_frontmost_application.h"
#include "time_scale.h"
#include "x11_test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace glimmerpad {
namespace {

// A client of the test server standing in for the window manager: it owns the
// root's _NET_ACTIVE_WINDOW and receives the activation requests.
class FakeWindowManager {
public:
    FakeWindowManager()
        : connection_(xcb_connect(testing::x11Server().display().toLocal8Bit().constData(), nullptr)),
          root_(xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root),
          active_(atom("_NET_ACTIVE_WINDOW"))
    {
        // X lets one client at a time select substructure redirection on a window, so this fails
        // when a window manager already holds the root. xcb_request_check returns null on success,
        // which the negation turns into true.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        redirecting_ = !xcb_request_check(
            connection_, xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
    }
    ~FakeWindowManager()
    {
        // The property sits on the root and does not go with this connection, unlike the windows
        // from makeWindow; left behind, it would name a window that no longer exists.
        xcb_delete_property(connection_, root_, active_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }

    xcb_connection_t* connection() const { return connection_; }
    bool redirecting() const { return redirecting_; }

    xcb_atom_t atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_,
                                  xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply->atom;
    }

    // An unmapped window owned by process `pid` (0: no _NET_WM_PID).
    xcb_window_t makeWindow(std::uint32_t pid)
    {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                                32, 1, &pid);
        xcb_flush(connection_);
        return window;
    }

    void setActive(xcb_window_t window)
    {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, active_, XCB_ATOM_WINDOW, 32, 1, &window);
        xcb_aux_sync();
    }

    // The window named by the next _NET_ACTIVE_WINDOW request, 0 when none came.
    xcb_window_t nextActivation()
    {
        // 200 tries with a 5 ms sleep give about one second before the time scale is applied.
        for (int attempt = 0; attempt < quillstone::testing::scaled(200); ++attempt) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                // SendEvent sets the top bit: a client message, type 33, arrives as 161, and 161 &
                // 0x7f is 33 again.
                if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                    continue;
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == active_)
                    return message->window;
            }
            usleep(5000);
        }
        return 0;
    }

private:
    // A round trip: the server answers only after handling the requests sent before it, so a
    // property set by setActive is in place when the object under test reads it.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t active_;
    bool redirecting_ = false;
};

}  // namespace

TEST(X11FrontmostApplication, ReadsTheActiveWindowAndItsOwnerAndAsksTheWindowManagerToActivateIt)
{
    FakeWindowManager manager;
    ASSERT_TRUE(manager.redirecting());
    X11FrontmostApplication front(nullptr, 1000);
    EXPECT_EQ(front.current(), std::nullopt);

    const xcb_window_t other = manager.makeWindow(4242);
    manager.setActive(other);
    const std::optional<FrontmostApplication::Handle> handle = front.current();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->windowID, other);
    EXPECT_EQ(handle->processID, 4242);
    EXPECT_FALSE(front.isThisProcess(*handle));

    const xcb_window_t own = manager.makeWindow(1000);
    manager.setActive(own);
    ASSERT_TRUE(front.current());
    EXPECT_TRUE(front.isThisProcess(*front.current()));

    // A window without an owner is still the active one, of no known process.
    const xcb_window_t anonymous = manager.makeWindow(0);
    manager.setActive(anonymous);
    EXPECT_EQ(front.current(), (FrontmostApplication::Handle{anonymous, 0}));
    EXPECT_FALSE(front.isThisProcess(*front.current()));

    // The handle was taken while `other` was active. By now the anonymous window is, so the
    // request must name the handle's window and not the current one.
    front.activate(*handle);
    EXPECT_EQ(manager.nextActivation(), other);
}

}  // namespace glimmerpad
