/*
 * Drives a ScreenCaptureService with a fake backend and real Qt widgets, and checks which pixels
 * or which error code its futures end with. A test typically starts capture() with a mode and a
 * delay, waits for the overlay or choice panel, plays mouse or key input into it, and lets
 * finish() succeed before it reads failure() or the PNG. The backend's pictures and window list
 * stand for the screen, so painting over a picture in mid-capture shows from which moment the
 * result was taken. The first display is 2880 by 1800 pixels at a scale of two, so positions in a
 * view double in the expected rectangles.
 */
#include "capture/capture_choice_panel.h"
#include "capture/capture_countdown.h"
#include "capture/region_selection_view.h"
#include "capture/screen_capture_service.h"
#include "capture/unified_capture_selection_view.h"
#include "capture_test_support.h"
#include "fake_screen_capture_backend.h"
#include "storage/png_codec.h"
#include "time_scale.h"
#include "util/text.h"

#include <QComboBox>
#include <algorithm>
#include <QCursor>
#include <QGuiApplication>
#include <QPromise>
#include <QScreen>
#include <functional>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using quillstone::testing::scaled;

namespace glimmerpad {
namespace {

using quillstone::CaptureMode;
using quillstone::CaptureRegion;
using Code = quillstone::CaptureServiceError::Code;
using testing::failure;
using testing::FakeScreenCaptureBackend;
using testing::finish;

// A null title becomes an absent one, while an empty but non-null title stays present; the window
// choices treat the two differently. The application name is the same for each window built here,
// so a test that needs another sets it afterwards.
CaptureContentWindow window(std::uint32_t id, std::optional<std::int32_t> pid, QString title, QRectF frame,
                            int layer = 0) {
    return {id, frame, layer, title.isNull() ? std::nullopt : std::optional<QString>(title), pid, QStringLiteral("앱")};
}

// Data that cannot be read as PNG leaves a null image, so the size and pixel comparisons made on
// the result fail instead of passing by accident.
QImage decode(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

class ScreenCaptureServiceTest : public ::testing::Test {
protected:
    // Members are built in the order declared and destroyed in reverse: the backend, the center
    // and the shadow flag have to stand above the service, which is given the first two and reads
    // the third through a lambda.
    std::shared_ptr<FakeScreenCaptureBackend> backend = std::make_shared<FakeScreenCaptureBackend>();
    ScreenParametersCenter center;
    // Read through the lambda when it is called, not copied at construction, so a test can still
    // change the setting after the fixture has built the service.
    bool shadow = false;
    ScreenCaptureService service{backend, [this] { return shadow; }, &center};
};

TEST_F(ScreenCaptureServiceTest, PermissionIsCheckedFirstInEveryMode) {
    backend->permitted = false;
    for (CaptureMode mode : quillstone::allCaptureModes) {
        auto future = service.capture(mode, 0);
        ASSERT_TRUE(finish(future));
        EXPECT_EQ(failure(future), Code::permissionRequired) << int(mode);
    }
    // A refusal has to come before the window and display content is read, so the count stays at
    // zero over the whole loop.
    EXPECT_EQ(backend->contentReads, 0);
    EXPECT_FALSE(service.selector().isSelecting());
}

TEST_F(ScreenCaptureServiceTest, WindowChoicesLeaveOutOwnTinyAndUnusualWindows) {
    // The filter compares process numbers, so the real one of this test process marks window 2 as
    // the program's own.
    const std::int32_t own = std::int32_t(::getpid());
    CaptureContent content;
    // Windows 1, 6 and 7 are to remain. Window 2 has the own process number, 3 has no process, 4
    // is only 10 wide and 5 lies on layer 1. Window 6 marks the other side of the size limit: 11
    // by 11 is still offered, where a side of 10 is not.
    content.windows = {
        window(1, 500, QStringLiteral("문서"), {10, 10, 300, 200}),
        window(2, own, QStringLiteral("우리 창"), {10, 10, 300, 200}),
        window(3, std::nullopt, QStringLiteral("주인 없음"), {10, 10, 300, 200}),
        window(4, 500, QStringLiteral("가늘다"), {10, 10, 10, 200}),
        window(5, 500, QStringLiteral("메뉴"), {10, 10, 300, 200}, 1),
        window(6, 501, QString(), {1500, 20, 11, 11}),
        window(7, 502, QStringLiteral(""), {20, 20, 50, 50}),
    };
    const auto choices = ScreenCaptureService::windowChoices(content, own);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].id, 1u);
    // Each name in its own isolate: a title of another program cannot reorder the rest.
    const auto shown = [](const QString& application, const QString& title) {
        return quillstone::isolatedName(application) + QStringLiteral(" — ") + quillstone::isolatedName(title);
    };
    EXPECT_EQ(choices[0].title, shown(QStringLiteral("앱"), QStringLiteral("문서")));
    EXPECT_EQ(choices[0].processID, 500);
    // An absent title is replaced by a placeholder, but an empty one (window 7, checked below) is
    // shown as empty.
    EXPECT_EQ(choices[1].title, shown(QStringLiteral("앱"), QStringLiteral("제목 없는 창")));
    EXPECT_EQ(choices[1].frame, (quillstone::ScreenRect{1500, 20, 11, 11}));
    EXPECT_EQ(choices[2].title, shown(QStringLiteral("앱"), QString()));
}

// A title cannot turn itself around (an override, an embedding, an isolate of
// its own) to read as another program's name: it shows its characters in the
// order they come, in its isolate; right-to-left letters keep their own order.
TEST_F(ScreenCaptureServiceTest, WindowChoicesShowTitlesWithoutTheirDirectionControls) {
    CaptureContent content;
    content.windows = {
        window(1, 500, QStringLiteral("\u202Exofeirf"), {10, 10, 300, 200}),
        window(2, 500, QStringLiteral("a\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069h\u202A"), {10, 10, 300, 200}),
        window(3, 500, QStringLiteral("שלום \u200Fabc"), {10, 10, 300, 200}),
    };
    // The application name is text of another program too, so it has to lose its direction
    // controls just as the title does.
    content.windows[0].applicationName = QStringLiteral("\u202Eppa");
    const auto choices = ScreenCaptureService::windowChoices(content, std::int32_t(::getpid()));
    ASSERT_EQ(choices.size(), 3u);
    const auto shown = [](const QString& application, const QString& title) {
        return quillstone::isolatedName(application) + QStringLiteral(" — ") + quillstone::isolatedName(title);
    };
    EXPECT_EQ(choices[0].title, shown(QStringLiteral("ppa"), QStringLiteral("xofeirf")));
    EXPECT_EQ(choices[1].title, shown(QStringLiteral("앱"), QStringLiteral("abcdefgh")));
    EXPECT_EQ(choices[2].title, shown(QStringLiteral("앱"), QStringLiteral("שלום \u200Fabc")));
    // What the panel lists is exactly that.
    CaptureChoicePanel panel(QStringLiteral("캡처할 창"), {choices[0].title});
    EXPECT_EQ(panel.list()->itemText(0), choices[0].title);
}

TEST_F(ScreenCaptureServiceTest, UnifiedOffersOnlyStackedWindowsFrontToBack) {
    backend->windows = {window(1, 500, QStringLiteral("하나"), {10, 10, 300, 200}),
                        window(2, 500, QStringLiteral("둘"), {20, 20, 300, 200}),
                        window(3, 500, QStringLiteral("셋"), {30, 30, 300, 200})};
    // The stack decides both membership and order. Window 2 is not in it and is left out, 99
    // matches no known window and is passed over, and 3 comes before 1 although the content lists
    // them the other way round.
    backend->stack = {3, 1, 99};
    auto future = service.capture(CaptureMode::unified, 0);
    // The wait runs the event loop, which the overlay needs in order to open; blocking this thread
    // instead would keep it from appearing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.unifiedSelector().isSelecting(); }, scaled(5000)));
    const auto views = service.unifiedSelector().views();
    ASSERT_EQ(views.size(), 2u);
    std::vector<std::uint32_t> offered;
    for (const auto& choice : views[0]->windows()) offered.push_back(choice.id);
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{3, 1}));
    EXPECT_TRUE(views[1]->windows().empty());  // all lie on the first display
    // Nothing was chosen, so the future would stay open; cancelling closes the overlay and gives
    // the capture a definite end.
    service.cancel();
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(failure(future), Code::cancelled);
}

