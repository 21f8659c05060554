#include "window_manager.h"

#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace glimmerpad::testing {

namespace {

template <class T>
std::unique_ptr<T, decltype(&std::free)> reply(T* raw) {
    return std::unique_ptr<T, decltype(&std::free)>(raw, &std::free);
}

std::vector<std::uint32_t> rootProperties(ServerWatch& watch) {
    auto list = reply(xcb_list_properties_reply(watch.connection(),
                                                xcb_list_properties(watch.connection(), watch.root()), nullptr));
    if (!list) return {};
    const xcb_atom_t* atoms = xcb_list_properties_atoms(list.get());
    return {atoms, atoms + xcb_list_properties_atoms_length(list.get())};
}

// Who manages the screen, as the server has it.
struct Management {
    std::uint32_t owner = XCB_WINDOW_NONE;  // of WM_S0
    bool redirected = false;                // someone redirects the root's windows
    QString text() const {
        return QStringLiteral("WM_S0 %1, the root's windows %2redirected")
            .arg(owner ? QStringLiteral("owned by window 0x%1").arg(owner, 0, 16) : QStringLiteral("without owner"),
                 QLatin1String(redirected ? "" : "not "));
    }
};

Management management(ServerWatch& watch) {
    xcb_connection_t* c = watch.connection();
    auto owner = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, watch.atom("WM_S0")), nullptr));
    auto root = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, watch.root()), nullptr));
    Management now;
    now.owner = owner ? owner->owner : std::uint32_t(XCB_WINDOW_NONE);
    now.redirected = !root || (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    return now;
}

std::optional<std::uint32_t> cardinal(ServerWatch& watch, std::uint32_t window, const char* name) {
    xcb_connection_t* c = watch.connection();
    auto property = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, watch.atom(name), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!property || xcb_get_property_value_length(property.get()) != 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
}

bool gone(ServerWatch& watch, std::uint32_t window) {
    xcb_connection_t* c = watch.connection();
    return !reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
}

// Wakes the waits on the server every tenth of a second while it lives: an
// event read along with a reply (while a wait looks) wakes nothing, so a
// change told by that event alone would be seen only at the wait's
// last-resort bound, minutes on a busy machine.
class LookAgain {
public:
    LookAgain() { timer_.start(100); }

private:
    QTimer timer_;
};

}  // namespace

::testing::AssertionResult noWindowManager() {
    LookAgain again;
    ServerWatch& watch = serverWatch();
    if (!watch.ok() || !watch.selectOwnerChanges("WM_S0"))
        return ::testing::AssertionFailure() << "no watch of the test server (XFixes missing?)";
    Management now;
    return watch.until(
        [&] {
            now = management(watch);
            return now.owner == XCB_WINDOW_NONE && !now.redirected;
        },
        QStringLiteral("no window manager left on the server"), [&] { return now.text(); });
}

WindowManager::WindowManager() {
    LookAgain again;
    // A window manager still there would keep this one from starting, or
    // withdraw the test's windows as it leaves.
    EXPECT_TRUE(noWindowManager()) << "before starting openbox";
    rootProperties_ = rootProperties(serverWatch());
    process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
}

WindowManager::~WindowManager() {
    LookAgain again;
    bool killed = false;
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(lastResortMs())) {
            ADD_FAILURE() << "openbox did not end within " << lastResortMs() << " ms of SIGTERM; killed";
            process_.kill();
            killed = true;
            if (!process_.waitForFinished(lastResortMs())) ADD_FAILURE() << "openbox did not end when killed";
        }
    }
    // The process is reaped; the server lets go of what its connection held
    // once it sees the connection closed, which it says by events.
    EXPECT_TRUE(noWindowManager()) << "after openbox ended";
    if (killed) {
        // Ended cleanly, it takes its root properties along; killed, they
        // would mislead the next test's window manager and our backend.
        ServerWatch& watch = serverWatch();
        for (std::uint32_t property : rootProperties(watch))
            if (std::find(rootProperties_.begin(), rootProperties_.end(), property) == rootProperties_.end())
                xcb_delete_property(watch.connection(), watch.root(), property);
        xcb_flush(watch.connection());
    }
}

::testing::AssertionResult WindowManager::running() {
    LookAgain lookAgain;
    ServerWatch& watch = serverWatch();
    if (!watch.ok() || !watch.selectOwnerChanges("WM_S0"))
        return ::testing::AssertionFailure() << "no watch of the test server (XFixes missing?)";
    if (!process_.waitForStarted(lastResortMs()))
        return ::testing::AssertionFailure() << "openbox did not start: " << process_.errorString().toStdString();
    const std::uint32_t pid = std::uint32_t(process_.processId());
    const auto ended = [&] { return process_.state() == QProcess::NotRunning; };
    const auto endedText = [&] {
        return QStringLiteral("openbox ended (status %1): %2")
            .arg(process_.exitCode())
            .arg(QString::fromLocal8Bit(process_.readAllStandardError()).trimmed());
    };

    // It has the screen once its process id is on the root: openbox puts it
    // there after taking WM_S0 and the redirection of the root's windows.
    Management now;
    if (auto claimed = watch.until(
            [&] {
                now = management(watch);
                return ended() || (now.owner != XCB_WINDOW_NONE && cardinal(watch, watch.root(), "_OPENBOX_PID") == pid);
            },
            QStringLiteral("openbox (pid %1) taking the screen").arg(pid), [&] { return now.text(); });
        !claimed)
        return claimed;
    if (ended()) return ::testing::AssertionFailure() << endedText().toStdString();

    // It still reads its configuration and theme before it serves a map
    // request: a window mapped meanwhile waits. A probe, mapped now, shows
    // once it does, inside a frame of its own; the probe takes no focus (no
    // input, a user time of 0) and goes again with its frame.
    xcb_connection_t* c = watch.connection();
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, watch.root(), 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t hints[9] = {1 /* InputHint */, 0 /* no input */};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    const std::uint32_t userTime = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, probe, watch.atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1,
                        &userTime);
    static constexpr char kName[] = "window manager probe";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof kName - 1, kName);
    xcb_map_window(c, probe);
    // A map request that reaches openbox before it is done starting may be
    // dropped: the window stays unmapped on the root for good. The probe is
    // mapped again while it is so; once openbox has framed it, it is not.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr));
        auto attributes = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, probe), nullptr));
        if (tree && attributes && tree->parent == watch.root() && attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
            xcb_map_window(c, probe);
            xcb_flush(c);
        }
    });
    again.start(250);
    auto served = watch.until(
        [&] { return ended() || (watch.isViewable(probe) && watch.topLevelOf(probe) != probe); },
        QStringLiteral("openbox showing a window in a frame"), [&] { return watch.describe(probe); });
    again.stop();
    const std::uint32_t frame = watch.topLevelOf(probe);
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    if (!served) return served;
    if (ended()) return ::testing::AssertionFailure() << endedText().toStdString();
    return watch.until([&] { return ended() || gone(watch, frame); },
                       QStringLiteral("openbox taking away the probe's frame 0x%1").arg(frame, 0, 16),
                       [&] { return watch.describe(frame); });
}

}  // namespace glimmerpad::testing
