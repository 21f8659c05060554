// Our windows under a compositing manager, under openbox on the private
// server with the capture back end running: a window of ours shows on the
// screen whether the manager was there before the back end and the window,
// starts while the window is shown, or stops while it is (and after a
// capture has had the server draw ours straight again). The screen is read
// as a person sees it: the root window's pixels where the window stands.
// A window longer than an image the library keeps is refused plainly.
#include "capture/leaving_windows.h"
#include "capture/own_windows_guard.h"
#include "platform/x11/window_too_large_error.h"
#include "platform/x11/x11_screen_capture_backend.h"
#include "desktop_client.h"
#include "server_watch.h"
#include "window_manager.h"
#include "x11_fixtures.h"

#include <QColor>
#include <QProcess>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace glimmerpad {
namespace {

using quillstone::testing::scaled;
using testing::DesktopClient;

// Far from openbox's decorations and the root's plain background.
constexpr QRgb kOurColour = 0xff2a9d5c;

// A compositing manager on the test's server, stopped with the object.
class CompositingManager {
public:
    explicit CompositingManager(const QString& program) : program_(program) {}
    ~CompositingManager() { static_cast<void>(stop()); }
    CompositingManager(const CompositingManager&) = delete;
    CompositingManager& operator=(const CompositingManager&) = delete;

    // Started and holding the screen's compositing selection.
    ::testing::AssertionResult start() {
        process_.start(program_, {});
        if (!process_.waitForStarted(scaled(5000)))
            return ::testing::AssertionFailure() << program_.toStdString() << " did not start";
        return testing::serverWatch().until([&] { return holds(); },
                                            program_ + QStringLiteral(" holding _NET_WM_CM_S0"));
    }
    // Gone, and the selection without owner.
    ::testing::AssertionResult stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(scaled(10'000))) {
                process_.kill();
                process_.waitForFinished(scaled(5000));
                return ::testing::AssertionFailure() << program_.toStdString() << " did not stop when asked";
            }
        }
        return testing::serverWatch().until([&] { return !holds(); },
                                            QStringLiteral("_NET_WM_CM_S0 without owner after ") + program_);
    }

private:
    bool holds() {
        xcb_connection_t* c = testing::serverWatch().connection();
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            c, xcb_get_selection_owner(c, testing::serverWatch().atom("_NET_WM_CM_S0")), nullptr);
        const bool held = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return held;
    }

    QString program_;
    QProcess process_;
};

class X11UnderACompositingManager : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!testing::openboxAvailable()) GTEST_SKIP() << "needs openbox";
        program = QStandardPaths::findExecutable(QString::fromLatin1(GetParam()));
        if (program.isEmpty()) {
            GTEST_SKIP() << "needs " << GetParam();
        }
        manager = std::make_unique<testing::WindowManager>();
        ASSERT_TRUE(manager->running());
        compositor = std::make_unique<CompositingManager>(program);
        ASSERT_TRUE(testing::serverWatch().selectOwnerChanges("_NET_WM_CM_S0"));
    }
    void TearDown() override {
        windows.clear();
        if (compositor) {
            EXPECT_TRUE(compositor->stop());
        }
        compositor.reset();
        backend.reset();
        manager.reset();
    }

    // The capture back end as the application runs it: it keeps other
    // programs' windows and has ours drawn straight where it may.
    void startBackend() {
        backend = std::make_unique<X11ScreenCaptureBackend>();
        ASSERT_TRUE(backend->connected());
        ASSERT_TRUE(backend->redirects());
    }

    // A top-level window of ours in one colour, shown as the application
    // shows its windows, and framed by openbox.
    QWidget* show(const QString& title, QPoint where) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->setStyleSheet(QStringLiteral("background: %1;").arg(QColor(kOurColour).name()));
        window->setGeometry(QRect(where, QSize(360, 240)));
        window->show();
        EXPECT_TRUE(testing::serverWatch().exposed(*window));
        windows.push_back(std::move(window));
        return windows.back().get();
    }

    // Whether the screen shows all of the window in its colour.
    bool onScreen(QWidget* window) {
        const QRect place = desktop.geometry(std::uint32_t(window->winId()));
        if (place.isEmpty()) return false;
        const QImage shown = desktop.grab(place);
        if (shown.size() != place.size()) return false;
        for (int y = 0; y < shown.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                if ((line[x] & 0xffffff) != (kOurColour & 0xffffff)) return false;
        }
        return true;
    }

    // Waits until the screen shows the window (the manager or the server
    // draws it a moment after it changed).
    ::testing::AssertionResult shows(QWidget* window) {
        if (testing::waitFor([&] { return onScreen(window); }, 20000)) return ::testing::AssertionSuccess();
        const QRect place = desktop.geometry(std::uint32_t(window->winId()));
        return ::testing::AssertionFailure()
               << "\"" << window->windowTitle().toStdString() << "\" at " << place.x() << "," << place.y()
               << " is not on the screen: its centre shows "
               << desktop.pixel(place.center()).name().toStdString() << " ("
               << testing::serverWatch().describe(std::uint32_t(window->winId())).toStdString() << ")";
    }

    // A capture's reading of the screen, which has ours drawn straight where
    // no manager draws the screen.
    void capture() {
        if (backend->keepsCoveredWindows()) {
            EXPECT_TRUE(backend->grabScreenWithoutOurs().has_value());
        }
    }

    QString program;
    DesktopClient desktop;
    std::unique_ptr<testing::WindowManager> manager;
    std::unique_ptr<CompositingManager> compositor;
    std::unique_ptr<X11ScreenCaptureBackend> backend;
    std::vector<std::unique_ptr<QWidget>> windows;
};

