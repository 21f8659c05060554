// The screen as a press reads it with our windows up, under openbox on the
// private server: beneath a window of ours, other programs' windows (opaque,
// clear and half transparent 32-bit ones, framed by openbox or
// override-redirect) and the patterned desktop are stored as the screen shows
// them once ours are gone, pixel for pixel, with nothing left to read again.
// Windows too large for the server to keep, in pixels or on a side, are left
// out of what it keeps and read from the screen.
#include "capture/leaving_windows.h"
#include "capture/press_picture.h"
#include "platform/x11/x11_screen_capture_backend.h"
#include "desktop_client.h"
#include "server_watch.h"
#include "window_manager.h"
#include "x11_fixtures.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <xcb/composite.h>
#include <xcb/shape.h>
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

// Two colours no other window of these tests shows, drawn in rules and
// columns over a panel of ours as the sidebar draws its rows of items: a
// copy of the screen beneath it holds them, moved or not.
constexpr QRgb kRuleColour = 0xffc830e0;
constexpr QRgb kColumnColour = 0xff30e0c8;

class RuledPanel : public QWidget {
public:
    RuledPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(kPanelColour));
        for (int y = 5; y < height(); y += 23) painter.fillRect(0, y, width(), 3, QColor(kRuleColour));
        for (int x = 2; x < width(); x += 13) painter.fillRect(x, 0, 5, height(), QColor(kColumnColour));
    }
};

// How many pixels of `image` within `region` (the image's coordinates) show
// the panel's rules or columns.
int panelPixels(const QImage& image, const QRegion& region) {
    int count = 0;
    for (const QRect& rect : region & image.rect())
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb pixel = image.pixel(x, y) & 0xffffff;
                if (pixel == (kRuleColour & 0xffffff) || pixel == (kColumnColour & 0xffffff)) ++count;
            }
    return count;
}

// Windows of another program without a background, framed by the window
// manager, that fill themselves in `colour` when exposed (none: never draw):
// all mapped, and with a `periodMs` all unmapped and mapped again at each
// period, on a connection and a thread of their own, while this lives
// (openbox makes a frame anew around each at each showing).
class FlippingWindows {
public:
    FlippingWindows(const std::vector<QRect>& places, std::optional<std::uint32_t> colour, int periodMs)
        : colour_(colour), periodMs_(periodMs) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        for (const QRect& place : places) {
            const xcb_window_t window = xcb_generate_id(c_);
            const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(place.x()),
                              std::int16_t(place.y()), std::uint16_t(place.width()), std::uint16_t(place.height()), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
            // Placed where the program asks (USPosition, USSize).
            std::uint32_t hints[18] = {1 | 2, std::uint32_t(place.x()), std::uint32_t(place.y()),
                                       std::uint32_t(place.width()), std::uint32_t(place.height())};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                                32, 18, hints);
            const char title[] = "깜빡이는 창";
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                sizeof title - 1, title);
            windows_.emplace_back(window, place.size());
        }
        xcb_flush(c_);
        thread_ = std::thread([this] { run(); });
    }
    ~FlippingWindows() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(c_);
    }
    FlippingWindows(const FlippingWindows&) = delete;
    FlippingWindows& operator=(const FlippingWindows&) = delete;
    bool ok() const { return thread_.joinable(); }
    int showings() const { return showings_; }
    std::vector<std::uint32_t> windows() const {
        std::vector<std::uint32_t> ids;
        for (const auto& one : windows_) ids.push_back(one.first);
        return ids;
    }

