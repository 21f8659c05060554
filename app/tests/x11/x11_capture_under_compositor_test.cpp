// Region captures one after another under a compositing manager (picom,
// xcompmgr) with openbox framing the windows, as the hot key makes them: a
// framed, shaped 32-bit window over one that closes just before the press,
// both lowered to the bottom, a window without a background shown beneath
// the sidebar a moment before and drawing a little later, and the sidebar's
// stand-in over all of them, hidden at the press as the notebook model hides
// the sidebar. Each capture ends with an image holding nothing of ours and
// the late window as it drew; none crashes or is left waiting.
#include "capture/region_selection_view.h"
#include "capture/screen_capture_service.h"
#include "platform/x11/x11_screen_capture_backend.h"
#include "server_watch.h"
#include "time_scale.h"
#include "window_manager.h"
#include "x11_fixtures.h"

#include <QColor>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace glimmerpad {
namespace {

using quillstone::testing::scaled;

// Captures per manager: the fault looked for showed once in a hundred.
constexpr int kRounds = 8;
constexpr QRgb kOurColour = 0xff2a9d5c;
constexpr std::uint32_t kLateColour = 0x2255bb;
// Where the sidebar's stand-in stands, and the region taken across it.
const QRect kSidebar(1000, 150, 420, 700);
const QRect kRegion(900, 250, 420, 380);

class X11CaptureUnderCompositor : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!testing::openboxAvailable()) GTEST_SKIP() << "needs openbox";
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(GetParam()));
        if (program.isEmpty()) GTEST_SKIP() << "needs " << GetParam();
        manager = std::make_unique<testing::WindowManager>();
        ASSERT_TRUE(manager->running());
        backend = std::make_shared<X11ScreenCaptureBackend>();
        ASSERT_TRUE(backend->connected());
        compositor.start(program, {});
        ASSERT_TRUE(compositor.waitForStarted(scaled(5000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend->hasCompositor(); }, scaled(10'000)));
        service = std::make_unique<ScreenCaptureService>(backend);
        service->keepOverlayReady();
        sidebar.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        sidebar.setAttribute(Qt::WA_ShowWithoutActivating);
        sidebar.setStyleSheet(QStringLiteral("background: %1;").arg(QColor(kOurColour).name()));
        sidebar.setGeometry(kSidebar);
    }
    void TearDown() override {
        if (service) service->cancel();
        service.reset();
        if (compositor.state() != QProcess::NotRunning) {
            compositor.terminate();
            compositor.waitForFinished(scaled(5000));
        }
        backend.reset();
        manager.reset();
    }

    // Puts a window's frame (or the window) beneath every other.
    void lower(std::uint32_t window) {
        xcb_connection_t* c = testing::serverWatch().connection();
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c, testing::serverWatch().topLevelOf(window), XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_flush(c);
    }

    // A window without a background, beneath the sidebar, that draws
    // `after` ms after it was shown; destroyed with the returned guard.
    std::shared_ptr<xcb_window_t> lateWindow(const QRect& rect, int after) {
        xcb_connection_t* c = testing::serverWatch().connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        auto window = std::shared_ptr<xcb_window_t>(new xcb_window_t(xcb_generate_id(c)), [c](xcb_window_t* made) {
            xcb_destroy_window(c, *made);
            xcb_flush(c);
            delete made;
        });
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, *window, screen->root, std::int16_t(rect.x()),
                          std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::uint32_t below[] = {testing::serverWatch().topLevelOf(std::uint32_t(sidebar.winId())),
                                       XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, *window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
        xcb_map_window(c, *window);
        xcb_flush(c);
        std::weak_ptr<xcb_window_t> weak = window;
        QTimer::singleShot(scaled(after), [c, weak, size = rect.size()] {
            if (const auto alive = weak.lock()) testing::fill(c, *alive, size, kLateColour);
        });
        return window;
    }

    // A region capture as the hot key makes one: the picture at the press,
    // the sidebar put away, the region dragged at once on the overlay.
    QImage capture() {
        service->beginAtPress();
        sidebar.hide();
        QFuture<QByteArray> future = service->capture(quillstone::CaptureMode::region, 0);
        if (!QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000))) return {};
        RegionSelectionView* left = service->selector().views().front();
        QTest::mousePress(left, Qt::LeftButton, {}, kRegion.topLeft());
        QTest::mouseMove(left, kRegion.center());
        QTest::mouseMove(left, kRegion.bottomRight() + QPoint(1, 1));
        QTest::mouseRelease(left, Qt::LeftButton, {}, kRegion.bottomRight() + QPoint(1, 1));
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, scaled(20'000))) return {};
        try {
            return QImage::fromData(future.result(), "PNG");
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the capture failed: " << error.what();
            return {};
        }
    }

    std::unique_ptr<testing::WindowManager> manager;
    std::shared_ptr<X11ScreenCaptureBackend> backend;
    std::unique_ptr<ScreenCaptureService> service;
    QProcess compositor;
    QWidget sidebar;
};

TEST_P(X11CaptureUnderCompositor, CapturesOverShapedClosingAndUndrawnWindowsEndWhole) {
    xcb_connection_t* c = testing::serverWatch().connection();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        auto closing = std::make_unique<testing::HelperWindow>(
            testing::HelperWindow::Spec{QStringLiteral("닫힐 창"), QStringLiteral("Closing"),
                                        QRect(820 + round * 7, 200, 500, 500), 0xff886644});
        testing::HelperWindow shaped({QStringLiteral("모양 창"), QStringLiteral("Shaped"),
                                      QRect(880, 240 + round * 5, 480, 460), 0xcc3388aa, false, true});
        ASSERT_TRUE(closing->ok() && shaped.ok());
        ASSERT_TRUE(testing::serverWatch().viewable(closing->window()));
        ASSERT_TRUE(testing::serverWatch().viewable(shaped.window()));
        // Its left part and a band across, with a hole between.
        const xcb_rectangle_t parts[] = {{0, 0, 200, 460}, {0, 300, 480, 100}};
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             shaped.window(), 0, 0, 2, parts);
        lower(shaped.window());
        lower(closing->window());
        sidebar.show();
        ASSERT_TRUE(testing::serverWatch().exposed(sidebar));
        // On the screen, as the manager draws it: a window shown beneath it
        // now has its copy filled with the sidebar.
        const std::uint32_t display = backend->displayID(QGuiApplication::primaryScreen());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (backend->grabDisplayPixels(display, QRect(kSidebar.center(), QSize(1, 1))).pixel(0, 0) &
                        0xffffffu) == (kOurColour & 0xffffffu);
            },
            scaled(5000)));
        // Every other round a window shown beneath the sidebar just now.
        std::shared_ptr<xcb_window_t> late;
        const QRect lateRect(1050, 300, 240, 200);
        if (round % 2 == 0) {
            late = lateWindow(lateRect, 250);
            ASSERT_TRUE(testing::serverWatch().viewable(*late));
        }
        QTest::qWait(scaled(round % 3 == 0 ? 40 : 150));
        closing.reset();  // closes just before the press
        const QImage image = capture();
        ASSERT_EQ(image.size(), kRegion.size());
        int ours = 0, lateUndrawn = 0;
        const QRect lateInRegion = (lateRect & kRegion).translated(-kRegion.topLeft());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y) & 0xffffffu;
                if (pixel == (kOurColour & 0xffffffu)) ++ours;
                if (late && lateInRegion.contains(x, y) && pixel != kLateColour) ++lateUndrawn;
            }
        EXPECT_EQ(ours, 0) << "the capture holds the sidebar";
        EXPECT_EQ(lateUndrawn, 0) << "the window shown beneath the sidebar is taken before it drew";
        late.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, X11CaptureUnderCompositor, ::testing::Values("picom", "xcompmgr"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace glimmerpad
