#include "x11_fixtures.h"

#include "server_watch.h"

#include "x11_test_server.h"
#include "desktop_client.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace glimmerpad::testing {

using quillstone::testing::scaled;

QRgb patternPixel(int x, int y) { return qRgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)); }

bool paintRootPattern() {
    xcb_connection_t* c = xcb_connect(x11Server().display().toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int w = screen->width_in_pixels;
    const int h = screen->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, std::uint16_t(w), std::uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    constexpr int kRows = 32;
    std::vector<std::uint32_t> rows(std::size_t(w) * kRows);
    for (int top = 0; top < h; top += kRows) {
        const int count = std::min(kRows, h - top);
        for (int y = 0; y < count; ++y)
            for (int x = 0; x < w; ++x) rows[std::size_t(y) * w + x] = patternPixel(x, top + y) & 0xffffff;
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(w), std::uint16_t(count), 0,
                      std::int16_t(top), 0, screen->root_depth, std::uint32_t(w * count * 4),
                      reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
    const std::uint32_t background = pixmap;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &background);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const bool fine = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return fine;
}

namespace {

std::vector<std::string> helperArguments(const HelperWindow::Spec& spec) {
    const std::string colour = std::to_string(spec.translucent ? spec.colour : spec.colour & 0xffffff);
    const std::string flags = spec.translucent ? (spec.overrideRedirect ? "argb-override" : "argb")
                              : spec.overrideRedirect ? "override"
                                                      : "normal";
    return {"--x11-window-helper",      spec.title.toStdString(), spec.windowClass.toStdString(),
            geometryArgument(spec.rect), colour,                   flags,
            spec.title.isEmpty() ? "untitled" : "titled"};
}

}  // namespace

HelperWindow::HelperWindow(const Spec& spec) : process_(helperArguments(spec)) {}

int runHelperWindow(int argc, char** argv) {
    if (argc < 8 || std::strcmp(argv[1], "--x11-window-helper") != 0) return -1;
    const std::string title = argv[2];
    const std::string windowClass = argv[3];
    int x = 0, y = 0, w = 0, h = 0;
    std::sscanf(argv[4], "%d,%d,%d,%d", &x, &y, &w, &h);
    const std::uint32_t colour = std::uint32_t(std::strtoul(argv[5], nullptr, 10));
    const bool overrideRedirect = std::strcmp(argv[6], "override") == 0 || std::strcmp(argv[6], "argb-override") == 0;
    const bool titled = std::strcmp(argv[7], "titled") == 0;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_visualid_t argbVisual = 0;
    if (std::strncmp(argv[6], "argb", 4) == 0) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem && !argbVisual; xcb_depth_next(&depth))
            if (depth.data->depth == 32 && xcb_depth_visuals_length(depth.data) > 0)
                argbVisual = xcb_depth_visuals(depth.data)[0].visual_id;
        if (!argbVisual) return 3;
    }
    if (argbVisual) {
        const xcb_colormap_t colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, argbVisual);
        const std::uint32_t values[] = {colour, 0, std::uint32_t(overrideRedirect ? 1 : 0), colormap};
        xcb_create_window(c, 32, window, screen->root, std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                          std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, argbVisual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
                          values);
    } else {
        const std::uint32_t values[] = {colour, std::uint32_t(overrideRedirect ? 1 : 0)};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x), std::int16_t(y),
                          std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    auto atom = [c](const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    if (titled) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            std::uint32_t(title.size()), title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(title.size()), title.data());
    }
    if (!windowClass.empty()) {
        const std::string value = "helper" + std::string(1, '\0') + windowClass + std::string(1, '\0');
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(value.size()), value.data());
    }
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("%u\n", window);
    std::fflush(stdout);
    char buffer[16];
    while (::read(0, buffer, sizeof(buffer)) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}

bool setCardinals(std::uint32_t window, const char* name, const std::vector<std::uint32_t>& values) {
    xcb_connection_t* c = xcb_connect(x11Server().display().toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) return false;
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (atom) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32,
                            std::uint32_t(values.size()), values.data());
        std::free(atom);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const bool fine = atom && !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return fine;
}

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

}  // namespace

::testing::AssertionResult noWindowManager() {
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
    // A window manager still there would keep this one from starting, or
    // withdraw the test's windows as it leaves.
    EXPECT_TRUE(noWindowManager()) << "before starting openbox";
    rootProperties_ = rootProperties(serverWatch());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x11Server().display());
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
}

WindowManager::~WindowManager() {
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

bool runTool(const QStringList& command) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), x11Server().display());
    process.setProcessEnvironment(environment);
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(scaled(10'000)) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QStringList xdotool(const QString& arguments) {
    return QStringList{QStringLiteral("xdotool")} + arguments.split(QLatin1Char(' '));
}

}  // namespace glimmerpad::testing
