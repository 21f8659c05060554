// The X server outlives every window another program shows while the capture
// back end has it keep the others' windows: windows longer than the server
// can keep, framed by openbox or override-redirect, shown, grown at once and
// gone again, a few hundred times on a server of the test's own (so that an
// abort takes only that server with it). Asked to keep a shown window longer
// than 32,767 pixels on a side, the X server aborts.
#include "platform/x11/x11_screen_capture_backend.h"
#include "private_xvfb.h"
#include "time_scale.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace glimmerpad {
namespace {

// A connection of the test's own to the private server.
struct Client {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    explicit Client(const QString& display) {
        c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (!xcb_connection_has_error(c)) screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    ~Client() { xcb_disconnect(c); }
    bool ok() const { return screen != nullptr && !xcb_connection_has_error(c); }
    // A round trip: false once the server is gone.
    bool answers() {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return !xcb_connection_has_error(c);
    }
    // A round trip answered within `milliseconds`: false while the server
    // serves nobody but another client holding it.
    bool answersWithin(int milliseconds) {
        const unsigned int sequence = xcb_get_input_focus(c).sequence;
        xcb_flush(c);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
                std::free(reply);
                std::free(error);
                return true;
            }
            if (xcb_connection_has_error(c)) return false;
            QThread::msleep(5);
        }
        return false;
    }
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    }
    bool managed() {
        auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("WM_S0")), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }
    // A window of `size`; framed ones say that they are no other size.
    xcb_window_t make(QSize size, bool overrideRedirect) {
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {0xff8800u, overrideRedirect};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, std::uint16_t(size.width()),
                          std::uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (!overrideRedirect) {
            std::uint32_t hints[18] = {(1u << 4) | (1u << 5)};  // minimum and maximum size
            hints[5] = hints[7] = std::uint32_t(size.width());
            hints[6] = hints[8] = std::uint32_t(size.height());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                                32, 18, hints);
        }
        return window;
    }
    void resize(xcb_window_t window, QSize size) {
        const std::uint32_t values[] = {std::uint32_t(size.width()), std::uint32_t(size.height())};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    }
    // Whether some client has the server keep the window's content (only a
    // redirected window has a pixmap to name).
    bool kept(xcb_window_t window) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
        if (error) {
            std::free(error);
            return false;
        }
        xcb_free_pixmap(c, pixmap);
        return true;
    }
    // Waits up to `milliseconds` (scaled) for the window to be kept or not.
    bool becomes(xcb_window_t window, bool keeping, int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        while (kept(window) != keeping) {
            if (clock.elapsed() > quillstone::testing::scaled(milliseconds)) return false;
            QThread::msleep(20);
        }
        return true;
    }
};

TEST(X11ServerUnderOurKeeping, OutlivesWindowsShownAndGrownPastWhatItCanKeep) {
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) GTEST_SKIP() << "needs openbox";
    testing::PrivateXvfb server(1920, 1080);
    ASSERT_TRUE(server.ok());
    QProcess manager;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    manager.setProcessEnvironment(environment);
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(manager.waitForStarted(quillstone::testing::scaled(5000)));
    Client client(server.display());
    ASSERT_TRUE(client.ok());
    QElapsedTimer waited;
    waited.start();
    while (!client.managed() && waited.elapsed() < quillstone::testing::scaled(10000)) QThread::msleep(20);
    ASSERT_TRUE(client.managed()) << "openbox did not take the screen";

    X11ScreenCaptureBackend backend(server.display());
    ASSERT_TRUE(backend.connected());
    ASSERT_TRUE(backend.redirects());

    // Shown at a size too long to keep (framed: openbox makes its frame
    // small and grows it as it shows it), or shown small and grown one round
    // trip later past the longest side; each left a moment, then gone.
    const struct {
        const char* name;
        QSize made;
        QSize grown;  // empty: not grown
        bool overrideRedirect;
    } kinds[] = {
        {"framed, 200 x 40000", {200, 40000}, {}, false},
        {"framed, 40000 x 200", {40000, 200}, {}, false},
        {"framed, 200 x 33000", {200, 33000}, {}, false},
        {"override-redirect, grown to 200 x 32768", {200, 200}, {200, 32768}, true},
        {"override-redirect, grown to 33000 x 20", {20, 20}, {33000, 20}, true},
        {"override-redirect, shown at 33000 x 20", {33000, 20}, {}, true},
    };
    std::mt19937 random(20261216);
    constexpr int kShows = 240;
    for (int i = 0; i < kShows; ++i) {
        const auto& kind = kinds[i % std::size(kinds)];
        SCOPED_TRACE(::testing::Message() << "show " << i + 1 << ": " << kind.name);
        const xcb_window_t window = client.make(kind.made, kind.overrideRedirect);
        xcb_map_window(client.c, window);
        ASSERT_TRUE(client.answers()) << "the X server is gone";
        if (!kind.grown.isEmpty()) {
            client.resize(window, kind.grown);
            ASSERT_TRUE(client.answers()) << "the X server is gone";
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20'000)(random));
        xcb_destroy_window(client.c, window);
        ASSERT_TRUE(client.answers()) << "the X server is gone";
        ASSERT_EQ(::kill(server.pid(), 0), 0) << "the X server is gone";
    }
    manager.terminate();
    manager.waitForFinished(quillstone::testing::scaled(5000));
}