TEST_F(ScreenCaptureServiceTest, PreciseWithoutDelayGivesTheFrozenPixels) {
    // QImage shares its data until one side is written to, so this copy keeps the old pixels when
    // the backend's picture is filled below.
    const QImage frozen = backend->pictures[101];
    auto future = service.capture(CaptureMode::preciseRegion, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.selector().isSelecting(); }, scaled(5000)));
    backend->pictures[101].fill(Qt::red);  // the screen changes after the freeze
    RegionSelectionView* view = service.selector().views().at(0);
    QTest::keyClick(view, Qt::Key_Right);  // the 128-pixel default box, moved one pixel
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(finish(future));
    // Checked before result() is called, because QFuture rethrows a stored exception there and the
    // test would end without naming the error code.
    ASSERT_EQ(failure(future), std::nullopt);
    const QImage image = decode(future.result());
    ASSERT_EQ(image.size(), QSize(128, 128));
    // The middle of 2880 by 1800 is 1440, 900. Half of 128 is 64, which puts the box at 1376, 836,
    // and the one press of Right moves its left edge to 1377. The step is therefore one display
    // pixel, not one unit of the view, which would be two pixels.
    const QRect box(1440 - 64 + 1, 900 - 64, 128, 128);  // display pixels, centred
    // QImage equality also compares the pixel format, so the decoded PNG is converted before it is
    // held against the copy.
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), frozen.copy(box));

    // Repeating the region captures the live screen again, without an overlay.
    auto again = service.capture(CaptureMode::repeatRegion, 0);
    EXPECT_FALSE(service.selector().isSelecting());
    ASSERT_TRUE(finish(again));
    // Red is what the picture was filled with after the freeze, so this pixel can come from the
    // present screen but not from the frozen picture.
    EXPECT_EQ(decode(again.result()).pixel(5, 5), qRgb(255, 0, 0));
}