private:
    void run() {
        bool shown = false;
        auto next = std::chrono::steady_clock::now();
        while (!stop_ && !xcb_connection_has_error(c_)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                if ((event->response_type & 0x7f) == XCB_EXPOSE && colour_) {
                    const auto* exposed = reinterpret_cast<const xcb_expose_event_t*>(event);
                    for (const auto& [window, size] : windows_)
                        if (window == exposed->window) testing::fill(c_, window, size, *colour_);
                }
                std::free(event);
            }
            if (std::chrono::steady_clock::now() >= next && (periodMs_ > 0 || !shown)) {
                shown = !shown;
                for (const auto& one : windows_) {
                    if (shown) xcb_map_window(c_, one.first);
                    else xcb_unmap_window(c_, one.first);
                }
                if (shown) ++showings_;
                xcb_flush(c_);
                next += std::chrono::milliseconds(periodMs_);
            }
            pollfd readable{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&readable, 1, 1);
        }
    }

    xcb_connection_t* c_ = nullptr;
    const std::optional<std::uint32_t> colour_;
    const int periodMs_;
    std::vector<std::pair<xcb_window_t, QSize>> windows_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> showings_{0};
};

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
        if (link) xcb_disconnect(link);
        backend.reset();
        manager.reset();
    }

    // A connection of the test's own, as another program's.
    xcb_connection_t* client() {
        if (!link) link = xcb_connect(nullptr, nullptr);
        return link;
    }
    const xcb_screen_t* screen() { return xcb_setup_roots_iterator(xcb_get_setup(client())).data; }
    // An override-redirect window of another program at `rect`, not yet
    // shown: filled with `background`, or without a background at all.
    xcb_window_t madeWindow(const QRect& rect, std::optional<std::uint32_t> background) {
        const xcb_window_t window = xcb_generate_id(client());
        const std::uint32_t values[] = {background.value_or(XCB_BACK_PIXMAP_NONE), 1};
        xcb_create_window(client(), XCB_COPY_FROM_PARENT, window, screen()->root, std::int16_t(rect.x()),
                          std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen()->root_visual,
                          (background ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) | XCB_CW_OVERRIDE_REDIRECT, values);
        return window;
    }
    // A window without a background (as Qt, GTK and GL programs make them)
    // at `rect`, shown just beneath `panel` and not drawn; 0 when the server
    // does not show it.
    xcb_window_t shownBeneath(const QWidget& panel, const QRect& rect) {
        xcb_connection_t* c = client();
        if (xcb_connection_has_error(c)) return 0;
        const xcb_window_t window = madeWindow(rect, std::nullopt);
        const std::uint32_t below[] = {testing::serverWatch().topLevelOf(std::uint32_t(panel.winId())),
                                       XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
        xcb_map_window(c, window);
        xcb_flush(c);
        return testing::serverWatch().viewable(window) ? window : 0;
    }
    // The same, made and shown with the server held: no other client hears
    // of it before it is shown.
    xcb_window_t shownAsMadeBeneath(const QWidget& panel, const QRect& rect) {
        xcb_connection_t* c = client();
        if (xcb_connection_has_error(c)) return 0;
        const std::uint32_t below[] = {testing::serverWatch().topLevelOf(std::uint32_t(panel.winId())),
                                       XCB_STACK_MODE_BELOW};
        xcb_grab_server(c);
        const xcb_window_t window = madeWindow(rect, std::nullopt);
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
        xcb_map_window(c, window);
        xcb_ungrab_server(c);
        xcb_flush(c);
        return testing::serverWatch().viewable(window) ? window : 0;
    }
    // Ends the connection the back end watches the root's children on, as
    // any client may end another's: through the window it moves at each
    // mark (the one input-only child of the root that a listing moves).
    bool endWatch() {
        xcb_connection_t* c = client();
        const auto inputOnly = [&] {
            std::map<xcb_window_t, QRect> places;
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen()->root), nullptr);
            if (!tree) return places;
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                const xcb_window_t window = xcb_query_tree_children(tree)[i];
                xcb_get_window_attributes_reply_t* a =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
                xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
                if (a && g && a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                    places[window] = QRect(g->x, g->y, g->width, g->height);
                std::free(a);
                std::free(g);
            }
            std::free(tree);
            return places;
        };
        const std::map<xcb_window_t, QRect> before = inputOnly();
        backend->content();
        xcb_window_t marker = 0;
        for (const auto& [window, place] : inputOnly())
            if (before.count(window) && before.at(window) != place) marker = window;
        if (!marker) return false;
        xcb_kill_client(c, marker);
        roundTrip();
        return true;
    }
    // Waits until the server has handled all asked of it over client().
    void roundTrip() { std::free(xcb_get_input_focus_reply(client(), xcb_get_input_focus(client()), nullptr)); }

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

    // Shows a panel of ours over `rect` as the sidebar shows, reads the
    // screen without ours under it, hides the panel and counts the pixels
    // of what was stored that differ from the screen once ours are gone
    // (waited for while they differ).
    int differingFromTheScreenWithoutOurs(const QRect& rect) {
        QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        const QRect area = showPanel(panel, rect);
        if (area.isEmpty()) return -1;
        const std::optional<ScreenPicture> shot = backend->grabScreenWithoutOurs();
        if (!shot) return -1;
        EXPECT_TRUE((shot->unseen & area).isEmpty()) << "a part under ours is left to read again";
        const QImage stored = shot->screen.copy(area);
        panel.hide();
        EXPECT_TRUE(testing::serverWatch().withdrawn(panel.winId()));
        int last = 0;
        testing::waitFor([&] { return (last = differing(desktop.grab(area), stored)) == 0; });
        return last;
    }

    // Shows `panel` over `rect` as the sidebar shows, without taking the
    // focus; its place on the screen once it shows there.
    QRect showPanel(QWidget& panel, const QRect& rect) {
        panel.setAttribute(Qt::WA_ShowWithoutActivating);
        panel.setWindowTitle(QStringLiteral("사이드바 대역"));
        panel.setStyleSheet(QStringLiteral("background: %1;").arg(QColor(kPanelColour).name()));
        panel.setGeometry(rect);
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel, scaled(5000)));
        EXPECT_TRUE(testing::serverWatch().viewable(panel.winId()));
        const std::optional<QRectF> frame = backend->frameOnScreen(panel.winId());
        if (!frame) return {};
        const QRect area = frame->toAlignedRect();
        EXPECT_TRUE(testing::waitFor([&] {
            return (desktop.pixel(area.center()).rgb() & 0xffffff) == (kPanelColour & 0xffffff);
        }));
        return area;
    }

    DesktopClient desktop;
    xcb_connection_t* link = nullptr;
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
        if (!c.overrideRedirect) {
            ASSERT_TRUE(place(glass.window(), QPoint(800, 350)));
        }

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

