/*
 * Pins captures through a controller and checks the real windows that its factory makes: their
 * flags, title, opacity, size, zoom, closing and retry after a failed render. The factory's
 * callback hands a test the window while `pin` returns the session, so a test can act on one side
 * by click, key or setter and read the result on the other. Images arrive and windows are
 * destroyed some time after the call that causes it, so the tests run the event loop through
 * `waitUntil` before they check either.
 */
#include "editor_fixture.h"

#include "capture/screen_coordinates.h"
#include "model/annotation/pinned_image_controller.h"
#include "views/annotation/pinned_image_window.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace editortest;
using glimmerpad::PinnedImageController;
using glimmerpad::PinnedImageSession;
using glimmerpad::PinnedImageWindow;
using glimmerpad::PinPlacement;

namespace {

// Declaration order matters here, because members are built from top to bottom. The controller
// takes the library's store and storage, its callback appends to `windows`, and `pin` needs both
// the controller and the item. The callback also holds `this`, so a fixture has to stay where it
// was built.
struct WindowFixture {
    ocrtest::Library lib;
    // Windows in the order they were pinned, the fixture's own at index 0. A QPointer turns null
    // when its window is destroyed, which lets a test watch for that.
    std::vector<QPointer<PinnedImageWindow>> windows;
    PinnedImageController controller{lib.store, lib.storage,
                                     PinnedImageWindow::factory([this](QWidget& w) {
                                         // The cast is unchecked and relies on this factory
                                         // building PinnedImageWindow objects.
                                         windows.emplace_back(static_cast<PinnedImageWindow*>(&w));
                                     })};
    CaptureItem item = lib.capture(quillstone::testing::solidPng(64, 48, 0xff2060a0));
    PinnedImageSession* session = controller.pin(item.id);
    PinnedImageWindow& window() { return *windows.at(0); }
};

}  // namespace

// The placement space of the pinned windows is the display-frame space of the
// capture layer's coordinate helper.
TEST(PinPlacement, ConvertsLikeTheScreenCoordinateHelper) {
    // The second primary has an origin other than zero, so a conversion that ignored the origin
    // would be noticed. The second rectangle lies left of and above both primaries.
    const QRectF primaries[] = {{0, 0, 1440, 900}, {-200, 100, 1920, 1080}};
    const QRectF rects[] = {{976, 65, 440, 360}, {-500, -300, 200, 120}, {1500, 950, 10, 20}};
    for (const QRectF& primary : primaries) {
        const glimmerpad::ScreenCoordinates helper(primary);
        for (const QRectF& rect : rects) {
            EXPECT_EQ(PinPlacement::fromQt(rect, primary), helper.displayFrame(rect));
            EXPECT_EQ(PinPlacement::toQt(PinPlacement::fromQt(rect, primary), primary),
                      helper.qtRectFromDisplayFrame(helper.displayFrame(rect)));
        }
    }
}

TEST(PinnedImageWindow, FloatsTitledAndClosableAndShowsTheImageOnceReady) {
    WindowFixture f;
    PinnedImageWindow& w = f.window();
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("고정한 캡처"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(440, 360));
    EXPECT_TRUE(w.view()->imageArea()->isHidden() || f.session->image().isNull());
    // The steps below need the image, so a timeout ends the test here.
    ASSERT_TRUE(waitUntil([&] { return !f.session->image().isNull(); }));
    EXPECT_TRUE(w.view()->imageArea()->isVisible());
    // A screen reader meets the picture as an image, not as a filler.
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(w.view()->imageArea());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->role(), QAccessible::Graphic);
    EXPECT_EQ(picture->text(QAccessible::Name), QStringLiteral("고정한 캡처 이미지"));

    // Opacity: the slider's floor is 0.3, and 0 set in code gives 0.3 too.
    w.view()->opacitySlider()->setValue(w.view()->opacitySlider()->minimum());
    // The session keeps the exact value, but Qt stores a window's opacity in steps of 1/255, so
    // 0.3 reads back from the window as about 0.298 and needs the tolerance.
    EXPECT_DOUBLE_EQ(f.session->opacity(), 0.3);
    EXPECT_NEAR(w.windowOpacity(), 0.3, 0.01);
    f.session->setOpacity(0);
    EXPECT_NEAR(w.windowOpacity(), 0.3, 0.01);

    // Read now rather than taken as 440 by 360, because a window takes its image's shape once the
    // image is there.
    const QSize before = w.size();
    QTest::mouseClick(w.view()->zoomInButton(), Qt::LeftButton);
    EXPECT_EQ(w.size(), QSize(qRound(before.width() * 1.25), qRound(before.height() * 1.25)));
}