// Without a compositor the overlays show pictures of the displays; a capture
// without delay is cut from them, whatever the screen shows by then (a window
// beneath still blank from being uncovered).
TEST_F(ScreenCaptureServiceTest, WithoutACompositorTheCaptureIsCutFromThePictureTheOverlayShowed) {
    backend->compositor = false;
    backend->windows = {window(7, 500, QStringLiteral("하나"), {10, 10, 300, 200})};
    backend->stack = {7};
    const QImage shown = backend->pictures[101];
    // One way of choosing and the pixels it must give. The expected rectangle is the chosen one
    // times two: a drag from 10, 10 to 20, 30 covers 10 by 20 units and gives 20 by 40 pixels at
    // 20, 20.
    struct Case {
        const char* name;
        CaptureMode mode;
        std::function<void()> choose;
        QRect expected;  // display pixels of A
    };
    // The view is looked up when a step runs, not when the table is built: no overlay is open at
    // that point, so there would be no view to take.
    const auto region = [&] { return service.selector().views().at(0); };
    const auto unified = [&] { return service.unifiedSelector().views().at(0); };
    const Case cases[] = {
        {"region", CaptureMode::region,
         [&] {
             QTest::mousePress(region(), Qt::LeftButton, {}, QPoint(10, 10));
             QTest::mouseMove(region(), QPoint(20, 30));
             QTest::mouseRelease(region(), Qt::LeftButton, {}, QPoint(20, 30));
         },
         QRect(20, 20, 20, 40)},
        {"unified region", CaptureMode::unified,
         [&] {
             QTest::mousePress(unified()->regionView(), Qt::LeftButton, {}, QPoint(10, 10));
             QTest::mouseMove(unified()->regionView(), QPoint(20, 30));
             QTest::mouseRelease(unified()->regionView(), Qt::LeftButton, {}, QPoint(20, 30));
         },
         QRect(20, 20, 20, 40)},
        {"unified window", CaptureMode::unified,
         [&] {
             // One press of Space goes from region to window mode. The point 150, 150 lies inside
             // window 7, which spans 10 to 310 across and 10 to 210 down, and the click goes to
             // the outer view instead of the region view in it.
             QTest::keyClick(unified()->regionView(), Qt::Key_Space);
             QTest::mouseClick(unified(), Qt::LeftButton, {}, QPoint(150, 150));
         },
         QRect(20, 20, 600, 400)},
        {"unified display", CaptureMode::unified,
         [&] {
             // Two presses of Space go from region past window to display mode, and Return then
             // takes the whole display. The first goes to the region view, the later keys to the
             // outer view.
             QTest::keyClick(unified()->regionView(), Qt::Key_Space);
             QTest::keyClick(unified(), Qt::Key_Space);
             QTest::keyClick(unified(), Qt::Key_Return);
         },
         QRect(0, 0, 2880, 1800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the picture white, so it has to be put back before the next capture
        // begins.
        backend->pictures[101] = shown;
        auto future = service.capture(c.mode, 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return service.selector().isSelecting() || service.unifiedSelector().isSelecting(); },
            scaled(5000)));
        backend->pictures[101].fill(Qt::white);  // the screen changes once the overlay shows
        c.choose();
        ASSERT_TRUE(finish(future));
        ASSERT_EQ(failure(future), std::nullopt);
        EXPECT_EQ(decode(future.result()).convertToFormat(QImage::Format_RGB32), shown.copy(c.expected));
    }
    // The window case is cut from the display's picture as well; the backend is not asked for a
    // window by itself.
    EXPECT_TRUE(backend->windowGrabs.empty());
}