TEST_F(X11ScreenWithoutOurs, AShapedWindowShowsWhatLiesBeneathOutsideItsShape) {
    // A window shaped to its left half over a private one, which closes:
    // the screen shows none of the private window, and neither may what is
    // stored (the server's copy of the shaped window still holds it outside
    // the shape).
    xcb_connection_t* c = client();
    ASSERT_FALSE(xcb_connection_has_error(c));
    // Twice: the second shaped window is made while the sidebar's stand-in
    // of the first has come and gone.
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        std::optional<HelperWindow> hidden;
        hidden.emplace(HelperWindow::Spec{QStringLiteral("비공개 창"), QStringLiteral("PrivateApp"),
                                          QRect(600, 300, 500, 400), 0xff3366cc, true});
        ASSERT_TRUE(hidden->ok());
        ASSERT_TRUE(testing::serverWatch().viewable(hidden->window()));
        const xcb_window_t shaped = madeWindow(QRect(600, 300, 500, 400), 0xcc8822u);
        const xcb_rectangle_t left{0, 0, 250, 400};
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, shaped, 0, 0, 1,
                             &left);
        xcb_map_window(c, shaped);
        xcb_flush(c);
        ASSERT_TRUE(testing::serverWatch().viewable(shaped));
        const std::uint32_t top = testing::serverWatch().topLevelOf(shaped);
        ASSERT_TRUE(testing::waitFor([&] { return keptByServer(top); }));
        const QRect place = desktop.geometry(shaped);
        ASSERT_TRUE(testing::waitFor(
            [&] { return desktop.pixel(place.topLeft() + QPoint(400, 200)).rgb() == 0xff3366cc; }));

        const std::uint32_t privateWindow = hidden->window();
        hidden.reset();
        ASSERT_TRUE(testing::serverWatch().withdrawn(privateWindow));

        // Over the right half of both, outside the shape, and the desktop
        // beside them.
        EXPECT_EQ(differingFromTheScreenWithoutOurs(place.adjusted(200, -50, 150, 50)), 0)
            << "pixels differ from the screen without ours";
        xcb_destroy_window(c, shaped);
        xcb_flush(c);
        ASSERT_TRUE(testing::serverWatch().withdrawn(shaped));
    }
}

