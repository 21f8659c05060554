/*
 * Drives screen captures end to end on an X server with two 1920 × 1080 monitors side by side, and
 * compares the resulting PNG with a root pattern whose colour depends only on the position.
 * Pointer and key input mostly comes from xdotool and so passes through the server. A test
 * therefore starts a capture, waits until the overlay or panel can receive input, sends the input,
 * and only then waits for the future. The root pattern and the monitor layout outlive a single
 * test, so a test that changes the monitors has to put them back. The scaled-screen case runs this
 * same program again as a child with its own environment.
 */
#include "capture/capture_choice_panel.h"
#include "capture/capture_service_error.h"
#include "capture/region_selection_view.h"
#include "capture/screen_capture_service.h"
#include "capture/scroll_capture_controller.h"
#include "capture/scroll_frame_capture.h"
#include "capture/scroll_panel.h"
#include "capture/unified_capture_selection_view.h"
#include "platform/x11/x11_screen_capture_backend.h"
#include "util/text.h"
#include "capture_test_support.h"
#include "server_watch.h"
#include "window_manager.h"
#include "x11_fixtures.h"
#include "x11_test_server.h"
#include "time_scale.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "storage/capture_storage.h"
#include "store/notebook_store.h"

namespace glimmerpad {
namespace {

using quillstone::CaptureMode;
using quillstone::CaptureRegion;
using quillstone::CaptureServiceError;
using quillstone::testing::scaled;
using testing::failure;
using testing::HelperWindow;
using testing::patternPixel;
using testing::runTool;
using testing::xdotool;
using Code = CaptureServiceError::Code;

::testing::AssertionResult matchesPattern(const QImage& image, QPoint origin) {
    // The origin is in native root pixels, the same units patternPixel takes. Alpha is masked out,
    // so only the colours count. An image without pixels would pass, as the loops never run;
    // callers assert the size first.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != (patternPixel(origin.x() + x, origin.y() + y) & 0xffffff))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    return ::testing::AssertionSuccess();
}

class X11Capture : public ::testing::Test {
protected:
    // Once for the suite is enough, because the pattern belongs to the root window and not to a
    // test's service.
    static void SetUpTestSuite() { ASSERT_TRUE(testing::paintRootPattern()); }

    void SetUp() override {
        // Held by shared pointer because the scrolling test hands the same backend to a second
        // capture service beside this one.
        backend = std::make_shared<X11ScreenCaptureBackend>();
        ASSERT_TRUE(backend->connected());
        service = std::make_unique<ScreenCaptureService>(backend);
    }
    void TearDown() override { service.reset(); }

    // Waits until every overlay panel is mapped on the server.
    void overlayShown() { overlayShown(*service); }
    // A view in the selector's list is not yet a window that the server sends input to. The second
    // wait asks the server itself about the native windows; without it an xdotool drag could land
    // on whatever lies below. Takes the service as a parameter so that the scrolling test can wait
    // for its own one.
    void overlayShown(ScreenCaptureService& owner) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.selector().views().size() == 2; }, scaled(5000)));
        std::vector<std::uintptr_t> ids;
        for (RegionSelectionView* view : owner.selector().views()) ids.push_back(view->window()->winId());
        ASSERT_TRUE(testing::serverWatch().viewable(ids));
    }

    QImage finished(QFuture<QByteArray>& future) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, scaled(10'000)));
        // The order matters: result() would block on a future that is still running and rethrow
        // the exception of a failed one. Both cases return a null image instead, which the
        // callers' size checks then reject.
        if (!future.isFinished() || failure(future)) return {};
        QImage image;
        image.loadFromData(future.result(), "PNG");
        return image;
    }

    std::shared_ptr<X11ScreenCaptureBackend> backend;
    std::unique_ptr<ScreenCaptureService> service;
};