// With a compositor the overlay shows the live screen, and the capture is
// read once the manager has drawn the screen without it. That drawing follows
// the overlay's going at once, so the watch for it has to begin before then:
// one begun after would wait out its whole bound for drawing that was done.
TEST_F(ScreenCaptureServiceTest, WithACompositorTheRepaintIsWatchedFromBeforeTheOverlayGoes) {
    // Counts the watches that began with no region view visible any more. An empty list of views
    // counts as well, since none_of is true for it.
    int begunAfter = 0;
    int begun = 0;
    backend->watchBegins = [&] {
        ++begun;
        const auto views = service.selector().views();
        if (std::none_of(views.begin(), views.end(), [](RegionSelectionView* view) { return view->isVisible(); }))
            ++begunAfter;
    };
    auto future = service.capture(CaptureMode::region, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.selector().isSelecting(); }, scaled(5000)));
    RegionSelectionView* view = service.selector().views().at(0);
    // Dragging at once could end the selection before the window system has shown the view, and
    // the check of its visibility would then say little.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, scaled(5000)));
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(20, 30));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 30));
    ASSERT_TRUE(finish(future));
    ASSERT_EQ(failure(future), std::nullopt);
    // Without this the next check would also pass if no watch had begun at all.
    EXPECT_GE(begun, 1);
    EXPECT_EQ(begunAfter, 0);
}

TEST_F(ScreenCaptureServiceTest, RepeatRegionNeedsAnEarlierRegion) {
    // GoogleTest builds a new fixture for each test, so this service has no region left over from
    // the tests above.
    auto future = service.capture(CaptureMode::repeatRegion, 0);
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(failure(future), Code::noPreviousRegion);
}

TEST_F(ScreenCaptureServiceTest, ChoicePanelPicksAWindowWithTheShadowSetting) {
    backend->windows = {window(7, 500, QStringLiteral("하나"), {10, 10, 300, 200}),
                        window(8, 500, QStringLiteral("둘"), {20, 20, 300, 200})};
    // Set after the service was built: the flag expected in the grab below shows that the service
    // asks for the setting later on.
    shadow = true;
    auto future = service.capture(CaptureMode::window, 0);
    ASSERT_TRUE(service.choicePanel());
    CaptureChoicePanel* panel = service.choicePanel();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("캡처할 창"));
    ASSERT_EQ(panel->list()->count(), 2);
    EXPECT_EQ(panel->list()->itemText(1),
              quillstone::isolatedName(QStringLiteral("앱")) + QStringLiteral(" — ") + quillstone::isolatedName(QStringLiteral("둘")));
    panel->list()->setCurrentIndex(1);
    QTest::keyClick(panel, Qt::Key_Return);
    ASSERT_TRUE(finish(future));
    ASSERT_EQ(failure(future), std::nullopt);
    // The pair holds the window's number and whether its shadow is included. Entry 1 of the list
    // is window 8, and exactly one grab is made.
    EXPECT_EQ(backend->windowGrabs, (std::vector<std::pair<std::uint32_t, bool>>{{8, true}}));
    EXPECT_FALSE(service.choicePanel());
}

