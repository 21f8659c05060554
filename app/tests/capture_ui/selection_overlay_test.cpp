/*
 * Drives the capture selection overlays with simulated mouse and key input on two displays and
 * checks how their futures settle. A test starts a selection, fetches its views, sends events to
 * them and waits with finish before it reads a result or, through failure, an error code. The
 * displays are number 101, 1440 × 900 points at scale 2, and number 102, 1920 × 1080 at scale 1.
 * Views go away with their selection, so a test that selects again fetches them anew. Posting to
 * the ScreenParametersCenter plays a screen change, which ends a running selection as unavailable.
 */
#include "capture/region_selection_view.h"
#include "capture/region_selector.h"
#include "capture/selection_screen_observer.h"
#include "capture/unified_capture_selection_view.h"
#include "capture/unified_capture_selector.h"
#include "capture_test_support.h"
#include "time_scale.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <array>
#include <chrono>
#include <gtest/gtest.h>

using quillstone::testing::scaled;

namespace glimmerpad {
namespace {

using quillstone::CaptureRegion;
using quillstone::ScreenRect;
using Code = quillstone::CaptureServiceError::Code;
using testing::failure;
using testing::finish;

// Numbers a screen by its place in Qt's list, so the first is 101 and the second 102. A screen
// outside the list has index -1, and the unsigned sum wraps to 100.
std::uint32_t numberOf(const QScreen* screen) {
    return 101 + std::uint32_t(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)));
}

// The selector is given the address of center, so center is declared first and destroyed last.
class RegionOverlay : public ::testing::Test {
protected:
    ScreenParametersCenter center;
    RegionSelector selector{numberOf, &center};
};

TEST_F(RegionOverlay, PlainReleaseConfirmsOnlyFromTwoPointsAndReturnAlways) {
    auto future = selector.select(false);
    const auto views = selector.views();
    ASSERT_EQ(views.size(), 2u);
    RegionSelectionView* view = views[0];
    EXPECT_EQ(view->accessibleName(), QStringLiteral("캡처 영역 선택"));
    EXPECT_EQ(view->hint(), QStringLiteral("영역을 드래그하세요 · Esc 취소"));
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(view, QPoint(101, 101));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(101, 101));
    EXPECT_FALSE(future.isFinished());
    // The value counts device pixels: a drag of 1 point at scale 2 is 2 pixels. The region
    // confirmed below stays in points.
    EXPECT_EQ(view->accessibleValue(), QStringLiteral("2 × 2 픽셀"));
    // The badge says what to do with a selection this small.
    EXPECT_EQ(view->sizeLabel(), QStringLiteral("2 × 2 px · 더 크게 드래그하거나 Enter로 이 크기 캡처"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(future.result(), (CaptureRegion{101, {100, 100, 1, 1}, {1440, 900}, 2}));
    EXPECT_TRUE(selector.views().empty());

    // A drag of at least 2 × 2 points confirms on release, on the second display too.
    future = selector.select(false);
    view = selector.views().at(1);
    // The release at y 1080 is one past the last row, 1079; the height must come out as 80, not
    // cut to 79.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 1000));
    QTest::mouseMove(view, QPoint(40, 1080));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(40, 1080));
    ASSERT_TRUE(finish(future));
    // Touching the bottom edge: y + height is the display's height.
    EXPECT_EQ(future.result(), (CaptureRegion{102, {10, 1000, 30, 80}, {1920, 1080}, 1}));
}

// A 200 × 200 drag, far above what confirms a plain selection, stays pending here until a key
// arrives. Both keys are tried because Qt gives the main Return and the keypad Enter different
// codes.
TEST_F(RegionOverlay, PreciseConfirmsOnlyWithReturnOrEnter) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto future = selector.select(true);
        RegionSelectionView* view = selector.views().at(0);
        EXPECT_EQ(view->accessibleName(), QStringLiteral("정밀 캡처 영역 선택"));
        EXPECT_EQ(view->hint(),
                  QStringLiteral("드래그 후 방향키 이동 · Shift 크기 · Alt 10px · Enter 캡처 · Tab 화면 · Esc 취소"));
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 0));
        QTest::mouseMove(view, QPoint(300, 200));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(300, 200));
        EXPECT_FALSE(future.isFinished());
        QTest::keyClick(view, key);
        ASSERT_TRUE(finish(future));
        // Touching the top edge: y is 0.
        EXPECT_EQ(future.result(), (CaptureRegion{101, {100, 0, 200, 200}, {1440, 900}, 2}));
    }
}