// The first capture picks a region by hand; the second must give the same image from the
// remembered region, so both go through the same service.
TEST_F(X11Capture, DraggingOnTheOverlayCapturesThoseScreenPixelsAndRepeatMapsNoWindow) {
    auto future = service->capture(CaptureMode::region, 0);
    overlayShown();
    // Root coordinates: from 2000,100 to 2100,150 gives a 100 × 50 image whose first pixel is
    // pattern pixel 2000,100. The stop in between makes it a drag with motion and not a single
    // jump.
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 2000 100 mousedown 1 mousemove 2050 120 mousemove 2100 150 "
                                               "mouseup 1"))));
    const QImage image = finished(future);
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_TRUE(matchesPattern(image, QPoint(2000, 100)));
    ASSERT_TRUE(service->execution().lastRegion());
    // The remembered rectangle counts from the corner of its display, not of the root: the right
    // one starts at x 1920, so 2000 becomes 80.
    EXPECT_EQ(service->execution().lastRegion()->rect, (quillstone::ScreenRect{80, 100, 100, 50}));

    // Repeating the region shows nothing at all.
    struct ShowCounter : QObject {
        // Counts top-level widgets only, since child widgets get Show events of their own. The
        // filter returns false so that each event still reaches its receiver.
        int shown = 0;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Show && object->isWidgetType() &&
                static_cast<QWidget*>(object)->isWindow())
                ++shown;
            return false;
        }
    } counter;
    // A filter on the application object sees the events of all widgets in this thread, so a
    // window made during the capture is counted too. It is removed before the counter goes out of
    // scope.
    qApp->installEventFilter(&counter);
    auto again = service->capture(CaptureMode::repeatRegion, 0);
    const QImage repeated = finished(again);
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.shown, 0);
    EXPECT_EQ(repeated, image);
}

// The pointer starts on the right display and the drag happens on the left one, so the keys have
// to follow the press to give the expected size.
TEST_F(X11Capture, KeysActOnTheDisplayLastPressed) {
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 2500 500"))));  // the right display takes the keys first
    auto future = service->capture(CaptureMode::preciseRegion, 0);
    overlayShown();
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 600 400 mousedown 1 mousemove 800 500 mousemove 1000 700 "
                                               "mouseup 1"))));
    // The views stand in the order of the screens, so index 0 is the left display. Keys sent
    // before it has the focus could go to the other overlay.
    RegionSelectionView* left = service->selector().views()[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->hasFocus(); }, scaled(5000)));
    // In the precise mode the selection stays open after the button is released. Shift+Right moves
    // the right edge by one pixel, so 600 to 1000 becomes 401 wide while 400 to 700 stays 300
    // high; Return then takes it.
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("key shift+Right key Return"))));
    const QImage image = finished(future);
    ASSERT_EQ(image.size(), QSize(401, 300));
    EXPECT_TRUE(matchesPattern(image, QPoint(600, 400)));
}

TEST_F(X11Capture, EscapeCancelsTheOverlay) {
    auto future = service->capture(CaptureMode::region, 0);
    overlayShown();
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 300 300 key Escape"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, scaled(5000)));
    // Cancelling ends the future with an error, not with an empty result, and the overlay's views
    // must be gone by then.
    EXPECT_EQ(failure(future), Code::cancelled);
    EXPECT_TRUE(service->selector().views().empty());
}

TEST_F(X11Capture, DeletingAMonitorEndsTheOverlayUnavailable) {
    auto future = service->capture(CaptureMode::region, 0);
    overlayShown();
    ASSERT_TRUE(testing::x11Server().deleteMonitor(QStringLiteral("RIGHT")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, scaled(5000)));
    // An EXPECT, so that a wrong error code still lets the monitor be put back below.
    EXPECT_EQ(failure(future), Code::unavailable);
    // Put it back for whatever runs next in this program.
    ASSERT_TRUE(testing::x11Server().addMonitor({QStringLiteral("RIGHT"), QRect(1920, 0, 1920, 1080)}));
    // The server has the monitor at once, but Qt learns of it through events; the next test must
    // not start while Qt still lists one screen.
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, scaled(5000)));
}

