/*
 * Turns US key positions into X key codes, grabs them on the root window and runs the matching
 * action when a press arrives. Registering stores two linked entries: the caller's id leads to a
 * key code and event number, and the event number leads to the action. Socket activity, or a
 * queued call, drains the connection's events; a matching press posts a zero timer that looks the
 * action up again by event number. The Num Lock mask is shared by grabbing, ungrabbing and
 * matching, so grabs made under one mask must be released before it is read anew.
 */
#include "platform/x11/x11_hot_key_registry.h"

#include "platform/x11/x11_reply.h"

#include "model/settings/shortcut_error.h"

#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <limits>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace glimmerpad {

namespace {

constexpr std::uint16_t hotKeyModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr std::uint32_t numLockKeysym = 0xff7f;

// Key-position code of a US keyboard → Linux evdev code, for the letters and
// the top-row digits.
struct CodePair {
    std::uint32_t position;
    std::uint8_t evdev;
};
// Position 0 is a real entry, so absence has to be told by the search failing and not by the
// position. Position 0 gives evdev 30 and so X key code 38.
constexpr std::array<CodePair, 36> evdevCodes{{
    {0, 30},  {11, 48}, {8, 46},  {2, 32},  {14, 18}, {3, 33},  {5, 34},  {4, 35},  {34, 23},
    {38, 36}, {40, 37}, {37, 38}, {46, 50}, {45, 49}, {31, 24}, {35, 25}, {12, 16}, {15, 19},
    {1, 31},  {17, 20}, {32, 22}, {9, 47},  {13, 17}, {7, 45},  {16, 21}, {6, 44},  {18, 2},
    {19, 3},  {20, 4},  {21, 5},  {23, 6},  {22, 7},  {26, 8},  {28, 9},  {25, 10}, {29, 11},
}};

}  // namespace

std::uint32_t X11HotKeyRegistry::nextEventID_ = 1;

// Zero can mean "none" because X key codes start at 8.
std::uint8_t X11HotKeyRegistry::xKeyCode(std::uint32_t keyCode) {
    for (const CodePair& pair : evdevCodes) {
        if (pair.position == keyCode) return static_cast<std::uint8_t>(pair.evdev + 8);
    }
    return 0;
}

X11HotKeyRegistry::X11HotKeyRegistry(const QByteArray& display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect hands back an object even when connecting failed, so the error state must be
    // asked for, and read before the disconnect frees that object.
    if (!connection_ || xcb_connection_has_error(connection_)) {
        const int status = connection_ ? xcb_connection_has_error(connection_) : -1;
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        throw ShortcutError::registration(status);
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // The display string may name a screen other than the first; its root is the one grabbed on.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;
    // Must come before the first grab, which builds its modifier variants from this mask.
    readNumLockMask();
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11HotKeyRegistry::readEvents);
}

X11HotKeyRegistry::~X11HotKeyRegistry() {
    // Goes first: ungrabbing still needs the connection, and the notifier must stop watching the
    // descriptor before the disconnect closes it.
    invalidate();
    if (connection_) xcb_disconnect(connection_);
}

// The mask stays 0 when no key carries Num Lock or the server gives no mapping; hot keys are then
// grabbed only with and without Caps Lock.
void X11HotKeyRegistry::readNumLockMask() {
    numLockMask_ = 0;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    if (!symbols) return;
    xcb_keycode_t* numLockCodes = xcb_key_symbols_get_keycode(symbols, numLockKeysym);
    xcb_key_symbols_free(symbols);
    if (!numLockCodes) return;
    xcb_get_modifier_mapping_reply_t* mapping =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (mapping) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && !numLockMask_; ++modifier) {
            for (int i = 0; i < perModifier && !numLockMask_; ++i) {
                // The reply is a flat table of eight rows, one for each modifier. With 4 codes a
                // modifier, row 4 (Mod2) is at indexes 16 to 19, and a match there gives the mask
                // 1 << 4 = 0x10. The first match ends both outer loops.
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code == XCB_NO_SYMBOL) continue;
                for (const xcb_keycode_t* n = numLockCodes; *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code) numLockMask_ = static_cast<std::uint16_t>(1u << modifier);
                }
            }
        }
        std::free(mapping);
    }
    std::free(numLockCodes);
}

std::vector<std::uint16_t> X11HotKeyRegistry::modifierVariants() const {
    std::vector<std::uint16_t> variants{hotKeyModifiers, hotKeyModifiers | XCB_MOD_MASK_LOCK};
    // A Num Lock modifier that coincides with Caps Lock or a hot key modifier would add no new
    // combination. With Num Lock on 0x10 the variants are 0x4c, 0x4e, 0x5c and 0x5e.
    if (numLockMask_ && numLockMask_ != XCB_MOD_MASK_LOCK && !(numLockMask_ & hotKeyModifiers)) {
        variants.push_back(hotKeyModifiers | numLockMask_);
        variants.push_back(hotKeyModifiers | numLockMask_ | XCB_MOD_MASK_LOCK);
    }
    return variants;
}

void X11HotKeyRegistry::grab(std::uint8_t xcode) {
    const std::vector<std::uint16_t> variants = modifierVariants();
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t modifiers : variants) {
        cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, modifiers, xcode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    int status = 0;
    // All requests are sent before the first check waits. Every cookie is checked even after a
    // failure, so that each error is taken and freed; the first one gives the status thrown.
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            if (!status) status = error->error_code;
            std::free(error);
        }
    }
    if (status) {
        // Ungrabbing only releases our own grabs; another client's stay.
        ungrab(xcode);
        throw ShortcutError::registration(status);
    }
}

