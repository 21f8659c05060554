#include "platform/x11/x11_escape_catch.h"

#include "platform/x11/x11_reply.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace glimmerpad {

namespace {

constexpr std::uint32_t escapeKeysym = 0xff1b;
constexpr std::uint32_t numLockKeysym = 0xff7f;

// The modifier bit Num Lock sets; 0 when it sets none.
std::uint16_t numLockMask(xcb_connection_t* connection, xcb_key_symbols_t* symbols) {
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, numLockKeysym);
    if (!numLock) return 0;
    std::uint16_t mask = 0;
    if (xcb_get_modifier_mapping_reply_t* mapping =
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && !mask; ++modifier)
            for (int i = 0; i < perModifier && !mask; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                for (const xcb_keycode_t* n = numLock; code != XCB_NO_SYMBOL && *n != XCB_NO_SYMBOL; ++n)
                    if (*n == code) mask = std::uint16_t(1u << modifier);
            }
        std::free(mapping);
    }
    std::free(numLock);
    return mask;
}

}  // namespace

std::unique_ptr<KeyCatch> X11EscapeCatch::start(const QByteArray& display, std::function<void()> pressed) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11EscapeCatch> caught(new X11EscapeCatch(connection, screens.data->root, std::move(pressed)));
    if (!caught->grab()) return nullptr;
    return caught;
}

X11EscapeCatch::X11EscapeCatch(xcb_connection_t* connection, std::uint32_t root, std::function<void()> pressed)
    : connection_(connection), root_(root), pressed_(std::move(pressed)) {
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11EscapeCatch::readEvents);
}

X11EscapeCatch::~X11EscapeCatch() {
    notifier_->setEnabled(false);
    // Closing the connection releases its grabs; said anyway, so that the key
    // is free at once whatever the server does with a closing client.
    for (const auto& [code, modifiers] : grabs_) xcb_ungrab_key(connection_, code, root_, modifiers);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

bool X11EscapeCatch::grab() {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    if (!symbols) return false;
    const std::uint16_t numLock = numLockMask(connection_, symbols);
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock && numLock != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLock);
        variants.push_back(std::uint16_t(numLock | XCB_MOD_MASK_LOCK));
    }
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, escapeKeysym);
    xcb_key_symbols_free(symbols);
    if (!codes) return false;
    std::vector<std::pair<std::pair<std::uint8_t, std::uint16_t>, xcb_void_cookie_t>> asked;
    for (const xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
        for (std::uint16_t modifiers : variants)
            asked.push_back({{*code, modifiers},
                             xcb_grab_key_checked(connection_, 1, root_, modifiers, *code, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC)});
    std::free(codes);
    // A variant another client holds (BadAccess) is left to it.
    for (const auto& [grabbed, cookie] : asked) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) std::free(error);
        else grabs_.push_back(grabbed);
    }
    // Waiting for the replies may have queued events the notifier never sees.
    QMetaObject::invokeMethod(this, &X11EscapeCatch::readEvents, Qt::QueuedConnection);
    return !grabs_.empty();
}

void X11EscapeCatch::readEvents() {
    // A broken connection stays readable and never yields an event: it is
    // not read again (the wait it served ends on its own).
    if (xcb_connection_has_error(connection_)) {
        if (notifier_) notifier_->setEnabled(false);
        return;
    }
    bool pressed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // A key another client says was pressed was not.
        pressed = pressed || (sentByServer(event) && (event->response_type & 0x7f) == XCB_KEY_PRESS);
        std::free(event);
    }
    if (!pressed) return;
    // Run in a later turn: the caller may end this catch.
    QTimer::singleShot(0, this, [this] {
        const std::function<void()> run = pressed_;
        if (run) run();
    });
}

}  // namespace glimmerpad