// The panels kept ready from the start: made for the screens as they are,
// never shown by themselves, and made again when a monitor goes, comes back
// or changes size, so that each overlay covers exactly its monitor.
TEST_F(X11Capture, ReadyPanelsFollowTheMonitorsAndEachOverlayCoversItsMonitor) {
    // Finds the panels by class name among all top-level widgets, hidden ones included, which is
    // what a panel is while it only stands ready.
    const auto panels = [] {
        std::vector<QWidget*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("glimmerpad::SelectionPanel")) found.push_back(widget);
        return found;
    };
    const auto waitForScreens = [](int count) {
        return QTest::qWaitFor([&] { return QGuiApplication::screens().size() == count; }, scaled(5000));
    };
    // Whatever happens here, the monitors are as they were for what runs next.
    struct Restore {
        // Runs on every way out, also when an ASSERT returns early. Two screens alone prove
        // nothing, since the right one may still be the 1280 wide one of the second round, hence
        // the check of the width. Deleting before adding covers both a missing and a smaller
        // monitor.
        ~Restore() {
            if (QGuiApplication::screens().size() == 2 && QGuiApplication::screens()[1]->geometry().width() == 1920)
                return;
            testing::x11Server().deleteMonitor(QStringLiteral("RIGHT"));
            testing::x11Server().addMonitor({QStringLiteral("RIGHT"), QRect(1920, 0, 1920, 1080)});
            (void)QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, scaled(5000));
        }
    } restore;
    service->keepOverlayReady();
    ASSERT_TRUE(service->selector().panelsReady());
    std::vector<std::uintptr_t> ids;
    // winId() creates the native window if there is none yet, so even a panel that was never shown
    // has an id to ask the server about.
    for (QWidget* panel : panels()) ids.push_back(panel->winId());
    ASSERT_EQ(ids.size(), 2u);
    // Gives a panel that would map itself by mistake the time to do so; checked at once, the next
    // line could pass too early.
    QTest::qWait(scaled(100));
    EXPECT_FALSE(backend->anyMapped(ids));

    struct Round {
        const char* name;
        std::vector<testing::PrivateXvfb::Monitor> right;  // the right monitor(s) after the change
        QPoint from;                                       // a drag from here, 100 × 50 pixels
    };
    // Each drag lies near the far end of the layout it tests. In the second round it ends at
    // 3100,650, inside a monitor that reaches to 3200 and 720; in the third at 3800,1050, which
    // only the full size monitor covers.
    const std::vector<Round> rounds = {
        {"the right monitor went", {}, QPoint(300, 200)},
        {"it came back smaller", {{QStringLiteral("RIGHT"), QRect(1920, 0, 1280, 720)}}, QPoint(3000, 600)},
        {"it is whole again", {{QStringLiteral("RIGHT"), QRect(1920, 0, 1920, 1080)}}, QPoint(3700, 1000)},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        // Each round starts from the left monitor alone. Waiting until Qt sees one screen keeps
        // the removal and the new monitor apart, so that a resize cannot pass as no change in the
        // count.
        testing::x11Server().deleteMonitor(QStringLiteral("RIGHT"));
        ASSERT_TRUE(waitForScreens(1));
        for (const auto& monitor : round.right) ASSERT_TRUE(testing::x11Server().addMonitor(monitor));
        ASSERT_TRUE(waitForScreens(1 + int(round.right.size())));
        // The panels are made again some time after the screens change, so this is polled, unlike
        // the first check above.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().panelsReady(); }, scaled(5000)));

        auto future = service->capture(CaptureMode::region, 0);
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == std::size_t(screens.size()); },
                                    scaled(5000)));
        const std::vector<RegionSelectionView*> views = service->selector().views();
        for (qsizetype i = 0; i < screens.size(); ++i) {
            // Compares by index: the selector must list its views in the order of Qt's screens.
            // The next check makes sure the view also fills its window, leaving no strip that
            // cannot be selected.
            EXPECT_EQ(views[std::size_t(i)]->window()->geometry(), screens[i]->geometry());
            EXPECT_EQ(views[std::size_t(i)]->size(), screens[i]->geometry().size());
            ASSERT_TRUE(testing::serverWatch().viewable(views[std::size_t(i)]->window()->winId()));
        }
        const QPoint to = round.from + QPoint(100, 50);
        ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove %1 %2 mousedown 1 mousemove %3 %4 mousemove %5 %6 mouseup 1")
                                        .arg(round.from.x()).arg(round.from.y())
                                        .arg(round.from.x() + 50).arg(round.from.y() + 20)
                                        .arg(to.x()).arg(to.y()))));
        const QImage image = finished(future);
        ASSERT_EQ(image.size(), QSize(100, 50));
        EXPECT_TRUE(matchesPattern(image, round.from));
    }
    EXPECT_EQ(QGuiApplication::screens().size(), 2);
}