// In view coordinates y grows upwards, so Down lowers it. A step is one device pixel, 0.5 point at
// scale 2, or 5 points with Alt. The default box is centred: (1440 - 64) / 2 = 688 and (900 - 64)
// / 2 = 418. Shift keeps the origin and changes the size, so Shift+Alt+Up takes the height from 64
// to 69.
TEST_F(RegionOverlay, ArrowsMoveOrResizeTheDefaultBoxByPixels) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        ScreenRect expected;  // view coordinates, after the default box (688, 418, 64, 64)
    };
    const Case cases[] = {
        {Qt::NoModifier, Qt::Key_Right, {688.5, 418, 64, 64}},
        {Qt::NoModifier, Qt::Key_Down, {688, 417.5, 64, 64}},
        {Qt::AltModifier, Qt::Key_Left, {683, 418, 64, 64}},
        {Qt::AltModifier, Qt::Key_Up, {688, 423, 64, 64}},
        {Qt::ShiftModifier, Qt::Key_Right, {688, 418, 64.5, 64}},
        {Qt::ShiftModifier | Qt::AltModifier, Qt::Key_Up, {688, 418, 64, 69}},
    };
    for (const Case& c : cases) {
        auto future = selector.select(false);
        RegionSelectionView* view = selector.views().at(0);
        QTest::keyClick(view, c.key, c.modifiers);
        ASSERT_TRUE(view->state().rect());
        EXPECT_EQ(*view->state().rect(), c.expected) << int(c.key) << " " << int(c.modifiers);
        // The pointer follows the upper right corner: after a plain Right it is at (688.5 + 64,
        // 418 + 64) = (752.5, 482).
        EXPECT_EQ(view->pointer(), (quillstone::ScreenPoint{c.expected.maxX(), c.expected.maxY()}));
        EXPECT_FALSE(future.isFinished());
        // The selection must end before the next case, because a select during a running one is
        // refused.
        QTest::keyClick(view, Qt::Key_Escape);
        ASSERT_TRUE(finish(future));
        EXPECT_EQ(failure(future), Code::cancelled);
    }
}

TEST_F(RegionOverlay, TabWrapsAndASelectionSurvivesIt) {
    auto future = selector.select(false);
    const auto views = selector.views();
    // The arrow creates a box on the first view, which the two Tabs must then leave in place.
    QTest::keyClick(views[0], Qt::Key_Right);
    QTest::keyClick(views[0], Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == views[1]; }, scaled(5000)));
    QTest::keyClick(views[1], Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == views[0]; }, scaled(5000)));
    EXPECT_TRUE(views[0]->state().rect());
    selector.cancel();
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(failure(future), Code::cancelled);
}

TEST_F(RegionOverlay, SecondSelectAndScreenChangesFailUnavailable) {
    auto first = selector.select(false);
    auto second = selector.select(true);
    // The refusal settles only the second future; the first selection runs on until the screen
    // change ends it with the same code.
    ASSERT_TRUE(finish(second));
    EXPECT_EQ(failure(second), Code::unavailable);
    EXPECT_FALSE(first.isFinished());
    center.post();
    ASSERT_TRUE(finish(first));
    EXPECT_EQ(failure(first), Code::unavailable);
    EXPECT_TRUE(selector.views().empty());
}

// What the screens show at a global point: the offscreen platform composes the
// windows' backing stores as a display would.
QColor shownAt(QPoint global) {
    // A failed grab gives an invalid QColor, which equals no valid colour, so a wait for the
    // background's colour goes on polling.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1);
    return shot.isNull() ? QColor() : shot.toImage().pixelColor(0, 0);
}

