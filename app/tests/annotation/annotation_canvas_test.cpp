/*
 * Drives an annotation canvas with synthetic mouse and key events and checks what reaches the
 * editor model behind it. Each test builds its own fixture, which fixes the zoom at 0.5 over a
 * 1000 by 800 pixel image, so view distances double on their way to image pixels. An edit can
 * leave the model busy for a while, so the fixture's helpers call idle() before results are
 * checked.
 */
#include "editor_fixture.h"

#include "views/annotation/annotation_canvas.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace editortest;
using glimmerpad::AnnotationCanvas;

namespace {

// The session is declared before the canvas so that it is destroyed after it; the canvas works on
// the session's model.
struct CanvasFixture {
    Session s;
    std::unique_ptr<AnnotationCanvas> canvas;
    CanvasFixture() {
        s.m().setZoomChoice(0.5);
        canvas = std::make_unique<AnnotationCanvas>(s.m());
        canvas->show();
    }
    // Takes view points, not image pixels. The midpoint move gives the canvas an intermediate
    // position, as a real drag would.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas.get(), (from + to) / 2);
        QTest::mouseMove(canvas.get(), to);
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, to);
        s.idle();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(canvas.get(), Qt::Key(key), modifiers);
        s.idle();
    }
};

}  // namespace

TEST(AnnotationCanvas, ViewPointsBecomeImagePointsInsideTheOutputRectangle) {
    CanvasFixture f;
    EXPECT_EQ(f.canvas->size(), QSize(500, 400));
    // At 0.5 each coordinate doubles and is then held to the image: x 600 would be 1200 but stops
    // at 1000, and y 900 stops at 800.
    const struct {
        QPointF view;
        AnnotationPoint image;
    } uncropped[] = {{{100, 40}, {200, 80}}, {{600, 40}, {1000, 80}}, {{-20, 900}, {0, 800}}};
    for (const auto& c : uncropped) EXPECT_EQ(f.canvas->imagePoint(c.view), c.image);

    f.s.m().setTool(EditorTool::crop());
    // The crop gesture is in image pixels. It keeps 600 by 500 of them, hence a 300 by 250 canvas
    // whose origin is now image point (300, 200).
    f.s.m().addGesture({{300, 200}, {900, 700}});
    ASSERT_TRUE(f.s.idle());
    EXPECT_EQ(f.canvas->size(), QSize(300, 250));
    // 100 × 2 + 300 = 500 and 40 × 2 + 200 = 280. The next point would be (1100, 180) and is held
    // to the crop's edges, not the image's.
    EXPECT_EQ(f.canvas->imagePoint({100, 40}), (AnnotationPoint{500, 280}));
    EXPECT_EQ(f.canvas->imagePoint({400, -10}), (AnnotationPoint{900, 200}));

    // A click with a drawing tool hands over the press and the release point.
    f.s.m().setTool(EditorTool::draw(AnnotationTool::pen));
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(100, 40));
    ASSERT_TRUE(f.s.idle());
    ASSERT_EQ(f.s.m().scene().objects.size(), 1u);
    EXPECT_EQ(f.s.m().scene().objects[0].points, (std::vector<AnnotationPoint>{{500, 280}, {500, 280}}));
}

TEST(AnnotationCanvas, DraggingDrawsSelectsAndMovesInImagePixels) {
    CanvasFixture f;
    f.s.m().setTool(EditorTool::draw(AnnotationTool::rectangle));
    f.drag({50, 50}, {700, 100});  // beyond the right edge
    ASSERT_EQ(f.s.m().scene().objects.size(), 1u);
    // The press is pixel (100, 100). The release would be x 1400 but stops at 1000, so the width
    // is 900.
    EXPECT_EQ(f.s.m().scene().objects[0].rect, (AnnotationRect{100, 100, 900, 100}));

    f.s.m().setTool(EditorTool::select());
    f.drag({200, 75}, {230, 75});  // 30 view points at 0.5 are 60 pixels, limited by the right edge
    EXPECT_EQ(f.s.m().selectedObjectID(), f.s.m().scene().objects[0].id);
    EXPECT_EQ(f.s.m().scene().objects[0].rect, (AnnotationRect{100, 100, 900, 100}));
    // The rectangle already touches the right edge, so only a move to the left has room: 30 view
    // points take x from 100 to 40.
    f.drag({200, 75}, {170, 75});
    EXPECT_EQ(f.s.m().scene().objects[0].rect, (AnnotationRect{40, 100, 900, 100}));

    // A click on empty space clears the selection and moves nothing.
    f.drag({50, 350}, {50, 350});
    // View point (50, 350) is pixel (100, 700), well below the rectangle, which ends at y 200.
    EXPECT_FALSE(f.s.m().selectedObjectID());
    EXPECT_EQ(f.s.m().scene().objects[0].rect, (AnnotationRect{40, 100, 900, 100}));
}

// The text lands where the pointer put it: in the dragged box, or after a
// click near the image's right edge in a box at the click, cut at the edge.
TEST(AnnotationCanvas, TextGoesWhereItWasDraggedOrClicked) {
    CanvasFixture f;
    f.s.m().setTool(EditorTool::draw(AnnotationTool::text));
    f.s.m().setText(QStringLiteral("확인 필요"));
    f.drag({100, 150}, {300, 250});
    ASSERT_EQ(f.s.m().scene().objects.size(), 1u);
    // The box corners double from (100, 150) and (300, 250) to (200, 300) and (600, 500).
    EXPECT_EQ(f.s.m().scene().objects[0].rect, (AnnotationRect{200, 300, 400, 200}));

    f.s.m().setTool(EditorTool::draw(AnnotationTool::text));
    f.drag({460, 50}, {460, 50});  // 80 pixels from the right edge
    ASSERT_EQ(f.s.m().scene().objects.size(), 2u);
    EXPECT_EQ(f.s.m().scene().objects[1].rect, (AnnotationRect{920, 100, 80, 100}));
}