TEST_F(X11Capture, OwnWindowsAreNeverInADisplayCapture) {
    // Bypassing the window manager keeps the window at exactly this place and without a frame, so
    // the area compared later is the area it covered.
    QWidget own(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    own.setPalette(QPalette(QColor(255, 0, 255)));
    own.setAutoFillBackground(true);
    own.setGeometry(100, 100, 300, 200);
    own.show();
    // The window has to be painted on the server first, or its absence from the image would prove
    // nothing.
    ASSERT_TRUE(testing::serverWatch().exposed(own));

    auto future = service->capture(CaptureMode::display, 0);
    // The panel comes once the displays have been taken as they are now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->choicePanel() != nullptr; }, scaled(5000)));
    CaptureChoicePanel* panel = service->choicePanel();
    ASSERT_EQ(panel->list()->count(), 2);
    EXPECT_EQ(panel->list()->itemText(0), QGuiApplication::screens()[0]->name());
    panel->list()->setCurrentIndex(0);
    QTest::mouseClick(panel->captureButton(), Qt::LeftButton);
    const QImage image = finished(future);
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    // Where the magenta window stood, the image must show the root pattern beneath it.
    EXPECT_TRUE(matchesPattern(image.copy(100, 100, 300, 200), QPoint(100, 100)));
    // The capture may leave the window hidden for a moment after its result is ready, so its
    // return is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return own.isVisible(); }, scaled(5000)));
}

TEST_F(X11Capture, AWindowChosenInThePanelOrTheUnifiedOverlayIsCapturedAlone) {
    HelperWindow viewer({QStringLiteral("긴 문서 — 보기"), QStringLiteral("Viewer"), QRect(2300, 200, 900, 600),
                         0xff2e8b57});
    ASSERT_TRUE(viewer.ok());
    // Two opposite corners in the window's colour, together with its exact size, show that the
    // image is neither shifted nor holds anything from around the window.
    const auto isTheWindow = [](const QImage& image) {
        return image.size() == QSize(900, 600) && (image.pixel(0, 0) & 0xffffff) == 0x2e8b57u &&
               (image.pixel(899, 599) & 0xffffff) == 0x2e8b57u;
    };

    // The panel opens on the monitor of the pointer.
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 2700 400"))));
    // Waits until Qt reports the new pointer position, as the panel picks its monitor by the
    // pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == QPoint(2700, 400); }, scaled(5000)));
    auto chosen = service->capture(CaptureMode::window, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->choicePanel() != nullptr; }, scaled(5000)));
    CaptureChoicePanel* panel = service->choicePanel();
    ASSERT_TRUE(testing::serverWatch().viewable(panel->winId()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QRect(1920, 0, 1920, 1080).contains(panel->frameGeometry()); },
                                scaled(5000)))
        << panel->frameGeometry().x() << "," << panel->frameGeometry().y();
    // An entry reads application, dash, title, with each name passed through isolatedName on its
    // own. The text must be built the same way here, or findText returns -1.
    const int index = panel->list()->findText(quillstone::isolatedName(QStringLiteral("Viewer")) + QStringLiteral(" — ") +
                                              quillstone::isolatedName(QStringLiteral("긴 문서 — 보기")));
    ASSERT_GE(index, 0);
    panel->list()->setCurrentIndex(index);
    QTest::mouseClick(panel->captureButton(), Qt::LeftButton);
    EXPECT_TRUE(isTheWindow(finished(chosen)));

    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 2700 400"))));
    auto unified = service->capture(CaptureMode::unified, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->unifiedSelector().views().size() == 2; }, scaled(5000)));
    for (UnifiedCaptureSelectionView* view : service->unifiedSelector().views())
        ASSERT_TRUE(testing::serverWatch().viewable(view->window()->winId()));
    // The space reaches the overlay once it has the keys (mapped is not yet
    // focused on a busy machine); the click comes in the window mode it starts.
    UnifiedCaptureSelectionView* keyed = nullptr;
    // The focus may sit on the view or on a child of it, so both count. The view found is kept,
    // because the mode is checked on the overlay that gets the space key.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QWidget* focused = QApplication::focusWidget();
            for (UnifiedCaptureSelectionView* view : service->unifiedSelector().views())
                if (focused && (focused == view || view->isAncestorOf(focused))) keyed = view;
            return keyed != nullptr;
        },
        scaled(5000)));
    // The move after the space stays inside the viewer, which spans 2300 to 3200 and 200 to 800,
    // and gives the new mode a pointer motion over the window to be chosen.
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("key space mousemove 2710 410"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyed->mode() == UnifiedCaptureKind::window; }, scaled(5000)));
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("click 1"))));
    EXPECT_TRUE(isTheWindow(finished(unified)));
}