// Without a compositor a window or display chosen in the panel is the screen
// as it was when the capture began: what the screen shows once the panel has
// gone (a window beneath it not yet drawn again) is never taken. After a
// delay it is taken live.
TEST_F(ScreenCaptureServiceTest, ChoicesWithoutDelayAreCutFromTheScreenAsTheCaptureBegan) {
    backend->compositor = false;
    backend->windows = {window(7, 500, QStringLiteral("하나"), {10, 10, 300, 200})};
    // The whole picture is filled with this one colour before each capture, so a pixel of any
    // other colour must come from after the panel opened.
    const QRgb before = backend->pictures[101].pixel(0, 0);
    const double scale = QGuiApplication::screens()[0]->devicePixelRatio();
    for (CaptureMode mode : {CaptureMode::window, CaptureMode::display}) {
        SCOPED_TRACE(int(mode));
        // Undoes the white fill of the mode before, which would otherwise be the screen this
        // capture begins with.
        backend->pictures[101].fill(before);
        auto future = service.capture(mode, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.choicePanel() != nullptr; }, scaled(5000)));
        backend->pictures[101].fill(Qt::white);  // the screen once the panel goes
        service.choicePanel()->list()->setCurrentIndex(0);
        QTest::keyClick(service.choicePanel(), Qt::Key_Return);
        ASSERT_TRUE(finish(future));
        ASSERT_EQ(failure(future), std::nullopt);
        const QImage image = decode(future.result());
        // A window's frame is in screen units and has to be scaled to pixels, while a display
        // gives its picture at full size.
        const QSize size = mode == CaptureMode::window ? QSize(300, 200) * scale : backend->pictures[101].size();
        EXPECT_EQ(image.size(), size);
        EXPECT_EQ(image.pixel(0, 0), before);
        // Together with the first pixel this checks opposite corners, so white at either end of
        // the cut would show.
        EXPECT_EQ(image.pixel(size.width() - 1, size.height() - 1), before);
    }
    EXPECT_TRUE(backend->windowGrabs.empty());
    // The wait ends at once, so the delayed path runs without a real second passing.
    service.setWait([](int) { return QtFuture::makeReadyFuture(); });
    auto delayed = service.capture(CaptureMode::window, 1);
    ASSERT_TRUE(service.choicePanel());
    service.choicePanel()->confirm();
    ASSERT_TRUE(finish(delayed));
    ASSERT_EQ(failure(delayed), std::nullopt);
    // With a delay the window is grabbed from the backend itself; false is the fixture's default
    // shadow setting.
    EXPECT_EQ(backend->windowGrabs, (std::vector<std::pair<std::uint32_t, bool>>{{7, false}}));
}

// The choice panels open in the middle of the screen the pointer is on.
TEST_F(ScreenCaptureServiceTest, ChoicePanelsOpenOnTheScreenOfThePointer) {
    backend->windows = {window(7, 500, QStringLiteral("하나"), {10, 10, 300, 200})};
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    for (CaptureMode mode : {CaptureMode::window, CaptureMode::display}) {
        // The order right, left, right makes the pointer change screens between captures, so a
        // panel that kept to one screen, or to the place of the panel before, would fail.
        for (QScreen* screen : {screens[1], screens[0], screens[1]}) {
            SCOPED_TRACE(::testing::Message() << int(mode) << " on " << screen->name().toStdString());
            // The pointer is put near a corner, so a panel found in the middle was placed by the
            // screen and not by the pointer's position.
            QCursor::setPos(screen->geometry().topLeft() + QPoint(40, 40));
            auto future = service.capture(mode, 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return service.choicePanel() != nullptr; }, scaled(5000)));
            const QRect placed = service.choicePanel()->geometry();
            EXPECT_TRUE(screen->availableGeometry().contains(placed)) << placed.x() << "," << placed.y();
            EXPECT_EQ(placed.center(), screen->availableGeometry().center());
            service.cancel();
            ASSERT_TRUE(finish(future));
        }
    }
}