// The manager was there first, as when the application starts in a desktop
// that composites: our windows are drawn by it, one shown after the back end
// started, and again (in a new frame) after a capture was asked for.
TEST_P(X11UnderACompositingManager, OurWindowsShowWhenTheManagerRanBeforeThem) {
    ASSERT_TRUE(compositor->start());
    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_TRUE(backend->hasCompositor());
    QWidget* first = show(QStringLiteral("우리 창 1"), QPoint(200, 150));
    EXPECT_TRUE(shows(first));
    capture();
    EXPECT_TRUE(shows(first));
    first->hide();
    ASSERT_TRUE(testing::serverWatch().withdrawn(std::uint32_t(first->winId())));
    first->show();
    ASSERT_TRUE(testing::serverWatch().exposed(*first));
    EXPECT_TRUE(shows(first));
    EXPECT_TRUE(shows(show(QStringLiteral("우리 창 2"), QPoint(800, 300))));
}

// The manager starts while ours are shown (drawn straight by the server
// after a capture), stops while they are, and starts and stops again: each
// window of ours stays on the screen, one shown meanwhile too.
TEST_P(X11UnderACompositingManager, OurWindowsStayShownAsTheManagerStartsAndStops) {
    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_FALSE(backend->hasCompositor());
    QWidget* first = show(QStringLiteral("우리 창 1"), QPoint(200, 150));
    EXPECT_TRUE(shows(first));
    capture();
    EXPECT_TRUE(shows(first));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(compositor->start());
        EXPECT_TRUE(shows(first));
        QWidget* meanwhile = show(QStringLiteral("우리 창 %1").arg(round + 2), QPoint(700, 100 + round * 400));
        for (QWidget* window : {first, meanwhile}) EXPECT_TRUE(shows(window));
        ASSERT_TRUE(compositor->stop());
        for (QWidget* window : {first, meanwhile}) EXPECT_TRUE(shows(window));
        capture();
        for (QWidget* window : {first, meanwhile}) EXPECT_TRUE(shows(window));
    }
}

// A manager keeps every window's content whole, however long: a window
// longer than an image the library keeps is refused, in words, before any
// pixel is read.
TEST_P(X11UnderACompositingManager, AWindowLongerThanTheLibraryKeepsIsRefusedPlainly) {
    // Under picom the X server now and then aborts as such a window is
    // shown, before the back end asks anything of it (1 run in 4 under load).
    if (QString::fromLatin1(GetParam()) == QLatin1String("picom")) GTEST_SKIP() << "the server may abort under picom";
    ASSERT_TRUE(compositor->start());
    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_TRUE(backend->hasCompositor());
    testing::HelperWindow wide(
        {QStringLiteral("긴 창"), QStringLiteral("WideApp"), QRect(0, 500, 33000, 20), 0xff884422, true});
    ASSERT_TRUE(wide.ok());
    ASSERT_TRUE(testing::serverWatch().viewable(wide.window()));
    try {
        backend->grabWindow(wide.window(), true);
        ADD_FAILURE() << "a window wider than 32,768 pixels was grabbed";
    } catch (const WindowTooLargeError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("너무 커서"))) << error.description().toStdString();
    }
}

// A window without a background shown beneath a panel of ours, not drawn
// yet: the server fills its copy from what the screen showed there, ours
// included, and the manager shows that copy once ours are gone. A capture
// of the part waits until the window has drawn there.
TEST_P(X11UnderACompositingManager, AWindowNotYetDrawnBeneathOursIsCapturedOnceItHasDrawn) {
    ASSERT_TRUE(compositor->start());
    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_TRUE(backend->hasCompositor());
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setStyleSheet(QStringLiteral("background: %1;").arg(QColor(kOurColour).name()));
    panel.setGeometry(500, 200, 600, 500);
    panel.show();
    ASSERT_TRUE(testing::serverWatch().exposed(panel));
    ASSERT_TRUE(testing::waitFor([&] { return desktop.pixel(QPoint(800, 450)).rgb() == kOurColour; }, 20000))
        << "the manager does not show the panel";

    xcb_connection_t* c = testing::serverWatch().connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QRect rect(600, 300, 400, 300);
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                      std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    const std::uint32_t below[] = {testing::serverWatch().topLevelOf(std::uint32_t(panel.winId())),
                                   XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
    xcb_map_window(c, window);
    xcb_flush(c);
    ASSERT_TRUE(testing::serverWatch().viewable(window));

    const std::uint32_t green = 0x22aa44u;
    QTimer::singleShot(scaled(300), [&] { testing::fill(c, window, rect.size(), green); });
    LeavingWindows leaving(*backend);
    const std::uint32_t display = backend->displayID(QGuiApplication::primaryScreen());
    QImage grabbed;
    QFuture<void> done = OwnWindowsGuard::run(*backend, leaving, QRectF(rect),
                                              [&] { grabbed = backend->grabDisplayPixels(display, rect); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, scaled(10'000)));
    ASSERT_EQ(grabbed.size(), rect.size());
    int differing = 0;
    for (int y = 0; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x)
            if ((grabbed.pixel(x, y) & 0xffffffu) != green) ++differing;
    EXPECT_EQ(differing, 0) << "the window is captured as it showed before it drew";
    xcb_destroy_window(c, window);
    xcb_flush(c);
}

INSTANTIATE_TEST_SUITE_P(Managers, X11UnderACompositingManager, ::testing::Values("xcompmgr", "picom"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace glimmerpad