// A picture of the whole private display, when GLIMMERPAD_SHOTS names a folder.
void shoot(const QString& name) {
    // Without the variable this returns at once, so a test can call it in ordinary runs without
    // needing the import tool.
    const QString folder = qEnvironmentVariable("GLIMMERPAD_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QTest::qWait(scaled(200));  // the last paints reach the server
    EXPECT_TRUE(runTool({QStringLiteral("import"), QStringLiteral("-window"), QStringLiteral("root"),
                         folder + QLatin1Char('/') + name + QStringLiteral(".png")}));
}

TEST_F(X11Capture, ScrollingCaptureChoosesItsRegionOnceThenRepeatsItWithoutOverlay) {
    HelperWindow page({QStringLiteral("긴 문서 — 보기"), QStringLiteral("Viewer"), QRect(2100, 120, 900, 700)});
    ASSERT_TRUE(page.ok());
    // Declared before the store, the storage and the controller, so it is destroyed after them and
    // the folder outlasts everything that keeps files in it.
    QTemporaryDir dir;
    quillstone::NotebookStore store(dir.filePath(QStringLiteral("notebook.sqlite")));
    const auto project = store.createProject(QStringLiteral("개인"));
    const auto target = store.createWork(project.id, QStringLiteral("회의 메모"));
    quillstone::CaptureStorage storage(dir.filePath(QStringLiteral("assets")), store);
    auto frames = std::make_unique<ScrollFrameCapture>(backend);
    // Taken before the frames are moved into the controller. The move hands over the pointer, not
    // the object, so the reference stays good as long as the controller keeps it.
    ScreenCaptureService& frameService = frames->service();
    int closes = 0;
    ScrollCaptureController controller(
        std::make_unique<quillstone::ScrollCaptureSession>(store, storage, target, std::nullopt,
                                                           quillstone::ScrollStitcher::Limits(32'768, 20'000'000, 50)),
        target.title, std::move(frames), {}, [&](const std::optional<QString>&) { ++closes; });
    controller.show(true);
    ScrollPanel* panel = controller.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(testing::serverWatch().viewable(panel->winId()));
    // The panel must not take the activation, since the user goes on scrolling in another window
    // while it is open.
    EXPECT_FALSE(panel->isActiveWindow());

    controller.takeFrame();
    overlayShown(frameService);
    // Only the first frame asks for a region. This one, 2200,200 to 2600,500, lies inside the page
    // window; it is 300 high, and its x counted from the right display is 2200 − 1920 = 280.
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 2200 200 mousedown 1 mousemove 2400 300 mousemove 2600 500 "
                                               "mouseup 1"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isBusy(); }, scaled(10'000)));
    EXPECT_EQ(controller.rawCount(), 1) << controller.message().toStdString();
    EXPECT_EQ(controller.height(), 300);
    EXPECT_EQ(frameService.execution().lastRegion()->rect, (quillstone::ScreenRect{280, 200, 400, 300}));

    // Nothing has scrolled in between, so the second frame equals the first. It still counts as a
    // raw frame, and the message says that the screen is the same.
    controller.takeFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isBusy(); }, scaled(10'000)));
    EXPECT_TRUE(frameService.selector().views().empty());
    EXPECT_EQ(controller.rawCount(), 2);
    EXPECT_EQ(controller.message(),
              QStringLiteral("화면이 같습니다. 끝에 도달했다면 저장하고, 더 있다면 아래로 스크롤해 주세요."));
    EXPECT_TRUE(panel->isVisible());
    shoot(QStringLiteral("scroll-panel"));
    // The close callback has to run exactly once.
    controller.close(false);
    EXPECT_EQ(closes, 1);
}

// Pictures of the precise overlay with its magnifier and of the unified
// overlay in its window mode. On demand:
//   GLIMMERPAD_SHOTS=/tmp/shots glimmerpad_x11_tests --gtest_also_run_disabled_tests --gtest_filter='*Shots*'
TEST_F(X11Capture, DISABLED_Shots) {
    HelperWindow editor({QStringLiteral("회의 메모 — 편집기"), QStringLiteral("Editor"), QRect(200, 150, 800, 500)});
    HelperWindow viewer({QStringLiteral("긴 문서 — 보기"), QStringLiteral("Viewer"), QRect(2300, 200, 900, 600),
                         0xff2e8b57});
    ASSERT_TRUE(editor.ok() && viewer.ok());

    auto precise = service->capture(CaptureMode::preciseRegion, 0);
    overlayShown();
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 600 400 mousedown 1 mousemove 800 500 mousemove 1000 700 "
                                               "mouseup 1"))));
    // The keys shape the selection only after the drag, and only on the overlay that has the
    // focus. No Return follows, so the overlay is still open for the picture and is cancelled
    // afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views()[0]->hasFocus(); }, scaled(5000)));
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("key shift+Right key alt+Down"))));
    shoot(QStringLiteral("precise-overlay"));
    service->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return precise.isFinished(); }, scaled(5000)));

    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 2700 400"))));
    auto unified = service->capture(CaptureMode::unified, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->unifiedSelector().views().size() == 2; }, scaled(5000)));
    for (UnifiedCaptureSelectionView* view : service->unifiedSelector().views())
        ASSERT_TRUE(testing::serverWatch().viewable(view->window()->winId()));
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 2700 400 key space mousemove 2710 410"))));
    // The pointer is on the right display, so its view, index 1, is the one that changes mode.
    // Waiting here keeps the picture from showing the mode before.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return service->unifiedSelector().views()[1]->mode() == UnifiedCaptureKind::window; },
        scaled(5000)));
    shoot(QStringLiteral("unified-window-mode"));
    service->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unified.isFinished(); }, scaled(5000)));
}