// With a delay the overlay's hint tells when the capture is taken.
TEST_F(ScreenCaptureServiceTest, OverlayHintsTellTheDelay) {
    for (int delay : {0, 5}) {
        const QString told = delay ? QStringLiteral(" · 5초 뒤 캡처") : QString();
        SCOPED_TRACE(delay);
        auto region = service.capture(CaptureMode::region, delay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.selector().isSelecting(); }, scaled(5000)));
        for (RegionSelectionView* view : service.selector().views())
            EXPECT_EQ(view->hint(), QStringLiteral("영역을 드래그하세요") + told + QStringLiteral(" · Esc 취소"));
        // Region and precise selection share one selector. Were this overlay still open, the next
        // wait would return at once and read the old hint.
        service.cancel();
        ASSERT_TRUE(finish(region));

        auto precise = service.capture(CaptureMode::preciseRegion, delay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.selector().isSelecting(); }, scaled(5000)));
        EXPECT_EQ(service.selector().views().at(1)->hint(),
                  QStringLiteral("드래그 후 방향키 이동") + told +
                      QStringLiteral(" · Shift 크기 · Alt 10px · Enter 캡처 · Tab 화면 · Esc 취소"));
        service.cancel();
        ASSERT_TRUE(finish(precise));

        auto unified = service.capture(CaptureMode::unified, delay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.unifiedSelector().isSelecting(); }, scaled(5000)));
        UnifiedCaptureSelectionView* view = service.unifiedSelector().views().at(1);
        // The unified view has two hints: the region view's for dragging and its own, checked
        // next, for choosing a window. Both carry the delay.
        EXPECT_EQ(view->regionView()->hint(),
                  QStringLiteral("드래그로 영역 선택") + told + QStringLiteral(" · Space 모드 · Tab 화면 · Esc 취소"));
        EXPECT_EQ(view->hint(), QStringLiteral("창 위로 이동하거나 방향키로 선택하세요") + told +
                                    QStringLiteral(" · Space 모드 · Tab 화면 · Esc 취소"));
        service.cancel();
        ASSERT_TRUE(finish(unified));
    }
}

// Once the choice of a delayed capture is made, a countdown stays on the
// pointer's screen until the capture is taken; it is not on screen when the
// pixels are grabbed, and a cancelled capture takes it away at once.
TEST_F(ScreenCaptureServiceTest, DelayedCaptureCountsDownOnScreenAndLeavesTheCountdownOut) {
    // The test holds the promise behind the current wait, so it alone decides when the delay is
    // over. The wait function makes a new one each time it is called.
    std::shared_ptr<QPromise<void>> waiting;
    std::vector<int> waits;
    service.setWait([&](int seconds) {
        waits.push_back(seconds);
        waiting = std::make_shared<QPromise<void>>();
        waiting->start();
        return waiting->future();
    });
    bool countdownAtGrab = false;
    // Runs before the backend grabs. The flag keeps a true value once set, so a later grab without
    // a countdown cannot hide an earlier one with it.
    backend->beforeGrab = [&] {
        countdownAtGrab = countdownAtGrab || (service.countdown() && service.countdown()->isVisible());
    };
    QScreen* right = QGuiApplication::screens().at(1);
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "taken");
        QCursor::setPos(right->geometry().center());
        const int grabsBefore = backend->displayGrabs;
        auto future = service.capture(CaptureMode::region, 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.selector().isSelecting(); }, scaled(5000)));
        RegionSelectionView* view = service.selector().views().at(1);
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1500, 800));
        QTest::mouseMove(view, QPoint(1900, 1070));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(1900, 1070));
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.countdown() != nullptr; }, scaled(5000)));
        // A QPointer becomes null when the widget is deleted, so the checks after a cancel can
        // accept either a hidden countdown or one that is already gone.
        const QPointer<CaptureCountdown> countdown = service.countdown();
        EXPECT_EQ(waits.back(), 3);
        EXPECT_TRUE(countdown->isVisible());
        EXPECT_EQ(countdown->text(), QStringLiteral("3초 뒤 캡처"));
        EXPECT_TRUE(right->geometry().contains(countdown->geometry()));
        EXPECT_FALSE(future.isFinished());
        if (cancel) {
            service.cancel();
            EXPECT_TRUE(!countdown || !countdown->isVisible());
        } else {
            // The wait is still held open here, so the text goes from 3 to 2 by the countdown's
            // own timing and not by the end of the wait.
            EXPECT_TRUE(QTest::qWaitFor([&] { return countdown->text() == QStringLiteral("2초 뒤 캡처"); }, scaled(3000)));
        }
        EXPECT_EQ(backend->displayGrabs, grabsBefore);
        // For the cancelled case this is a wait that ends late: it must not bring the capture
        // back, which the count of grabs below confirms.
        waiting->finish();
        ASSERT_TRUE(finish(future));
        EXPECT_EQ(failure(future), cancel ? std::optional(Code::cancelled) : std::nullopt);
        EXPECT_EQ(backend->displayGrabs - grabsBefore, cancel ? 0 : 1);
        EXPECT_FALSE(countdownAtGrab);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !countdown; }, scaled(5000)));
    }
}