// Each round uses another snapshot colour, so a picture left over from the round before would be
// noticed. The middle round ends by a screen change, which must clean up as fully as Escape does.
TEST_F(RegionOverlay, EverySelectionShowsItsOwnSnapshotsAndLeavesNothingShown) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QPoint probe = screens.at(1)->geometry().center();
    // A window of a known colour under the overlay: where no window is, the
    // offscreen screen's pixels are undefined.
    QWidget background(nullptr, Qt::FramelessWindowHint);
    background.setAutoFillBackground(true);
    QPalette palette = background.palette();
    const QColor nothing(0x20, 0x40, 0x60);
    palette.setColor(QPalette::Window, nothing);
    background.setPalette(palette);
    background.setGeometry(screens.at(1)->geometry());
    background.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&background, scaled(5000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAt(probe) == nothing; }, scaled(5000)));
    struct Round {
        QColor color;
        bool screensChange;  // ends by a screen change instead of Escape
    };
    for (const Round& round : {Round{Qt::red, false}, Round{Qt::blue, true}, Round{Qt::green, false}}) {
        SCOPED_TRACE(round.color.name().toStdString());
        OverlayLook look{false, {}};
        for (QScreen* screen : screens) {
            // Snapshots are sized in device pixels: 1440 × 900 points at scale 2 make 2880 × 1800.
            QImage snapshot(screen->geometry().size() * screen->devicePixelRatio(), QImage::Format_RGB32);
            snapshot.fill(round.color);
            look.snapshots[numberOf(screen)] = snapshot;
        }
        auto future = selector.select(false, {}, look);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownAt(probe) != nothing; }, scaled(5000)));
        // Dimmed, but this round's picture from the first frame on.
        const QColor shown = shownAt(probe);
        const auto channel = [](QColor c) { return std::array{c.red(), c.green(), c.blue()}; };
        const auto expected = channel(round.color);
        const auto got = channel(shown);
        // Dimming darkens a colour but leaves a zero channel at zero. In the blue round (0, 0,
        // 255), any red or green would mean that the red picture before it or the background
        // (0x20, 0x40, 0x60) shows through.
        for (std::size_t i = 0; i < 3; ++i) {
            if (expected[i] > 0) EXPECT_GT(got[i], 100) << shown.name().toStdString();
            else EXPECT_EQ(got[i], 0) << shown.name().toStdString();
        }
        if (round.screensChange) center.post();
        else QTest::keyClick(selector.views().at(0), Qt::Key_Escape);
        ASSERT_TRUE(finish(future));
        EXPECT_TRUE(selector.views().empty());
        // An empty views list does not prove that the window has left the screen, so the pixel
        // itself must return to the background's colour.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownAt(probe) == nothing; }, scaled(5000)))
            << "the overlay stays on screen";
    }
}

TEST_F(RegionOverlay, KeptPanelsGoAfterTheKeepingTimeAndComeBackOnTheNextSelection) {
    selector.setPanelKeeping(std::chrono::milliseconds(20));
    // The second round starts after the first panel was destroyed, so it shows that select can
    // build a new one.
    for (int round = 0; round < 2; ++round) {
        auto future = selector.select(false);
        ASSERT_EQ(selector.views().size(), 2u);
        // QPointer turns null when the window is destroyed, so the test can watch for that without
        // touching a deleted widget.
        QPointer<QWidget> panel = selector.views().at(0)->window();
        QTest::keyClick(selector.views().at(0), Qt::Key_Escape);
        ASSERT_TRUE(finish(future));
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }, scaled(5000))) << "round " << round;
    }
}

// A post only queues the change: the callback runs once events are processed, and only if the
// selection that was running at the post still is.
TEST(SelectionScreenObserverTest, OnlyTheRunningSelectionHearsOfChanges) {
    ScreenParametersCenter center;
    SelectionScreenObserver observer(&center);
    int first = 0;
    int second = 0;
    observer.start([&] { ++first; });
    center.post();
    EXPECT_EQ(first, 0);  // never inside the notification
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 1);
    center.post();
    center.post();
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 3);  // no coalescing

    // One change is queued before stop and another posted after it; neither may reach the
    // callback.
    center.post();
    observer.stop();  // late: dropped
    center.post();
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 3);

    observer.start([&] { ++first; });
    center.post();
    observer.start([&] { ++second; });  // the earlier selection's change is dropped
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 0);
    center.post();
    QCoreApplication::processEvents();
    EXPECT_EQ(second, 1);
    observer.stop();
    observer.stop();

    // The callback is released on stop.
    auto held = std::make_shared<int>(0);
    // The lambda owns a copy of held, so a count back at 1 shows that the observer keeps no
    // captured state after stop.
    observer.start([held] {});
    observer.stop();
    EXPECT_EQ(held.use_count(), 1);
}

class UnifiedOverlay : public ::testing::Test {
protected:
    ScreenParametersCenter center;
    UnifiedCaptureSelector selector{numberOf, &center};
    // Window frames in the global top-left space; both on display A.
    const CaptureWindowChoice a{1, 500, QStringLiteral("앱 — 가"), {100, 100, 300, 200}};
    const CaptureWindowChoice b{2, 501, QStringLiteral("앱 — 나"), {500, 100, 300, 200}};
    // x 1600 lies beyond the first display's width of 1440, so this window goes to the second
    // view.
    const CaptureWindowChoice onB{3, 502, QStringLiteral("앱 — 다"), {1600, 100, 300, 200}};
};

