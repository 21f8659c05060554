/*
 * Finds the active window and its process by reading window properties, and asks for another
 * window to be activated by a message to the root window. The handle from current() carries both
 * IDs: isThisProcess() needs only the process, activate() only the window. The connection and the
 * atoms are looked up at each call, and each atom or property read waits for the server's reply.
 */
#include "platform/x11/x11_frontmost_application.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace glimmerpad {

namespace {

// XCB allocates replies with malloc, so they must go through free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// Asks only for an atom that already exists: a name nobody has interned gives XCB_ATOM_NONE, as
// does a failed request.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The first 32-bit value of a property of type `type`, none when absent.
std::optional<std::uint32_t> cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr));
    // A property of another type comes back without its value, so type and format are checked
    // before the read. The length is in bytes: one value is 4.
    if (!reply || reply->format != 32 || reply->type != type || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

X11FrontmostApplication::X11FrontmostApplication(xcb_connection_t* connection, qint64 ownProcessID)
    : connection_(connection),
      ownProcessID_(ownProcessID ? ownProcessID : QCoreApplication::applicationPid())
{
}

xcb_connection_t* X11FrontmostApplication::connection() const
{
    if (connection_)
        return connection_;
    // Null before the application object exists or when Qt runs on another platform.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t X11FrontmostApplication::root(xcb_connection_t* connection) const
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

std::optional<FrontmostApplication::Handle> X11FrontmostApplication::current()
{
    xcb_connection_t* const c = connection();
    if (!c)
        return std::nullopt;
    const std::optional<std::uint32_t> window =
        cardinal(c, root(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!window || *window == XCB_WINDOW_NONE)
        return std::nullopt;
    // A window without a process ID still gives a handle, with 0: it can be activated but never
    // counts as this process.
    const std::optional<std::uint32_t> pid = cardinal(c, *window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return Handle{*window, pid.value_or(0)};
}

bool X11FrontmostApplication::isThisProcess(const Handle& handle) const
{
    return handle.processID != 0 && handle.processID == ownProcessID_;
}

void X11FrontmostApplication::activate(const Handle& handle)
{
    xcb_connection_t* const c = connection();
    if (!c || handle.windowID == 0)
        return;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t event;
    // The whole event is sent, so the fields not set below, such as data32[2] to data32[4], must
    // be zero.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(handle.windowID);
    event.type = active;
    event.data.data32[0] = 2;  // source: a pager, which window managers obey
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The event goes to the root window, where the window manager listens with these masks;
    // event.window names the window to activate.
    xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

}  // namespace glimmerpad