// Run in a child program whose second screen has a scale of 2.
TEST(X11ScaledChild, RegionOnAScaledScreenIsItsNativePixels) {
    // Skipped in an ordinary run, where no screen is scaled; the X11Scaled test below sets the
    // variable for its child.
    if (qEnvironmentVariableIsEmpty("GLIMMERPAD_X11_SCALED_CHILD")) GTEST_SKIP() << "runs in a child program";
    ASSERT_TRUE(testing::paintRootPattern());
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    ASSERT_EQ(screens[1]->devicePixelRatio(), 2.0);
    // At a scale of 2 the size is halved to 960 × 540, but the origin stays at the native 1920.
    // The positions below depend on this mix.
    ASSERT_EQ(screens[1]->geometry(), QRect(1920, 0, 960, 540));
    auto backend = std::make_shared<X11ScreenCaptureBackend>();
    ScreenCaptureService service(backend);
    auto future = service.capture(CaptureMode::region, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.selector().views().size() == 2; }, scaled(5000)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return backend->anyMapped({service.selector().views()[1]->window()->winId()}); }, scaled(5000)));
    // xdotool works in native pixels whatever Qt's scale is, so 1940,40 to 2140,140 must give 200
    // × 100 pixels.
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove 1940 40 mousedown 1 mousemove 2040 90 mousemove 2140 140 "
                                               "mouseup 1"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, scaled(10'000)));
    ASSERT_EQ(failure(future), std::nullopt);
    QImage image;
    image.loadFromData(future.result(), "PNG");
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_TRUE(matchesPattern(image, QPoint(1940, 40)));
    // The remembered region is in Qt's units: (1940 − 1920) / 2 = 10 and 40 / 2 = 20 for the
    // corner, 200 × 100 halved to 100 × 50 for the size, kept with the display's size and its
    // scale.
    EXPECT_EQ(service.execution().lastRegion(),
              (CaptureRegion{backend->displayID(screens[1]), {10, 20, 100, 50}, {960, 540}, 2}));
}

TEST(X11Scaled, RegionOnAScaledScreenIsItsNativePixels) {
    // Qt reads the scale factors when the application starts, so they cannot be changed within
    // this process and need a new one.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GLIMMERPAD_X11_SCALED_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("1;2"));
    // Taken out so that the child does not inherit the display of this program.
    environment.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(environment);
    // Passes the child's output through, so the message of a failed check inside it is seen in
    // this run.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The filter names the child's suite only; this test is not in it, so the child does not start
    // another child.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=X11ScaledChild.*")});
    // Also false when the child could not be started. A failed check in the child shows up in its
    // exit code, which googletest makes non-zero.
    ASSERT_TRUE(child.waitForFinished(scaled(60'000)));
    EXPECT_EQ(child.exitCode(), 0);
}

}  // namespace
}  // namespace glimmerpad