// The window takes its image's shape: the image at its own size, with no
// empty bands beside or above it; the top-right corner stays where it was.
TEST(PinnedImageWindow, TakesTheShapeOfItsImageAtItsOwnSize) {
    WindowFixture f;
    const CaptureItem wide = f.lib.capture(quillstone::testing::solidPng(360, 150, 0xff2060a0));
    f.controller.pin(wide.id);
    ASSERT_EQ(f.windows.size(), 2u);
    PinnedImageWindow& w = *f.windows.at(1);
    // Recorded before the wait, during which the window may change size.
    const QPoint topRight = w.geometry().topRight();
    ASSERT_TRUE(waitUntil([&] { return w.view()->imageArea()->size() == QSize(360, 150); }))
        << w.view()->imageArea()->width() << "x" << w.view()->imageArea()->height();
    EXPECT_EQ(w.geometry().topRight(), topRight);
}

TEST(PinnedImageWindow, ClosesByEscapeAndByUnpinning) {
    WindowFixture f;
    const CaptureItem other = f.lib.capture();
    f.controller.pin(other.id);
    ASSERT_EQ(f.windows.size(), 2u);
    QTest::mouseClick(f.windows[0]->view()->unpinButton(), Qt::LeftButton);
    // The list of pins changes within the click itself, so it is checked without waiting.
    EXPECT_EQ(f.controller.pinnedItemIDs(), QStringList{other.id});
    QTest::keyClick(f.windows[1].data(), Qt::Key_Escape);
    EXPECT_TRUE(f.controller.pinnedItemIDs().isEmpty());
    // Destroying the windows takes the event loop, unlike the pin list, so wait for the pointers
    // to turn null.
    ASSERT_TRUE(waitUntil([&] { return f.windows[0].isNull() && f.windows[1].isNull(); }));
}

TEST(PinnedImageWindow, FailedRenderOffersRetry) {
    ocrtest::Library lib;
    // The two lambdas below hold references to these locals, so they are declared before the
    // controller and outlive it.
    int renders = 0;
    QPointer<PinnedImageWindow> window;
    PinnedImageController controller(
        lib.store, lib.storage,
        PinnedImageWindow::factory([&](QWidget& w) { window = static_cast<PinnedImageWindow*>(&w); }),
        glimmerpad::PinDesktop::system(), [&](const CaptureStorage&, const QString&) {
            ++renders;
            // The future succeeds but carries a null image, so the session has to treat a null
            // image as an error without any exception.
            return QtFuture::makeReadyFuture(QImage());
        });
    PinnedImageSession* session = controller.pin(lib.capture().id);
    ASSERT_TRUE(waitUntil([&] { return session->error().has_value(); }));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->view()->retryButton()->isVisible());
    EXPECT_EQ(window->view()->messageLabel()->text(), QStringLiteral("고정할 이미지를 읽지 못했습니다."));
    QTest::mouseClick(window->view()->retryButton(), Qt::LeftButton);
    // One render from `pin` and one from the click. The count is read with no wait, so the retry
    // must start its render at once, and an automatic retry would break the number.
    EXPECT_EQ(renders, 2);
}