// Works from the current Num Lock mask, so it releases only what was grabbed under that same mask.
// The flush is needed because nothing here waits for a reply that would push the requests out.
void X11HotKeyRegistry::ungrab(std::uint8_t xcode) {
    for (std::uint16_t modifiers : modifierVariants()) xcb_ungrab_key(connection_, xcode, root_, modifiers);
    xcb_flush(connection_);
}

void X11HotKeyRegistry::registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::function<void()> action) {
    // Refusing at the maximum keeps the counter from wrapping round to numbers already used.
    if (invalidated_ || keys_.contains(id) || nextEventID_ == std::numeric_limits<std::uint32_t>::max()) {
        throw ShortcutError(ShortcutError::Code::invalid);
    }
    const std::uint32_t eventID = nextEventID_++;
    const std::uint8_t xcode = xKeyCode(keyCode);
    if (!xcode) throw ShortcutError::registration(XCB_VALUE);
    // Throws before anything is stored, so a failed registration leaves no entry behind; it only
    // uses up an event number.
    grab(xcode);
    keys_[id] = Key{xcode, eventID};
    actions_[eventID] = std::move(action);
    readQueuedLater();
}

void X11HotKeyRegistry::readQueuedLater() {
    // Waiting for a reply may have moved events into the connection's queue,
    // where the socket notifier no longer sees them.
    QMetaObject::invokeMethod(this, &X11HotKeyRegistry::readEvents, Qt::QueuedConnection);
}

void X11HotKeyRegistry::unregisterHotKey(std::uint32_t id) {
    const auto found = keys_.find(id);
    if (found == keys_.end()) return;
    const Key key = found->second;
    keys_.erase(found);
    actions_.erase(key.eventID);
    // Two ids may stand for the same key code. The grab belongs to the code, so it stays until the
    // last of them is unregistered.
    bool shared = false;
    for (const auto& [other, otherKey] : keys_) shared = shared || otherKey.xcode == key.xcode;
    if (!shared && connection_) ungrab(key.xcode);
}

void X11HotKeyRegistry::invalidate() {
    // Unregistering erases from the map, so the ids are copied out before the loop.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, key] : keys_) ids.push_back(id);
    for (std::uint32_t id : ids) unregisterHotKey(id);
    invalidated_ = true;
    if (notifier_) notifier_->setEnabled(false);
}

bool X11HotKeyRegistry::repeated(const xcb_key_press_event_t& press) const {
    // The server repeats a held key as a release and a press of the same
    // instant, sent together: a press read with a release of that key of the
    // same time stamp. A key let go and pressed again arrives apart.
    const auto released = released_.find(press.detail);
    // A release and a press both stamped 5000 are a repeat; a press stamped 5120 after that
    // release fires.
    return released != released_.end() && press.time == released->second;
}

void X11HotKeyRegistry::readEvents() {
    if (!connection_) return;
    bool remap = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // Only keys the server saw pressed (another client may send any).
        const std::uint8_t type = sentByServer(event) ? event->response_type & 0x7f : 0;
        if (type == XCB_KEY_RELEASE) {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
            released_[release->detail] = release->time;
        } else if (type == XCB_KEY_PRESS && !invalidated_) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // Clearing the lock bits makes all the grabbed variants compare alike: 0x5e becomes
            // 0x4c. The 0xff below then drops the mouse button bits, while an added Shift (0x4d)
            // still fails to match.
            const std::uint16_t state = press->state & ~(XCB_MOD_MASK_LOCK | numLockMask_);
            if ((state & 0xff) == hotKeyModifiers && !repeated(*press)) {
                // The loop does not stop at the first match, so every id sharing the key code gets
                // its action.
                for (const auto& [id, key] : keys_) {
                    if (key.xcode != press->detail) continue;
                    // The action runs in a later turn of the event loop, never
                    // inside this read; a registry gone or invalidated by then
                    // runs nothing.
                    const std::uint32_t eventID = key.eventID;
                    QPointer<X11HotKeyRegistry> self(this);
                    QTimer::singleShot(0, this, [self, eventID] {
                        if (!self || self->invalidated_) return;
                        const auto action = self->actions_.find(eventID);
                        if (action == self->actions_.end()) return;
                        // The copy keeps the function alive while it runs, even if the action
                        // unregisters its own hot key.
                        auto run = action->second;
                        run();
                    });
                }
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            // Only noted here, so that several mapping changes in one pass lead to a single round
            // of regrabbing.
            remap = true;
        }
        std::free(event);
    }
    // Release times are compared only within one pass.
    released_.clear();
    if (remap && !invalidated_) {
        // Release every grab under the old Num Lock modifier, then grab again.
        for (const auto& [id, key] : keys_) ungrab(key.xcode);
        readNumLockMask();
        for (const auto& [id, key] : keys_) {
            try {
                grab(key.xcode);
            } catch (const ShortcutError&) {
                // Taken meanwhile by another client; the key stays listed so
                // that unregistering it works as usual.
            }
        }
        // Each grab waited for the server's answers, which may have queued events meanwhile.
        readQueuedLater();
    }
}

}  // namespace glimmerpad
