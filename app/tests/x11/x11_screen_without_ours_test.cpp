// The screen as a press reads it with our windows up, under openbox on the
// private server: beneath a window of ours, other programs' windows (opaque,
// clear and half transparent 32-bit ones, framed by openbox or
// override-redirect) and the patterned desktop are stored as the screen shows
// them once ours are gone, pixel for pixel, with nothing left to read again.
// Windows too large for the server to keep, in pixels or on a side, are left
// out of what it keeps and read from the screen.
#include "platform/x11/x11_screen_capture_backend.h"
#include "desktop_client.h"
#include "server_watch.h"
#include "window_manager.h"
#include "x11_fixtures.h"

#include <QColor>
#include <QFile>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <xcb/composite.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace glimmerpad {
namespace {

using quillstone::testing::scaled;
using testing::DesktopClient;
using testing::HelperWindow;

constexpr QRgb kPanelColour = 0xff204060;

// How many pixels of `a` differ from `b` in colour (alpha aside).
int differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x)
            if ((l[x] & 0xffffff) != (r[x] & 0xffffff)) ++count;
    }
    return count;
}

// The X server at the other end of `c`, when it runs on this machine.
std::optional<pid_t> serverProcess(xcb_connection_t* c) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0)
        return std::nullopt;
    return peer.pid;
}

// The most memory a process has held since `startPeak` (KiB), read from
// /proc; nothing where that cannot be read or started.
std::optional<double> peakKiB(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble();
    return std::nullopt;
}
bool startPeak(pid_t pid) {
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

class X11ScreenWithoutOurs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::openboxAvailable()) GTEST_SKIP() << "needs openbox";
        // A picture on the root without a published pixmap: the root's own.
        ASSERT_TRUE(testing::paintRootPattern());
        manager = std::make_unique<testing::WindowManager>();
        ASSERT_TRUE(manager->running());
        backend = std::make_unique<X11ScreenCaptureBackend>();
        ASSERT_TRUE(backend->connected());
        ASSERT_TRUE(backend->keepsCoveredWindows());
    }
    void TearDown() override {
        backend.reset();
        manager.reset();
    }

    // Whether the server still keeps the content of a child of the root.
    bool keptByServer(std::uint32_t window) {
        xcb_connection_t* c = testing::serverWatch().connection();
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
        if (error) {
            std::free(error);
            return false;
        }
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
        return true;
    }

    DesktopClient desktop;
    std::unique_ptr<testing::WindowManager> manager;
    std::unique_ptr<X11ScreenCaptureBackend> backend;
};

TEST_F(X11ScreenWithoutOurs, IsTheScreenOnceOursAreGonePixelForPixel) {
    struct Case {
        const char* name;
        QRgb colour;  // premultiplied
        bool overrideRedirect;
    };
    const Case cases[] = {
        {"opaque, framed", 0xff884422, false},         {"clear, framed", 0x00000000, false},
        {"half transparent, framed", 0x80402010, false}, {"opaque, override-redirect", 0xff884422, true},
        {"clear, override-redirect", 0x00000000, true},  {"half transparent, override-redirect", 0x80402010, true},
    };
    // Puts a window openbox placed where the case wants it.
    const auto place = [&](std::uint32_t window, QPoint where) {
        EXPECT_TRUE(testing::runTool(testing::xdotool(
            QStringLiteral("windowmove %1 %2 %3").arg(window).arg(where.x()).arg(where.y()))));
        return testing::waitFor([&] { return (desktop.geometry(window).topLeft() - where).manhattanLength() < 40; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Private content, with another program's window over part of it.
        HelperWindow hidden({QStringLiteral("비공개 창"), QStringLiteral("PrivateApp"), QRect(600, 300, 500, 400),
                             0xff3366cc});
        ASSERT_TRUE(hidden.ok());
        ASSERT_TRUE(testing::serverWatch().viewable(hidden.window()));
        ASSERT_TRUE(place(hidden.window(), QPoint(600, 300)));
        HelperWindow glass({QStringLiteral("유리 창"), QStringLiteral("GlassApp"), QRect(800, 350, 420, 300),
                            c.colour, c.overrideRedirect, true});
        ASSERT_TRUE(glass.ok());
        ASSERT_TRUE(testing::serverWatch().viewable(glass.window()));
        if (!c.overrideRedirect) ASSERT_TRUE(place(glass.window(), QPoint(800, 350)));

        // Ours over both and over the bare desktop beside them, shown as
        // the sidebar is, without taking the focus (openbox would draw the
        // windows' title bars anew as it comes and goes).
        QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel.setAttribute(Qt::WA_ShowWithoutActivating);
        panel.setWindowTitle(QStringLiteral("사이드바 대역"));
        panel.setStyleSheet(QStringLiteral("background: %1;").arg(QColor(kPanelColour).name()));
        panel.setGeometry(1000, 250, 500, 600);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, scaled(5000)));
        ASSERT_TRUE(testing::serverWatch().viewable(panel.winId()));
        const std::optional<QRectF> frame = backend->frameOnScreen(panel.winId());
        ASSERT_TRUE(frame);
        const QRect area = frame->toAlignedRect();
        ASSERT_TRUE(testing::waitFor([&] {
            return (desktop.pixel(area.center()).rgb() & 0xffffff) == (kPanelColour & 0xffffff);
        }));

        const std::optional<ScreenPicture> shot = backend->grabScreenWithoutOurs();
        ASSERT_TRUE(shot);
        EXPECT_TRUE((shot->unseen & area).isEmpty()) << "a part under ours is left to read again";
        const QImage stored = shot->screen.copy(area);

        panel.hide();
        ASSERT_TRUE(testing::serverWatch().withdrawn(panel.winId()));
        int last = 0;
        EXPECT_TRUE(testing::waitFor([&] { return (last = differing(desktop.grab(area), stored)) == 0; }))
            << last << " of " << area.width() * area.height() << " pixels differ from the screen without ours";
    }
}