TEST_F(X11ScreenWithoutOurs, TheBareDesktopIsWhatTheRootShowsNotThePictureItNames) {
    // A picture named as the root's, never set on it: the root shows its
    // own pattern all the same.
    xcb_connection_t* c = client();
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = screen()->root;
    const QSize size(screen()->width_in_pixels, screen()->height_in_pixels);
    const xcb_pixmap_t named = xcb_generate_id(c);
    xcb_create_pixmap(c, screen()->root_depth, named, root, std::uint16_t(size.width()), std::uint16_t(size.height()));
    testing::fill(c, named, size, 0xff8800u);
    const xcb_atom_t property = desktop.atom("_XROOTPMAP_ID");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_PIXMAP, 32, 1, &named);
    roundTrip();

    EXPECT_EQ(differingFromTheScreenWithoutOurs(QRect(200, 200, 400, 300)), 0)
        << "pixels differ from the screen without ours";
    xcb_delete_property(c, root, property);
    roundTrip();
}

TEST_F(X11ScreenWithoutOurs, AWindowWhoseSizeFlipsAroundTheLimitIsLetGoOnceUntilShownAgain) {
    // Kept, and let go as it grows past what the server keeps; flipping back
    // and forth, it is not kept again (each keeping and letting go has the
    // server draw all of it anew) until it is shown anew at a size worth
    // keeping.
    xcb_connection_t* c = client();
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t window = madeWindow(QRect(0, 0, 1000, 1000), screen()->white_pixel);
    xcb_map_window(c, window);
    xcb_flush(c);
    ASSERT_TRUE(testing::serverWatch().viewable(window));
    ASSERT_TRUE(testing::waitFor([&] { return keptByServer(window); }));
    const auto resize = [&](std::uint32_t side) {
        const std::uint32_t size[] = {side, side};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        roundTrip();
    };
    resize(6000);
    EXPECT_TRUE(testing::waitFor([&] { return !keptByServer(window); })) << "kept at 6000 × 6000";
    for (int flip = 0; flip < 10; ++flip) {
        resize(flip % 2 ? 6000 : 1000);
        QTest::qWait(30);
    }
    resize(1000);
    QTest::qWait(scaled(300));
    EXPECT_FALSE(keptByServer(window)) << "kept again while its size flips";

    xcb_unmap_window(c, window);
    xcb_flush(c);
    ASSERT_TRUE(testing::serverWatch().withdrawn(window));
    xcb_map_window(c, window);
    xcb_flush(c);
    ASSERT_TRUE(testing::serverWatch().viewable(window));
    EXPECT_TRUE(testing::waitFor([&] { return keptByServer(window); })) << "not kept when shown again";
    xcb_destroy_window(c, window);
    roundTrip();
}

TEST_F(X11ScreenWithoutOurs, AWindowThatHasNotDrawnYetBeneathOursIsLeftToReadAgain) {
    // A window without a background (as Qt, GTK and GL programs make them)
    // shown beneath ours: the server fills its new copy from the screen,
    // ours included, and until it draws, nothing of it there is known.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QRect area = showPanel(panel, QRect(500, 200, 600, 500));
    ASSERT_FALSE(area.isEmpty());
    xcb_connection_t* c = client();
    const xcb_window_t window = shownBeneath(panel, QRect(600, 300, 400, 300));
    ASSERT_NE(window, 0u);
    const QRect beneath = QRect(600, 300, 400, 300) & area;

    const std::optional<ScreenPicture> early = backend->grabScreenWithoutOurs();
    ASSERT_TRUE(early);
    EXPECT_TRUE((QRegion(beneath) - early->unseen).isEmpty()) << "a window that has not drawn is taken as known";
    EXPECT_TRUE((early->unseen & (QRegion(area) - beneath)).isEmpty()) << "the desktop beside it is left unknown";

    // Once it has drawn, what it drew is known.
    testing::fill(c, window, QSize(400, 300), 0x22aa44u);
    roundTrip();
    std::optional<ScreenPicture> late;
    EXPECT_TRUE(testing::waitFor([&] {
        late = backend->grabScreenWithoutOurs();
        return late && (late->unseen & area).isEmpty();
    })) << "what the window drew is not known";
    ASSERT_TRUE(late);
    const QImage stored = late->screen.copy(area);
    panel.hide();
    ASSERT_TRUE(testing::serverWatch().withdrawn(panel.winId()));
    int last = 0;
    EXPECT_TRUE(testing::waitFor([&] { return (last = differing(desktop.grab(area), stored)) == 0; }))
        << last << " pixels differ from the screen without ours";
    xcb_destroy_window(c, window);
    roundTrip();
}