TEST(X11ServerUnderOurKeeping, LetsGoAKeptWindowThatGrowsPastTheScreenUntilItStaysPut) {
    // While kept, a window that grows has its copy made anew at its new
    // size by the server, filled whole: one whose size flips between small
    // and larger than the screen costs that at every flip, and stalls
    // everyone else on a busy machine. It is let go as it grows, and kept
    // again only once its size has stayed put.
    testing::PrivateXvfb server(1920, 1080);
    ASSERT_TRUE(server.ok());
    X11ScreenCaptureBackend backend(server.display());
    ASSERT_TRUE(backend.connected());
    ASSERT_TRUE(backend.redirects());
    Client client(server.display());
    ASSERT_TRUE(client.ok());
    const xcb_window_t window = client.make({400, 300}, true);
    xcb_map_window(client.c, window);
    ASSERT_TRUE(client.answers());
    ASSERT_TRUE(client.becomes(window, true, 10000)) << "a window shown and left alone was never kept";
    for (const QSize grown : {QSize(3000, 2000), QSize(2000, 4000)}) {
        SCOPED_TRACE(::testing::Message() << "grown to " << grown.width() << " x " << grown.height());
        client.resize(window, grown);
        ASSERT_TRUE(client.answers());
        EXPECT_TRUE(client.becomes(window, false, 10000)) << "still kept after growing past the screen";
        EXPECT_TRUE(client.becomes(window, true, 20000)) << "never kept again once its size stayed put";
    }
    // Shrinking, and growing within the screen, cost no more than its copy
    // had: kept throughout.
    client.resize(window, {600, 400});
    ASSERT_TRUE(client.answers());
    client.resize(window, {1900, 1000});
    ASSERT_TRUE(client.answers());
    QThread::msleep(200);
    EXPECT_TRUE(client.kept(window)) << "let go for growing within the screen";
}

TEST(X11ServerUnderOurKeeping, ServesEveryoneWhile2000WindowsAreMadeAndShownAtOnce) {
    // Each new window is kept, and followed for what it draws, as it comes:
    // none of that may hold the server for longer than a moment.
    testing::PrivateXvfb server(1920, 1080);
    ASSERT_TRUE(server.ok());
    X11ScreenCaptureBackend backend(server.display());
    ASSERT_TRUE(backend.connected());
    ASSERT_TRUE(backend.redirects());
    Client client(server.display());
    ASSERT_TRUE(client.ok());
    for (int i = 0; i < 2000; ++i) {
        const xcb_window_t window = client.make({16, 16}, true);
        xcb_map_window(client.c, window);
    }
    xcb_flush(client.c);
    EXPECT_TRUE(client.answersWithin(quillstone::testing::scaled(20000))) << "the X server no longer serves others";
    Client other(server.display());
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other.answersWithin(quillstone::testing::scaled(20000))) << "a new client is not served";
}

}  // namespace
}  // namespace glimmerpad