// Escape, a click on the countdown or cancel() ends a pending delay at once,
// cancelled, however long the wait still has to go; nothing is grabbed and
// the key is given back as the countdown goes.
TEST_F(ScreenCaptureServiceTest, EscapeAClickOrCancelEndsAPendingDelayAtOnce) {
    // Keeping the promises alive matters: a QPromise destroyed unfinished cancels its future, and
    // the delay could then end for that reason instead of by the key, the click or cancel().
    std::vector<std::shared_ptr<QPromise<void>>> waits;  // never finished
    service.setWait([&](int) {
        waits.push_back(std::make_shared<QPromise<void>>());
        waits.back()->start();
        return waits.back()->future();
    });
    enum class By { escape, click, cancel };
    for (By by : {By::escape, By::click, By::cancel}) {
        SCOPED_TRACE(int(by));
        const int grabsBefore = backend->displayGrabs;
        auto future = service.capture(CaptureMode::region, 5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.selector().isSelecting(); }, scaled(5000)));
        RegionSelectionView* view = service.selector().views().at(1);
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(view, QPoint(300, 200));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(300, 200));
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.countdown() != nullptr; }, scaled(5000)));
        const QPointer<CaptureCountdown> countdown = service.countdown();
        // The backend holds this callback while the delay is pending. It is empty again once the
        // capture has ended, which is how the test sees that the key was given back.
        ASSERT_TRUE(backend->pressEscape);
        switch (by) {
        case By::escape: backend->pressEscape(); break;
        case By::click: QTest::mouseClick(countdown, Qt::LeftButton, {}, countdown->rect().center()); break;
        case By::cancel: service.cancel(); break;
        }
        // The promise of this wait is still unfinished, so the future can end here only because
        // the delay was broken off.
        ASSERT_TRUE(finish(future));
        EXPECT_EQ(failure(future), Code::cancelled);
        EXPECT_EQ(backend->displayGrabs, grabsBefore);
        EXPECT_TRUE(!countdown || !countdown->isVisible());
        EXPECT_FALSE(backend->pressEscape);
    }
    // A later delay still counts down to its capture.
    auto future = service.capture(CaptureMode::region, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.selector().isSelecting(); }, scaled(5000)));
    RegionSelectionView* view = service.selector().views().at(1);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.countdown() != nullptr; }, scaled(5000)));
    // The last promise belongs to the delay just begun; those of the three cancelled delays stay
    // unfinished and must not hold this capture up.
    waits.back()->finish();
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(failure(future), std::nullopt);
    EXPECT_FALSE(decode(future.result()).isNull());
}

TEST_F(ScreenCaptureServiceTest, CancelEndsAnOverlayOrAChoice) {
    // Escape is sent to the choice panel, so the flag is set just for the display mode, which
    // opens one; the overlay modes end through cancel().
    struct Case {
        CaptureMode mode;
        bool escape;
    };
    for (const Case c : {Case{CaptureMode::region, false}, Case{CaptureMode::display, false},
                         Case{CaptureMode::display, true}, Case{CaptureMode::unified, false}}) {
        // There is no wait for the overlay, so cancel() may arrive before it has opened and must
        // still end the capture as cancelled.
        auto future = service.capture(c.mode, 0);
        if (c.escape) QTest::keyClick(service.choicePanel(), Qt::Key_Escape);
        else service.cancel();
        ASSERT_TRUE(finish(future));
        EXPECT_EQ(failure(future), Code::cancelled) << int(c.mode);
        EXPECT_FALSE(service.choicePanel());
        EXPECT_FALSE(service.selector().isSelecting());
    }
    // The next capture starts uncancelled.
    auto future = service.capture(CaptureMode::display, 0);
    // Nothing is selected first: the button takes the panel's initial entry, the first display,
    // hence 2880 by 1800 pixels.
    QTest::mouseClick(service.choicePanel()->captureButton(), Qt::LeftButton);
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(decode(future.result()).size(), QSize(2880, 1800));
}

}  // namespace
}  // namespace glimmerpad