TEST_F(X11ScreenWithoutOurs, WindowsTooLargeAreLeftOutOfWhatTheServerKeepsAndReadFromTheScreen) {
    // 33.6 million pixels, and 660,000 on a side longer than the server can
    // keep shown: both read from the screen (their part there).
    const struct {
        const char* name;
        QRect place;
        QSize read;
    } cases[] = {
        {"큰 창", QRect(0, 0, 8200, 4100), QSize(3840, 1080)},
        {"긴 창", QRect(0, 500, 33000, 20), QSize(3840, 20)},
    };
    for (const auto& window : cases) {
        SCOPED_TRACE(window.name);
        HelperWindow large({QString::fromUtf8(window.name), QStringLiteral("LargeApp"), window.place, 0xff884422, true});
        ASSERT_TRUE(large.ok());
        ASSERT_TRUE(testing::serverWatch().viewable(large.window()));
        EXPECT_FALSE(keptByServer(large.window()));
        EXPECT_EQ(backend->grabWindow(large.window(), true).size(), window.read);
    }
}

TEST_F(X11ScreenWithoutOurs, AWindowTooLargeIsLeftOutWhileTheApplicationsEventLoopIsBusy) {
    // Another program's window over the limit, mapped while this thread
    // serves no event at all (as the application at work does not): the
    // back end lets it go from the server's keeping all the same.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 8200, 4100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    bool keptStill = true;
    for (int i = 0; i < 1500 && (keptStill = keptByServer(window)); ++i) ::usleep(10'000);
    EXPECT_FALSE(keptStill) << "still kept after 15 s without the event loop";
    xcb_disconnect(c);
}

TEST_F(X11ScreenWithoutOurs, AWindowTooLargeMappedAsItIsMadeIsNeverCopiedByTheServer) {
    // Made and mapped in one go, before any other client can hear of it:
    // had the server been asked to keep every child of the root, it would
    // make and fill a pixmap of the window's size as it maps it.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const std::optional<pid_t> server = serverProcess(c);
    if (!server || !startPeak(*server) || !peakKiB(*server)) {
        xcb_disconnect(c);
        GTEST_SKIP() << "the X server's memory cannot be read here";
    }
    const double before = *peakKiB(*server);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (const bool overrideRedirect : {true, false}) {
        SCOPED_TRACE(overrideRedirect ? "override-redirect" : "framed by the window manager");
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {screen->white_pixel, overrideRedirect};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 8200, 4100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // No smaller than that: the window manager's frame is as large.
        std::uint32_t hints[18] = {1u << 4};  // the minimum size is given
        hints[5] = 8200;
        hints[6] = 4100;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        xcb_map_window(c, window);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        EXPECT_TRUE(testing::serverWatch().viewable(window));
        EXPECT_FALSE(keptByServer(testing::serverWatch().topLevelOf(window)));
        xcb_destroy_window(c, window);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // A pixmap of 8200 × 4100 would be 131 MiB.
    EXPECT_LT(*peakKiB(*server) - before, 64.0 * 1024) << "the server held that much more memory at its most";
    xcb_disconnect(c);
}

}  // namespace
}  // namespace glimmerpad
