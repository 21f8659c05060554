#include "model/settings/shortcut_error.h"
#include "fake_shell_model.h"
#include "model/settings/global_shortcuts.h"
#include "platform/x11/x11_hot_key_registry.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using glimmerpad::ShortcutError;
using glimmerpad::X11HotKeyRegistry;
using quillstone::testing::scaled;

namespace {

constexpr std::uint32_t positionC = 8, positionN = 45;
constexpr std::uint8_t control = 37, alt = 64, super = 133, capsLock = 66, numLock = 77;

// A second X client: presses keys through XTest and can hold grabs.
class Client {
public:
    Client() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Client() { xcb_disconnect(c_); }

    void key(std::uint8_t code, bool down) {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    void tap(std::uint8_t code) {
        key(code, true);
        key(code, false);
        sync();
    }
    void chord(std::uint8_t code) {
        for (std::uint8_t m : {control, alt, super}) key(m, true);
        key(code, true);
        key(code, false);
        for (std::uint8_t m : {super, alt, control}) key(m, false);
        sync();
    }
    void grab(std::uint8_t code) {
        xcb_grab_key(c_, 1, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4, code, XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
        sync();
    }
    void ungrab(std::uint8_t code) {
        xcb_ungrab_key(c_, code, root_, XCB_MOD_MASK_ANY);
        sync();
    }
    std::uint16_t lockState() {
        auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        const std::uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }
    // Moves the keys of modifier `from` to modifier `to` (0-based: Mod2 is 4).
    void moveModifier(int from, int to) {
        auto* reply = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
        const int per = reply->keycodes_per_modifier;
        std::vector<xcb_keycode_t> codes(xcb_get_modifier_mapping_keycodes(reply),
                                         xcb_get_modifier_mapping_keycodes(reply) + 8 * per);
        std::free(reply);
        for (int i = 0; i < per; ++i) std::swap(codes[from * per + i], codes[to * per + i]);
        std::free(xcb_set_modifier_mapping_reply(
            c_, xcb_set_modifier_mapping(c_, static_cast<std::uint8_t>(per), codes.data()), nullptr));
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// Lets the registry read what the server sent and run the queued actions
// until `done` holds; false at the (scaled) deadline.
bool settleUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > scaled(milliseconds)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The same where nothing may happen and nothing shows that the registry has
// read the server: a short quiet window.
void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < scaled(100)) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(X11HotKeyRegistry, MapsKeyPositionsToXKeyCodes) {
    EXPECT_EQ(X11HotKeyRegistry::xKeyCode(8), 54);    // C
    EXPECT_EQ(X11HotKeyRegistry::xKeyCode(45), 57);   // N
    EXPECT_EQ(X11HotKeyRegistry::xKeyCode(15), 27);   // R
    EXPECT_EQ(X11HotKeyRegistry::xKeyCode(18), 10);   // top-row 1
    EXPECT_EQ(X11HotKeyRegistry::xKeyCode(25), 18);   // top-row 9
    EXPECT_EQ(X11HotKeyRegistry::xKeyCode(999), 0);
}

TEST(X11HotKeyRegistry, FiresOnceWhateverTheLockState) {
    Client client;
    X11HotKeyRegistry registry;
    int fired = 0;
    registry.registerHotKey(1, positionC, [&] { ++fired; });
    client.chord(54);
    EXPECT_TRUE(settleUntil([&] { return fired == 1; })) << fired;

    client.tap(numLock);
    client.tap(capsLock);
    ASSERT_NE(client.lockState() & XCB_MOD_MASK_LOCK, 0);
    ASSERT_NE(client.lockState() & XCB_MOD_MASK_2, 0);  // Num Lock's modifier on this server
    client.chord(54);
    EXPECT_TRUE(settleUntil([&] { return fired == 2; })) << fired;
    client.tap(numLock);
    client.tap(capsLock);

    // N is not registered: once C, pressed after it, has fired, N was read.
    client.chord(57);
    client.chord(54);
    EXPECT_TRUE(settleUntil([&] { return fired >= 3; }));
    EXPECT_EQ(fired, 3);
    registry.invalidate();
}

// A hot key held past the server's repeat delay fires once, and pressed
// again after it was let go fires again.
TEST(X11HotKeyRegistry, AKeyHeldDownFiresOnce) {
    Client client;
    X11HotKeyRegistry registry;
    int fired = 0;
    registry.registerHotKey(1, positionC, [&] { ++fired; });
    for (std::uint8_t m : {control, alt, super}) client.key(m, true);
    client.key(54, true);
    client.sync();
    // The server repeats a held key after 660 ms, 25 times a second.
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.key(54, false);
    client.sync();
    EXPECT_TRUE(settleUntil([&] { return fired >= 1; }));
    settle();
    EXPECT_EQ(fired, 1);
    client.key(54, true);
    client.key(54, false);
    for (std::uint8_t m : {super, alt, control}) client.key(m, false);
    client.sync();
    EXPECT_TRUE(settleUntil([&] { return fired == 2; })) << fired;
    registry.invalidate();
}

TEST(X11HotKeyRegistry, AModifierMappingChangeGrabsAgainUnderTheNewNumLock) {
    Client client;
    X11HotKeyRegistry registry;
    int fired = 0;
    registry.registerHotKey(1, positionC, [&] { ++fired; });
    client.moveModifier(4, 5);  // Num Lock moves from Mod2 to Mod3
    settle();
    client.tap(numLock);
    ASSERT_NE(client.lockState() & XCB_MOD_MASK_3, 0);
    client.chord(54);
    EXPECT_TRUE(settleUntil([&] { return fired == 1; })) << fired;
    client.tap(numLock);
    client.moveModifier(4, 5);
    settle();
    registry.invalidate();
}

TEST(X11HotKeyRegistry, AKeyHeldElsewhereIsARegistrationFailureAndLeavesNoGrab) {
    Client other;
    other.grab(57);
    X11HotKeyRegistry registry;
    int fired = 0;
    registry.registerHotKey(1, positionC, [&] { ++fired; });
    try {
        registry.registerHotKey(2, positionN, [] {});
        ADD_FAILURE() << "registered";
    } catch (const ShortcutError& error) {
        EXPECT_EQ(error, ShortcutError::registration(10));
    }
    // C still works, and once the other client lets N go it can be had.
    other.chord(54);
    EXPECT_TRUE(settleUntil([&] { return fired == 1; })) << fired;
    other.ungrab(57);
    EXPECT_NO_THROW(registry.registerHotKey(2, positionN, [] {}));
    registry.invalidate();
}

TEST(X11HotKeyRegistry, InvalidateSilencesPressesAndRefusesRegistrations) {
    Client client;
    X11HotKeyRegistry registry;
    int fired = 0;
    registry.registerHotKey(1, positionC, [&] { ++fired; });
    EXPECT_THROW(registry.registerHotKey(1, positionN, [] {}), ShortcutError);
    client.chord(54);  // queued before invalidate, read after it
    registry.invalidate();
    settle();
    EXPECT_EQ(fired, 0);
    try {
        registry.registerHotKey(3, positionN, [] {});
        ADD_FAILURE() << "registered";
    } catch (const ShortcutError& error) {
        EXPECT_EQ(error.code(), ShortcutError::Code::invalid);
    }
    // The grab is gone: another client can take C now.
    X11HotKeyRegistry next;
    EXPECT_NO_THROW(next.registerHotKey(1, positionC, [] {}));
    next.invalidate();
}

TEST(X11HotKeyRegistry, UnregisterReleasesOnlyThatKey) {
    Client client;
    X11HotKeyRegistry registry;
    int c = 0, n = 0;
    registry.registerHotKey(1, positionC, [&] { ++c; });
    registry.registerHotKey(2, positionN, [&] { ++n; });
    registry.unregisterHotKey(1);
    registry.unregisterHotKey(42);
    client.chord(54);
    client.chord(57);
    // C was read before N fired.
    EXPECT_TRUE(settleUntil([&] { return n == 1; })) << n;
    EXPECT_EQ(c, 0);
    registry.registerHotKey(1, positionC, [&] { ++c; });
    client.chord(54);
    EXPECT_TRUE(settleUntil([&] { return c == 1; })) << c;
    registry.invalidate();
}

}  // namespace

namespace {

// The global shortcuts over the real registry: a change to a key another
// client holds fails with the registration status and C works again.
TEST(X11GlobalShortcuts, AChangeToAHeldKeyRestoresThePreviousOne) {
    QTemporaryDir library;
    glimmerpad::testing::FakeShellModel model;
    Client other;
    other.grab(53);  // X
    glimmerpad::GlobalShortcuts shortcuts(model, library.path(),
                                          [] { return std::make_unique<X11HotKeyRegistry>(); });
    try {
        shortcuts.setGlobal(glimmerpad::ShortcutCommand::region, "X");
        ADD_FAILURE() << "changed";
    } catch (const ShortcutError& error) {
        EXPECT_EQ(error, ShortcutError::registration(10));
    }
    EXPECT_EQ(shortcuts.key(glimmerpad::ShortcutCommand::region), "C");
    other.chord(54);
    EXPECT_TRUE(settleUntil([&] { return !model.calls.isEmpty(); }));
    EXPECT_EQ(model.calls, QStringList{"capture region"});
    other.ungrab(53);
    shortcuts.invalidate();
}

}  // namespace