TEST(AnnotationCanvas, KeysNudgeDeleteAndDropTheGesture) {
    CanvasFixture f;
    const QString id = f.s.add(AnnotationTool::ellipse, {100, 100}, {200, 200}).id;
    f.canvas->setFocus();
    // The expected rectangles build on each other, so the order matters: Shift moves by 10 pixels,
    // a plain key or Control by 1.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        AnnotationRect after;
    } nudges[] = {
        {Qt::Key_Down, Qt::ShiftModifier, {100, 110, 100, 100}},
        {Qt::Key_Left, {}, {99, 110, 100, 100}},
        {Qt::Key_Right, Qt::ControlModifier, {100, 110, 100, 100}},
        {Qt::Key_Up, {}, {100, 109, 100, 100}},
    };
    for (const auto& n : nudges) {
        f.key(n.key, n.modifiers);
        EXPECT_EQ(f.s.m().scene().objects[0].rect, n.after);
    }

    // Escape during a drag drops it and the selection; the rest of the drag is ignored.
    f.s.m().setTool(EditorTool::draw(AnnotationTool::rectangle));
    QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, {300, 300});
    QTest::mouseMove(f.canvas.get(), {350, 350});
    // One point from the press and one from the move.
    EXPECT_EQ(f.canvas->gesture().size(), 2u);
    f.key(Qt::Key_Escape);
    EXPECT_TRUE(f.canvas->gesture().empty());
    EXPECT_FALSE(f.s.m().selectedObjectID());
    QTest::mouseMove(f.canvas.get(), {380, 380});
    QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, {380, 380});
    f.s.idle();
    // Only the ellipse remains, so the release after Escape added no rectangle.
    EXPECT_EQ(f.s.m().scene().objects.size(), 1u);

    for (int key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        // The new blur is the selected mark, so the key removes it and leaves the ellipse.
        f.s.add(AnnotationTool::blur, {10, 10}, {60, 60});
        f.key(key);
        EXPECT_EQ(f.s.m().scene().objects.size(), 1u);
        EXPECT_EQ(f.s.m().scene().objects[0].id, id);
    }
}

TEST(AnnotationCanvas, InputIsIgnoredWhileTheModelIsBusy) {
    CanvasFixture f;
    f.s.add(AnnotationTool::rectangle, {100, 100}, {200, 200});
    // The closed latch holds the move unfinished, which keeps the model busy until release()
    // below.
    f.s.latch->close();
    f.s.m().moveSelected(5, 0);
    ASSERT_TRUE(f.s.m().isBusy());
    // Copied after the move began. The final comparison with it shows that the Delete and Left
    // sent meanwhile were dropped, not queued for later.
    const AnnotationScene held = f.s.m().scene();
    f.canvas->setFocus();

    f.s.m().setTool(EditorTool::draw(AnnotationTool::rectangle));
    QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, {300, 300});
    EXPECT_TRUE(f.canvas->gesture().empty());
    QTest::mouseMove(f.canvas.get(), {350, 350});
    QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, {350, 350});
    QTest::keyClick(f.canvas.get(), Qt::Key_Delete);
    QTest::keyClick(f.canvas.get(), Qt::Key_Left);
    QTest::keyClick(f.canvas.get(), Qt::Key_Escape);
    EXPECT_TRUE(f.s.m().selectedObjectID());
    f.s.latch->release();
    ASSERT_TRUE(f.s.idle());
    EXPECT_EQ(f.s.m().scene(), held);
    EXPECT_TRUE(f.canvas->gesture().empty());
}

TEST(AnnotationCanvas, ACappedStrokeStillSaves) {
    CanvasFixture f;
    f.s.m().setTool(EditorTool::draw(AnnotationTool::pen));
    QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, {10, 10});
    // With the press this offers more points than the cap allows. The modulo keeps x between 10
    // and 409, inside the 500 wide canvas.
    for (std::size_t i = 0; i < AnnotationCanvas::kMaxPoints + 10; ++i) {
        // Built by hand so that the left button counts as held during each move; sendEvent
        // delivers it before the loop goes on.
        QMouseEvent move(QEvent::MouseMove, QPointF(10 + double(i % 400), 20), QPointF(), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.canvas.get(), &move);
    }
    EXPECT_EQ(f.canvas->gesture().size(), AnnotationCanvas::kMaxPoints);
    QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, {450, 300});
    ASSERT_TRUE(f.s.idle());
    ASSERT_EQ(f.s.m().scene().objects.size(), 1u);
    EXPECT_EQ(f.s.m().scene().objects[0].points.size(), AnnotationCanvas::kMaxPoints);
    // The release still counts at the cap: it becomes the last point, (450, 300) doubled, while
    // the number of points stays the same.
    EXPECT_EQ(f.s.m().scene().objects[0].points.back(), (AnnotationPoint{900, 600}));
    EXPECT_FALSE(f.s.m().errorMessage());
}