TEST_F(UnifiedOverlay, SpaceSwitchesEveryDisplayAndAClickConfirmsOnlyOneTarget) {
    auto future = selector.select({a, b, onB});
    const auto views = selector.views();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]->windows(), (std::vector<CaptureWindowChoice>{a, b}));
    EXPECT_EQ(views[1]->windows(), (std::vector<CaptureWindowChoice>{onB}));
    // In region mode the child regionView gets the key; after the switch the tests send keys to
    // the unified view itself.
    QTest::keyClick(views[0]->regionView(), Qt::Key_Space);
    for (auto* view : views) EXPECT_EQ(view->mode(), UnifiedCaptureKind::window);
    EXPECT_EQ(views[0]->accessibleValue(), QStringLiteral("창을 선택하세요"));

    // Pressed over A, released over B: B is highlighted, nothing is confirmed.
    QTest::mousePress(views[0], Qt::LeftButton, {}, QPoint(150, 150));
    // x 150 is inside A's frame (100 to 400) and x 550 inside B's (500 to 800). A click confirms
    // only when press and release hit the same window.
    QTest::mouseRelease(views[0], Qt::LeftButton, {}, QPoint(550, 150));
    EXPECT_FALSE(future.isFinished());
    EXPECT_EQ(views[0]->selectedWindow(), b);
    EXPECT_EQ(views[0]->hint(), QStringLiteral("앱 — 나 · Space 모드 · Tab 화면 · Esc 취소"));
    // Arrows step front to back and wrap.
    QTest::keyClick(views[0], Qt::Key_Right);
    // B is the last of this display's two windows, so Right wraps to A and Left then wraps back to
    // B.
    EXPECT_EQ(views[0]->selectedWindow(), a);
    QTest::keyClick(views[0], Qt::Key_Left);
    EXPECT_EQ(views[0]->selectedWindow(), b);
    // Empty desktop: nothing selected, nothing confirmed.
    QTest::mouseClick(views[0], Qt::LeftButton, {}, QPoint(1000, 700));
    EXPECT_FALSE(views[0]->selectedWindow());
    EXPECT_FALSE(future.isFinished());
    QTest::mouseClick(views[0], Qt::LeftButton, {}, QPoint(550, 150));
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(future.result().target, UnifiedCaptureTarget(b));
    EXPECT_EQ(future.result().displays.size(), 2u);
}

// Space steps from region to window to display, so two presses on one view bring both views to
// display mode.
TEST_F(UnifiedOverlay, DisplayModeRegionModeAndCancel) {
    auto future = selector.select({a});
    auto views = selector.views();
    QTest::keyClick(views[1]->regionView(), Qt::Key_Space);
    QTest::keyClick(views[1], Qt::Key_Space);
    for (auto* view : views) EXPECT_EQ(view->mode(), UnifiedCaptureKind::display);
    QTest::keyClick(views[1], Qt::Key_Right);  // arrows do nothing here
    QTest::keyClick(views[1], Qt::Key_Return);
    ASSERT_TRUE(finish(future));
    // Return confirms the display whose view got the key, here the second one.
    EXPECT_EQ(future.result().target, UnifiedCaptureTarget(CaptureDisplayTarget{102}));

    // The region mode confirms a drag of 2 × 2 points on release.
    future = selector.select({a});
    views = selector.views();
    EXPECT_EQ(views[1]->regionView()->hint(), QStringLiteral("드래그로 영역 선택 · Space 모드 · Tab 화면 · Esc 취소"));
    QTest::mousePress(views[1]->regionView(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(views[1]->regionView(), QPoint(20, 30));
    QTest::mouseRelease(views[1]->regionView(), Qt::LeftButton, {}, QPoint(20, 30));
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(future.result().target, UnifiedCaptureTarget(CaptureRegion{102, {10, 10, 10, 20}, {1920, 1080}, 1}));

    future = selector.select({a});
    QTest::keyClick(selector.views()[0]->regionView(), Qt::Key_Escape);
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(failure(future), Code::cancelled);
    // Escape and a screen change both end a selection, but with different codes, so a caller can
    // tell a user's cancel from an interruption.
    future = selector.select({a});
    center.post();
    ASSERT_TRUE(finish(future));
    EXPECT_EQ(failure(future), Code::unavailable);
}

}  // namespace
}  // namespace glimmerpad
