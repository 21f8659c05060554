/*
 * Finds out whether the root window can be read, cheapest test first: the environment's strings,
 * then a connection, then signs of XWayland, then a one-pixel image. The first test that fails
 * decides the outcome, so a Wayland session is reported before a connection is tried. The
 * connection and the replies sit in owning pointers, so every early return releases them.
 */
#include "platform/x11/screen_access_probe.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace glimmerpad {

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// The name comes with a length and no terminating null, so the length is checked before the bytes
// are compared: "XWAYLAND0" (9) matches, a 7-byte name is turned down unread.
bool startsWithXwayland(const char* name, int length) {
    static constexpr char kPrefix[] = "XWAYLAND";
    const int prefixLength = int(sizeof(kPrefix)) - 1;
    return length >= prefixLength && std::memcmp(name, kPrefix, prefixLength) == 0;
}

// An XWayland server announces its extension, and names its outputs after it.
bool isXwayland(xcb_connection_t* c, xcb_window_t root) {
    static constexpr char kExtension[] = "XWAYLAND";
    const auto extension =
        reply(xcb_query_extension_reply(c, xcb_query_extension(c, sizeof(kExtension) - 1, kExtension), nullptr));
    if (extension && extension->present) return true;

    // RandR requests may be sent only once the extension is known to be present: xcb shuts the
    // connection down on a request for a missing one.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return false;
    const auto resources = reply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!resources) return false;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    // All requests go out before the first reply is read, so many outputs cost about one round
    // trip instead of one each.
    std::vector<xcb_randr_get_output_info_cookie_t> cookies;
    cookies.reserve(count);
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp));
    bool found = false;
    for (const auto& cookie : cookies) {
        const auto info = reply(xcb_randr_get_output_info_reply(c, cookie, nullptr));
        // No break after a match: the remaining replies are still fetched, and so freed, rather
        // than left queued on the connection.
        if (!info || found) continue;
        const char* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        found = startsWithXwayland(name, xcb_randr_get_output_info_name_length(info.get()));
    }
    return found;
}

}  // namespace

ScreenAccessProbe::Environment ScreenAccessProbe::Environment::current() {
    return {qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
            qEnvironmentVariable("XDG_SESSION_TYPE")};
}

ScreenAccessProbe::Outcome ScreenAccessProbe::check(const Environment& environment) {
    // Tested before DISPLAY, which a Wayland session may set as well for XWayland.
    if (!environment.waylandDisplay.isEmpty() ||
        environment.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
        return Outcome::waylandSession;
    if (environment.display.isEmpty()) return Outcome::noDisplay;

    int screenNumber = 0;
    const QByteArray display = environment.display.toLocal8Bit();
    Connection c(xcb_connect(display.constData(), &screenNumber));
    // xcb_connect returns an object even when it fails, so the error state has to be asked for.
    if (!c || xcb_connection_has_error(c.get())) return Outcome::noDisplay;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    // Walks to the screen the display string names: ":0.1" gives screenNumber 1 and one step.
    // Running out of screens counts as no display.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return Outcome::noDisplay;
    const xcb_window_t root = screens.data->root;

    if (isXwayland(c.get(), root)) return Outcome::xwayland;

    const auto pixel = reply(xcb_get_image_reply(
        c.get(), xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u), nullptr));
    if (!pixel || xcb_get_image_data_length(pixel.get()) <= 0) return Outcome::readFailed;
    return Outcome::granted;
}

}  // namespace glimmerpad