TEST_F(X11ScreenWithoutOurs, APartOfAWindowNotYetDrawnIsReadOnceItHasDrawn) {
    // Once ours are gone the screen shows such a window's copy, our own
    // pixels, until the window draws: a capture of it waits for that, and
    // for one that never draws only a while.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QScreen* primary = QGuiApplication::primaryScreen();
    const std::uint32_t display = backend->displayID(primary);
    const std::shared_ptr<ScreenCaptureBackend> shared(backend.get(), [](ScreenCaptureBackend*) {});
    LeavingWindows leaving(*backend);
    const QRect rect(600, 300, 400, 300);
    struct Case {
        const char* name;
        bool draws;
        bool atOnce;  // made and shown with the server held: shown before it can be kept
        bool watchEnded;  // another client ended the connection the back end watches windows on
    };
    for (const Case& one : {Case{"draws 300 ms after the press", true, false, false},
                            Case{"never draws", false, false, false},
                            Case{"shown as it is made, draws 300 ms after the press", true, true, false},
                            Case{"after another client ended the watch, draws 300 ms after the press", true, false,
                                 true}}) {
        SCOPED_TRACE(one.name);
        const bool draws = one.draws;
        if (one.watchEnded) ASSERT_TRUE(endWatch());
        const QRect area = showPanel(panel, QRect(500, 200, 600, 500));
        ASSERT_FALSE(area.isEmpty());
        xcb_connection_t* c = client();
        const xcb_window_t window = one.atOnce ? shownAsMadeBeneath(panel, rect) : shownBeneath(panel, rect);
        ASSERT_NE(window, 0u);

        const std::shared_ptr<PressPicture> picture =
            PressPicture::take(shared, leaving, {{display, QRectF(primary->geometry()), 1}});
        ASSERT_TRUE(picture);
        const std::uint32_t green = 0x22aa44u;
        if (draws)
            QTimer::singleShot(scaled(300), [&] { testing::fill(c, window, rect.size(), green); });
        QFuture<void> done = picture->complete(leaving, QRectF(area));
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, scaled(10'000)));
        if (draws) {
            const QImage part = picture->displays().at(display).copy(rect & area);
            QImage drawn(part.size(), QImage::Format_RGB32);
            drawn.fill(QColor::fromRgb(green));
            EXPECT_EQ(differing(part, drawn), 0) << "the window is stored as it showed before it drew";
        }
        xcb_destroy_window(c, window);
        roundTrip();
    }
}

TEST_F(X11ScreenWithoutOurs, WhatAnotherClientSaysOfWindowsIsNeverComposed) {
    // A private window covered whole by another program's window, and a
    // second one off the screen; ours over the cover. Another client tells
    // the root's watchers (SendEvent, open to any client) that the cover was
    // hidden, and that the second private window moved beneath ours: the
    // screen showed neither, and neither may be stored.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QRect area = showPanel(panel, QRect(500, 200, 600, 500));
    ASSERT_FALSE(area.isEmpty());
    xcb_connection_t* c = client();
    const QRect place(600, 300, 400, 300);
    const xcb_window_t secret = madeWindow(place, 0xcc3366u);
    const xcb_window_t cover = madeWindow(place, 0x88aa22u);
    const xcb_window_t away = madeWindow(QRect(-3000, 300, 400, 300), 0x3366ccu);
    for (const xcb_window_t window : {secret, cover, away}) xcb_map_window(c, window);
    const std::uint32_t below[] = {testing::serverWatch().topLevelOf(std::uint32_t(panel.winId())),
                                   XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, cover, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
    roundTrip();
    ASSERT_TRUE(testing::serverWatch().viewable(cover));

    xcb_connection_t* hostile = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(hostile));
    const xcb_window_t root = screen()->root;
    const auto tell = [&](const auto& event) {
        char bytes[32] = {};
        static_assert(sizeof event <= sizeof bytes);
        std::memcpy(bytes, &event, sizeof event);
        xcb_send_event(hostile, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, bytes);
    };
    xcb_unmap_notify_event_t hidden{};
    hidden.response_type = XCB_UNMAP_NOTIFY;
    hidden.event = root;
    hidden.window = cover;
    tell(hidden);
    xcb_configure_notify_event_t moved{};
    moved.response_type = XCB_CONFIGURE_NOTIFY;
    moved.event = root;
    moved.window = away;
    moved.above_sibling = cover;
    moved.x = std::int16_t(place.x());
    moved.y = std::int16_t(place.y());
    moved.width = std::uint16_t(place.width());
    moved.height = std::uint16_t(place.height());
    tell(moved);
    std::free(xcb_get_input_focus_reply(hostile, xcb_get_input_focus(hostile), nullptr));
    // Whatever the back end's watchers were told, they have heard it.
    backend->windowStack();

    const std::optional<ScreenPicture> shot = backend->grabScreenWithoutOurs();
    ASSERT_TRUE(shot);
    const QImage stored = shot->screen.copy(area);
    panel.hide();
    ASSERT_TRUE(testing::serverWatch().withdrawn(panel.winId()));
    int last = 0;
    EXPECT_TRUE(testing::waitFor([&] { return (last = differing(desktop.grab(area), stored)) == 0; }))
        << last << " pixels differ from the screen without ours";
    xcb_disconnect(hostile);
    for (const xcb_window_t window : {secret, cover, away}) xcb_destroy_window(c, window);
    roundTrip();
}


TEST_F(X11ScreenWithoutOurs, FramedWindowsShownBeneathOursBeforeTheyDrawNeverShowOurs) {
    // Three framed windows across the left edge of a panel of ours: the
    // server fills each frame's new copy from the screen, ours included, and
    // until the window draws, what the copy holds there is ours, right
    // beside the frame's border and title, which the server and the window
    // manager draw at once. Nothing of ours may be composed into a capture.
    RuledPanel panel;
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setWindowTitle(QStringLiteral("사이드바 대역"));
    panel.setGeometry(500, 200, 600, 500);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, scaled(5000)));
    ASSERT_TRUE(testing::serverWatch().viewable(panel.winId()));
    const std::optional<QRectF> frame = backend->frameOnScreen(panel.winId());
    ASSERT_TRUE(frame);
    const QRect area = frame->toAlignedRect();
    ASSERT_TRUE(
        testing::waitFor([&] { return panelPixels(desktop.grab(area), QRect(QPoint(0, 0), area.size())) > 0; }));
    const std::vector<QRect> places{QRect(area.left() - 40, area.top() + 60, 80, 50),
                                    QRect(area.left() - 40, area.top() + 160, 80, 50),
                                    QRect(area.left() - 40, area.top() + 260, 80, 50)};
    struct Case {
        const char* name;
        std::optional<std::uint32_t> colour;
        int periodMs;
    };
    for (const Case& one : {Case{"shown once, never drawing", std::nullopt, 0},
                            Case{"shown and hidden every 10 ms, drawing as exposed", 0x22aa44u, 10}}) {
        SCOPED_TRACE(one.name);
        FlippingWindows tiles(places, one.colour, one.periodMs);
        ASSERT_TRUE(tiles.ok());
        ASSERT_TRUE(testing::waitFor([&] { return tiles.showings() > (one.periodMs ? 20 : 0); }));
        if (!one.periodMs) {
            for (const std::uint32_t window : tiles.windows()) {
                ASSERT_TRUE(testing::serverWatch().viewable(window));
            }
        }
        // A stack that keeps changing while it is read is not read (the
        // capture then reads the screen once ours are gone): 20 that were.
        int withOurs = 0;
        int captures = 0;
        for (int round = 0; captures < 20 && round < 400; ++round) {
            QTest::qWait(round % 7 * 3);
            const std::optional<ScreenPicture> shot = backend->grabScreenWithoutOurs();
            if (!shot) continue;
            ++captures;
            const int ours = panelPixels(shot->screen, QRegion(area) - shot->unseen);
            if (ours > 0) {
                ++withOurs;
                ADD_FAILURE() << "capture " << round << " holds " << ours << " pixels of ours";
            }
        }
        EXPECT_EQ(captures, 20);
        EXPECT_EQ(withOurs, 0) << "of " << captures << " captures";
    }
}


}  // namespace
}  // namespace glimmerpad
