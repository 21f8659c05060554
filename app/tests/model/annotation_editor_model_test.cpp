/*
 * Drives the annotation editor model against a test library and checks what reaches the scene, the
 * store and the preview. An accepted edit changes the scene, saves it as a new item revision,
 * reports the saved item through a callback and then renders the preview on a background thread.
 * Edits made during that render are dropped, so the tests wait for the model to go idle between
 * edits. A refused edit leaves scene and store as they were. The fixture ties library, captured
 * item, model and a latch together, and the latch can hold a render open.
 */
#include "util/background_thread.h"
#include "../../../quillstone/tests/recognition/recognition_fixture.h"

#include "annotation/annotation_error.h"
#include "annotation/annotation_renderer.h"
#include "annotation/annotation_store.h"
#include "model/annotation/annotation_editor_model.h"
#include "storage/image_storage_error.h"
#include "store/store_error.h"
#include "event_waits.h"
#include "test_images.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillstone;
using glimmerpad::AnnotationEditorModel;
using glimmerpad::EditorTool;

namespace {

using glimmerpad::testing::Latch;
using glimmerpad::testing::waitUntil;

// The expected numbers in the tests below are worked out from this 400 by 300 image, such as a 50
// wide mark stopping at x 350.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// An aggregate, so `Editor e{60, 200}` captures an image of that size. The order of the members
// matters: the item needs the library and the size, and `open()` needs the item, the latch and
// `saved`. The model comes last, so it is built last and destroyed first, while the store and
// storage it was given still exist.
struct Editor {
    int width = kWidth;
    int height = kHeight;
    ocrtest::Library lib;
    CaptureItem item = lib.capture(quillstone::testing::solidPng(width, height, 0xff336699));
    // Tests that never touch the latch still go idle, so a new one lets renders through until
    // `close()` is called.
    std::shared_ptr<Latch> latch = std::make_shared<Latch>();
    std::vector<CaptureItem> saved;
    std::unique_ptr<AnnotationEditorModel> model = open();

    // The save callback holds `this`, so an Editor must stay where it was built. The renderer
    // holds its own share of the latch instead, because a render may still be running on the pool
    // after the model is gone.
    std::unique_ptr<AnnotationEditorModel> open() {
        auto gate = latch;
        return std::make_unique<AnnotationEditorModel>(
            item, lib.store, lib.storage, [this](const CaptureItem& i) { saved.push_back(i); },
            [gate](const QImage& original, const AnnotationScene& scene) {
                // Blocks the render, not the test's thread, while the latch is closed. The model
                // stays busy for that time.
                gate->wait();
                return AnnotationRenderer::image(original, scene);
            });
    }
    AnnotationEditorModel& m() { return *model; }
    // Gives false if the model is still busy when the wait ends, so callers assert on it instead
    // of reading a half-finished state.
    bool idle() { return waitUntil([&] { return !model->isBusy(); }); }
    // Draws with `tool` from `a` to `b` and waits for the render.
    void draw(AnnotationTool tool, AnnotationPoint a, AnnotationPoint b) {
        m().setTool(EditorTool::draw(tool));
        m().addGesture({a, b});
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // own checks.
        ASSERT_TRUE(idle());
    }
    // Read from the store each time, while `item.revision` stays at the value from the capture.
    // The difference between them is the number of saves so far.
    std::int64_t storedRevision() { return lib.store.item(item.id).revision; }
    AnnotationScene storedScene() {
        // An item without saved annotations counts as a blank scene of the image's size, which is
        // also what the model opens with. The two can then be compared before the first save.
        const auto doc = annotations(lib.store, item.id);
        return doc ? doc->scene() : AnnotationScene(width, height);
    }
};

}  // namespace

TEST(AnnotationEditorModel, OpensABlankSceneWhosePreviewIsTheOriginal) {
    Editor e;
    EXPECT_EQ(e.m().scene(), AnnotationScene(kWidth, kHeight));
    EXPECT_EQ(e.m().preview().size(), QSize(kWidth, kHeight));
    EXPECT_EQ(e.m().preview().pixel(10, 10), 0xff336699);
    EXPECT_FALSE(e.m().canUndo());
    EXPECT_EQ(e.m().tool(), EditorTool::draw(AnnotationTool::arrow));
    EXPECT_EQ(e.m().lineWidth(), 4);
    EXPECT_EQ(e.m().color(), AnnotationColor::accent());
}

TEST(AnnotationEditorModel, RefusesToOpenWithoutAUsableOriginal) {
    ocrtest::Library lib;
    const QByteArray png = quillstone::testing::solidPng(20, 10, 0xffffffff);
    const CaptureItem note = lib.store.addItem(lib.work.id, SourceKind::note, QStringLiteral("메모"), std::nullopt);
    const CaptureItem pending = lib.capture(png, {}, QStringLiteral("pending"));
    const CaptureItem tampered = lib.capture(png);
    // The replacement is a valid PNG of the same size in another colour, so neither a missing file
    // nor a decoding error can explain the refusal. Only the check of the content hash tells the
    // two apart.
    QFile::remove(lib.storage.originalPath(*tampered.assetID));
    writeFileDurably(lib.storage.originalPath(*tampered.assetID), quillstone::testing::solidPng(20, 10, 0xff000000),
                     false);
    const CaptureItem missing = lib.capture(png);
    QFile::remove(lib.storage.originalPath(*missing.assetID));

    // A note and a pending capture get the same error, while a changed file and a deleted one are
    // told apart.
    const struct {
        const CaptureItem& item;
        QString message;
    } cases[] = {
        {note, StoreError(StoreError::Code::missingImage).description()},
        {pending, StoreError(StoreError::Code::missingImage).description()},
        {tampered, ImageStorageError(ImageStorageError::Code::hashMismatch).description()},
        {missing, ImageStorageError(ImageStorageError::Code::missingFile).description()},
    };
    for (const auto& c : cases) {
        try {
            // The constructor itself has to throw. Reaching the next line means the model opened,
            // and an exception not derived from Error would escape the catch and fail the test.
            AnnotationEditorModel model(c.item, lib.store, lib.storage, {});
            ADD_FAILURE() << "opened " << c.item.id.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), c.message);
        }
    }
}

TEST(AnnotationEditorModel, GesturesBecomeMarksOnlyWhenLargeEnough) {
    using T = AnnotationTool;
    // The limits from both sides: an arrow of length 1.9 is refused and one of 2 is kept. A pen
    // stroke needs two points, even equal ones. A box is refused when just one side is 1.5. The
    // last two rows show the rect being clipped and put in order: 390 to 450 ends at the image's
    // edge and leaves a width of 10, and a drag from (50, 40) back to (20, 10) starts at (20, 10).
    const struct {
        T tool;
        std::vector<AnnotationPoint> points;
        bool adds;
        std::optional<AnnotationRect> rect;
    } cases[] = {
        {T::arrow, {{10, 10}, {11.9, 10}}, false, {}},
        {T::arrow, {{10, 10}, {12, 10}}, true, {}},
        {T::pen, {{10, 10}}, false, {}},
        {T::pen, {{10, 10}, {10, 10}}, true, {}},
        {T::rectangle, {{10, 10}, {11.5, 40}}, false, {}},
        {T::ellipse, {{10, 10}, {40, 11.5}}, false, {}},
        {T::highlight, {{10, 10}, {11.5, 11.5}}, false, {}},
        {T::blur, {{10, 10}, {11.5, 50}}, false, {}},
        {T::rectangle, {{390, 290}, {450, 350}}, true, AnnotationRect{390, 290, 10, 10}},
        {T::pixelate, {{50, 40}, {20, 10}}, true, AnnotationRect{20, 10, 30, 30}},
    };
    for (const auto& c : cases) {
        Editor e;
        e.m().setTool(EditorTool::draw(c.tool));
        e.m().addGesture(c.points);
        // A refused gesture starts no render, so this returns at once for those rows.
        ASSERT_TRUE(e.idle());
        SCOPED_TRACE(annotationToolStoredValue(c.tool).toStdString());
        ASSERT_EQ(e.m().scene().objects.size(), c.adds ? 1u : 0u);
        // Each row has a fresh Editor, so one accepted gesture means exactly one revision above
        // the captured one.
        EXPECT_EQ(e.storedRevision(), c.adds ? e.item.revision + 1 : e.item.revision);
        if (!c.adds) continue;
        const AnnotationObject& mark = e.m().scene().objects.front();
        EXPECT_EQ(e.m().selectedObjectID(), mark.id);
        EXPECT_EQ(e.m().undoName(), annotationToolTitle(c.tool));
        if (c.rect) {
            EXPECT_EQ(mark.rect, c.rect);
        }
        if (c.tool == T::arrow || c.tool == T::pen) {
            // Lines and strokes keep the points as drawn; only box marks are turned into a rect.
            EXPECT_EQ(mark.points, c.points);
        }
    }
}

TEST(AnnotationEditorModel, CropRoundsOutwardsToWholePixels) {
    Editor e;
    e.m().setTool(EditorTool::crop());
    e.m().addGesture({{10.4, 10.6}, {60, 20}, {100.2, 50.5}});
    ASSERT_TRUE(e.idle());
    // The near sides round down and the far sides up: x runs from 10.4 to 100.2, so 10 to 101 and
    // 91 wide, and y from 10.6 to 50.5, so 10 to 51 and 41 high. The middle point lies inside that
    // box and doesn't change it.
    EXPECT_EQ(e.m().scene().crop, (AnnotationRect{10, 10, 91, 41}));
    EXPECT_EQ(e.m().preview().size(), QSize(91, 41));
    EXPECT_EQ(e.m().undoName(), QStringLiteral("자르기"));

    // Removing the crop is an edit like any other, with a save, a render and an undo step of its
    // own.
    e.m().resetCrop();
    ASSERT_TRUE(e.idle());
    EXPECT_FALSE(e.m().scene().crop);
    const std::int64_t revision = e.storedRevision();
    e.m().resetCrop();  // nothing to remove: no save, no undo step
    EXPECT_EQ(e.storedRevision(), revision);
    EXPECT_EQ(e.m().undoName(), QStringLiteral("자르기 해제"));
}

TEST(AnnotationEditorModel, TextMarksNeedTextAndKeepItAsTyped) {
    Editor e;
    e.m().setTool(EditorTool::draw(AnnotationTool::text));
    // Spaces and line breaks alone count as no text. The refusal is there as soon as `addGesture`
    // returns, so no wait is needed before the checks.
    e.m().setText(QStringLiteral("  \n "));
    e.m().addGesture({{10, 10}, {10, 10}});
    EXPECT_EQ(e.m().errorMessage(), QStringLiteral("표시할 텍스트를 입력해 주세요."));
    EXPECT_TRUE(e.m().scene().objects.empty());

    e.m().setText(QStringLiteral(" 확인 필요 "));
    e.m().addGesture({{10, 10}, {10, 10}});
    ASSERT_TRUE(e.idle());
    ASSERT_EQ(e.m().scene().objects.size(), 1u);
    // The outer spaces don't count when deciding whether there is text, but they are kept in the
    // mark.
    EXPECT_EQ(e.m().scene().objects[0].text, QStringLiteral(" 확인 필요 "));
    // Far from the edges a click gets the whole default box, 240 wide and 100 high.
    EXPECT_EQ(e.m().scene().objects[0].rect, (AnnotationRect{10, 10, 240, 100}));
    // The earlier refusal left a message, and the accepted edit has to clear it.
    EXPECT_FALSE(e.m().errorMessage());
}

// A dragged text mark takes the dragged box as it is. Only a box with no
// room for one line (a flat drag) grows to one line, moving left or up no
// further than the image's edge asks.
TEST(AnnotationEditorModel, DraggedTextTakesTheDraggedBox) {
    // The anchor is the top left corner of the drag whichever way it went, so (200, 90) to (20,
    // 20) is anchored at (20, 20). The last row is 3 high with only 4 pixels between its top and
    // the bottom edge, so a line taller than that fits only if the box moves up.
    const struct {
        const char* name;
        AnnotationPoint press;
        AnnotationPoint release;
        AnnotationPoint anchor;              // where the box starts when the image leaves room
        std::optional<AnnotationRect> rect;  // none: only checked against the anchor
    } cases[] = {
        {"a drag that fits", {20, 20}, {200, 90}, {20, 20}, AnnotationRect{20, 20, 180, 70}},
        {"a drag up and left", {200, 90}, {20, 20}, {20, 20}, AnnotationRect{20, 20, 180, 70}},
        {"a drag near the right edge", {300, 150}, {399, 250}, {300, 150}, AnnotationRect{300, 150, 99, 100}},
        {"a flat drag", {20, 40}, {200, 43}, {20, 40}, std::nullopt},
        {"a flat drag at the bottom", {20, 296}, {200, 299}, {20, 296}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        e.m().setTool(EditorTool::draw(AnnotationTool::text));
        e.m().setText(QStringLiteral("확인 필요"));
        e.m().addGesture({c.press, c.release});
        ASSERT_TRUE(e.idle());
        ASSERT_EQ(e.m().scene().objects.size(), 1u);
        const quillstone::AnnotationObject& mark = e.m().scene().objects[0];
        ASSERT_TRUE(mark.rect);
        // A flat drag has no fixed rect because its height follows from the measured height of a
        // text line. The bounds below check it instead.
        if (c.rect) EXPECT_EQ(*mark.rect, *c.rect);
        EXPECT_GE(mark.rect->minX(), 0);
        EXPECT_GE(mark.rect->minY(), 0);
        EXPECT_LE(mark.rect->maxX(), kWidth);
        EXPECT_LE(mark.rect->maxY(), kHeight);
        EXPECT_TRUE(quillstone::AnnotationRenderer::textShows(mark));
        // Never further from where it was put than one line.
        const double line = std::ceil(quillstone::AnnotationRenderer::firstTextLineHeight(mark));
        EXPECT_LE(mark.rect->minX(), c.anchor.x);
        EXPECT_LE(mark.rect->minY(), c.anchor.y);
        EXPECT_LE(c.anchor.x - mark.rect->minX(), line);
        EXPECT_LE(c.anchor.y - mark.rect->minY(), line);
    }
}

// After a click the text shows whole, as near the click as the image allows:
// the box starts at the click and moves left or up only where the text,
// unwrapped up to the default width, would cross the image's edge, and
// never one pixel further than that. Its glyphs are never cut by the box.
TEST(AnnotationEditorModel, ClickedTextShowsWholeAsNearTheClickAsTheImageAllows) {
    using quillstone::AnnotationRenderer;
    const QString magnolia = QStringLiteral("MAGNOLIA");
    const struct {
        const char* name;
        int width, height;
        double lineWidth;
        QString text;
        AnnotationPoint click;
        bool whole;  // false: the image cannot hold the text at all
        std::optional<AnnotationRect> exact = std::nullopt;
    } cases[] = {
        {"the middle", 400, 300, 4, magnolia, {100, 100}, true, AnnotationRect{100, 100, 240, 100}},
        {"20 pixels from the right edge", 400, 300, 4, magnolia, {380, 100}, true},
        {"on the right edge", 400, 300, 4, magnolia, {400, 100}, true},
        {"near the bottom edge", 400, 300, 4, magnolia, {100, 295}, true},
        {"near the bottom-right corner", 400, 300, 4, magnolia, {395, 295}, true},
        {"two lines near the right edge", 400, 300, 4, QStringLiteral("MAGNOLIA\n목련 꽃잎 확인 필요"), {390, 40}, true},
        {"a line longer than the default box", 400, 300, 4,
         QStringLiteral("MAGNOLIA blossom petals fall on the path every spring morning"), {380, 150}, true},
        {"more lines than the default box holds", 400, 300, 4, QStringLiteral("1\n2\n3\n4\n5\n6\n7"), {100, 20}, true},
        {"large text near the bottom-right corner", 400, 300, 12, magnolia, {390, 290}, true},
        {"an image narrower than the text", 60, 200, 4, magnolia, {30, 20}, true},
        {"an image too small for the text", 400, 300, 40, QStringLiteral("확인 필요"), {10, 295}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size goes in before the capture, so the stored image and the blank scene both have
        // it.
        Editor e{c.width, c.height};
        e.m().setLineWidth(c.lineWidth);
        e.m().setTool(EditorTool::draw(AnnotationTool::text));
        e.m().setText(c.text);
        e.m().addGesture({c.click, c.click});
        ASSERT_TRUE(e.idle());
        ASSERT_EQ(e.m().scene().objects.size(), 1u);
        const quillstone::AnnotationObject& mark = e.m().scene().objects[0];
        ASSERT_TRUE(mark.rect);
        const AnnotationRect box = *mark.rect;
        EXPECT_GE(box.minX(), 0);
        EXPECT_GE(box.minY(), 0);
        EXPECT_LE(box.maxX(), c.width);
        EXPECT_LE(box.maxY(), c.height);
        EXPECT_TRUE(AnnotationRenderer::textShows(mark));
        // For text the image can't hold, it's enough that the box stays inside and shows
        // something. The checks below assume that all of it fits.
        if (!c.whole) continue;
        if (c.exact) EXPECT_EQ(box, *c.exact);

        EXPECT_TRUE(AnnotationRenderer::textFitsWhole(mark));
        // Wide enough for the widest line, unless that is wider than the
        // default box or the image.
        const double unwrapped = std::ceil(AnnotationRenderer::textWidth(mark));
        // The smallest of the three wins. In the 60 wide image this is at most 60, and a long line
        // stops at the default width and wraps.
        const double needed = std::min({unwrapped, AnnotationEditorModel::kTextBoxWidth, double(c.width)});
        EXPECT_GE(box.width, needed);
        // The same text in another box. A narrower box that forces one more line gives a greater
        // height, so comparing heights shows whether the wrapping changed.
        const auto heightAt = [&](const AnnotationRect& r) {
            quillstone::AnnotationObject other = mark;
            other.rect = r;
            return AnnotationRenderer::textHeight(other);
        };
        const auto fitsWhole = [&](const AnnotationRect& r) {
            quillstone::AnnotationObject other = mark;
            other.rect = r;
            return AnnotationRenderer::textFitsWhole(other);
        };
        // Left of the click only as the right edge asks: one pixel nearer,
        // a line would wrap (or the text be cut), or the box would be
        // narrower than the default one or the image, for a longer text.
        if (box.minX() < c.click.x) {
            // A box that moved left must end exactly at the edge. Stopping short of it would mean
            // it moved further than needed.
            EXPECT_EQ(box.maxX(), c.width);
            const AnnotationRect nearer{box.x + 1, box.y, box.width - 1, box.height};
            // When the text's own width decided, losing one pixel must wrap or cut it, which
            // proves the box is as narrow as it can be. When the default width or the image
            // decided, wrapping is expected anyway, so the width itself is compared.
            if (needed == unwrapped && needed < c.width)
                EXPECT_TRUE(heightAt(nearer) > heightAt(box) || !fitsWhole(nearer));
            else
                EXPECT_EQ(box.width, needed);
        } else {
            EXPECT_EQ(box.minX(), c.click.x);
        }
        // Above the click only as the bottom edge asks.
        if (box.minY() < c.click.y) {
            EXPECT_EQ(box.maxY(), c.height);
            // The bottom stays on the edge and the top comes down by one pixel. If the text still
            // fitted, the box would have moved up too far.
            EXPECT_FALSE(fitsWhole({box.x, box.y + 1, box.width, box.height - 1}));
        } else {
            EXPECT_EQ(box.minY(), c.click.y);
        }
        // No glyph is cut by the box's right or bottom side: the same text
        // in a box grown by 40 pixels (on a larger image) puts no ink
        // outside this box, wherever it wraps the same way.
        const AnnotationRect grown{box.x, box.y, box.width + 40, box.height + 40};
        // With 40 pixels more, a wrapped line may join the one before it. The glyphs then sit
        // elsewhere and can't be compared, so such a case is skipped.
        if (heightAt(grown) == heightAt(box)) {
            quillstone::AnnotationObject free = mark;
            free.rect = grown;
            // The box ends inside the image, so the grown one ends inside a scene that is 40
            // larger each way, and the scene's edge cuts no ink.
            const AnnotationScene larger(c.width + 40, c.height + 40);
            QPoint origin;
            const QImage ink = AnnotationRenderer::textInk(free, larger, origin);
            // Without an image the loop would count nothing and the check would pass for no
            // reason.
            ASSERT_FALSE(ink.isNull());
            int outside = 0;
            // `origin` places the ink image in the scene. A pixel the box covers only in part
            // counts as inside: for a side at 120.5, column 120 is allowed and 121 is not.
            for (int y = 0; y < ink.height(); ++y)
                for (int x = 0; x < ink.width(); ++x)
                    if (qAlpha(ink.pixel(x, y)) > 0 &&
                        (origin.x() + x >= std::ceil(box.maxX()) || origin.y() + y >= std::ceil(box.maxY())))
                        ++outside;
            EXPECT_EQ(outside, 0);
        }
    }
}

TEST(AnnotationEditorModel, NumberBadgesCountOnAndStayInsideTheImage) {
    Editor e;
    // A badge is centred on the press and then pushed inside. At (100, 100) a side of 28 starts at
    // 86. At (5, 5) a side of 32 would start at -11 and is moved to 0. At (399, 299) a side of 64
    // is moved back to 400 - 64 = 336 and 300 - 64 = 236.
    const struct {
        double lineWidth;
        AnnotationPoint press;
        AnnotationRect rect;
        std::int64_t number;
    } steps[] = {
        {4, {5, 5}, {0, 0, 32, 32}, 1},
        {2, {100, 100}, {86, 86, 28, 28}, 2},
        {8, {399, 299}, {336, 236, 64, 64}, 3},
    };
    e.m().setTool(EditorTool::draw(AnnotationTool::number));
    for (const auto& s : steps) {
        e.m().setTool(EditorTool::draw(AnnotationTool::number));
        e.m().setLineWidth(s.lineWidth);
        e.m().addGesture({s.press, s.press});
        ASSERT_TRUE(e.idle());
        EXPECT_EQ(e.m().scene().objects.back().rect, s.rect);
        EXPECT_EQ(e.m().scene().objects.back().number, s.number);
    }
    // Deleting leaves gaps; the next number follows the highest.
    e.m().selectObject(e.m().scene().objects[1].id);
    // Badges 1 and 3 remain. Counting the marks would give 3 a second time.
    e.m().removeSelected();
    ASSERT_TRUE(e.idle());
    e.m().setTool(EditorTool::draw(AnnotationTool::number));
    e.m().addGesture({{200, 150}, {200, 150}});
    ASSERT_TRUE(e.idle());
    EXPECT_EQ(e.m().scene().objects.back().number, 4);
}

TEST(AnnotationEditorModel, SelectionHitsTheTopmostMarkWithinSixPixels) {
    Editor e;
    e.m().setColor({0, 0, 1});
    e.draw(AnnotationTool::rectangle, {100, 100}, {200, 200});
    e.m().setColor({0, 1, 0});
    e.m().setLineWidth(8);
    e.draw(AnnotationTool::ellipse, {150, 150}, {250, 250});
    const QString below = e.m().scene().objects[0].id;
    const QString above = e.m().scene().objects[1].id;

    // The interior of a mark counts, not only its outline. The point (175, 175) is about 35 from
    // the ellipse's centre at (200, 200), within its radius of 50, so both marks are hit there and
    // the later one wins.
    const struct {
        AnnotationPoint at;
        std::optional<QString> selected;
    } cases[] = {
        {{95, 150}, below},           // 5 outside
        {{93, 150}, std::nullopt},    // 7 outside
        {{175, 175}, above},          // overlap: the later mark
        {{120, 120}, below},
    };
    for (const auto& c : cases) {
        // Set back to a drawing tool each time, so the last check shows that `select` switches the
        // tool even when it hits nothing.
        e.m().setTool(EditorTool::draw(AnnotationTool::arrow));
        e.m().select(c.at);
        EXPECT_EQ(e.m().selectedObjectID(), c.selected);
        EXPECT_EQ(e.m().tool(), EditorTool::select());
    }
    // Selecting loads the mark's own settings.
    e.m().selectObject(below);
    // The settings last chosen by hand were green and 8, so blue and 4 have to come from the mark.
    EXPECT_EQ(e.m().color(), (AnnotationColor{0, 0, 1}));
    EXPECT_EQ(e.m().lineWidth(), 4);
}

TEST(AnnotationEditorModel, MovesStopAtTheImageEdges) {
    Editor e;
    e.draw(AnnotationTool::rectangle, {10, 20}, {60, 70});
    // Each move starts where the one before ended. The mark is 50 by 50, so its corner can go no
    // further than 400 - 50 = 350 and 300 - 50 = 250.
    const struct {
        double dx, dy;
        AnnotationRect after;
    } moves[] = {
        {-30, -30, {0, 0, 50, 50}},
        {1000, 5, {350, 5, 50, 50}},
        {0, 1000, {350, 250, 50, 50}},
    };
    for (const auto& mv : moves) {
        e.m().moveSelected(mv.dx, mv.dy);
        ASSERT_TRUE(e.idle());
        EXPECT_EQ(e.m().scene().objects[0].rect, mv.after);
    }
    const std::int64_t revision = e.storedRevision();
    // The mark already sits in the bottom right corner, so no distance is left and no revision is
    // saved.
    e.m().moveSelected(10, 10);  // limited to nothing
    EXPECT_EQ(e.storedRevision(), revision);

    e.draw(AnnotationTool::arrow, {100, 100}, {120, 130});
    e.m().moveSelected(-200, 0);
    ASSERT_TRUE(e.idle());
    // The whole arrow moves by the distance its leftmost point has left, 100 instead of 200.
    // Limiting each point by itself would change the arrow's shape.
    EXPECT_EQ(e.m().scene().objects[1].points, (std::vector<AnnotationPoint>{{0, 100}, {20, 130}}));
    EXPECT_EQ(e.m().undoName(), QStringLiteral("표시 이동"));
}

TEST(AnnotationEditorModel, InspectorApplyWritesOnlyWhatTheMarkCarries) {
    Editor e;
    e.draw(AnnotationTool::arrow, {10, 10}, {50, 50});
    // With a mark selected, these setters change only the current settings. The mark takes them
    // over in `updateSelected`.
    e.m().setColor({0, 1, 0});
    e.m().setLineWidth(8);
    e.m().updateSelected(QStringLiteral("무시"), 7, 99, 99);
    ASSERT_TRUE(e.idle());
    AnnotationObject arrow = e.m().scene().objects[0];
    EXPECT_EQ(arrow.color, (AnnotationColor{0, 1, 0}));
    EXPECT_EQ(arrow.lineWidth, 8);
    // An arrow carries no text, number or box, so those arguments are ignored without an error
    // while colour and line width still apply.
    EXPECT_EQ(arrow.text, QString());
    EXPECT_EQ(arrow.number, 1);
    EXPECT_FALSE(arrow.rect);
    EXPECT_EQ(e.m().undoName(), QStringLiteral("표시 변경"));

    e.m().setText(QStringLiteral("처음"));
    e.draw(AnnotationTool::text, {20, 20}, {120, 80});
    e.m().updateSelected(QStringLiteral("바뀐 글"), 7, 50, 30);
    ASSERT_TRUE(e.idle());
    EXPECT_EQ(e.m().scene().objects[1].text, QStringLiteral("바뀐 글"));
    // The new size is applied from the top left corner, which stays at (20, 20).
    EXPECT_EQ(e.m().scene().objects[1].rect, (AnnotationRect{20, 20, 50, 30}));
    EXPECT_EQ(e.m().scene().objects[1].number, 1);
}

TEST(AnnotationEditorModel, InspectorValuesTheSceneRefusesSaveNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row breaks a single value and leaves the others valid, so the error can be put down to
    // that value.
    const struct {
        std::int64_t number;
        double width, height, lineWidth;
    } cases[] = {
        {0, 10, 10, 4},       // number below 1
        {10000, 10, 10, 4},   // number above 9999
        {1, nan, 10, 4},
        {1, 10, inf, 4},
        {1, 10, 10, 500},     // line width beyond the limit
    };
    for (const auto& c : cases) {
        Editor e;
        e.draw(AnnotationTool::number, {50, 50}, {50, 50});
        const AnnotationScene before = e.m().scene();
        const std::int64_t revision = e.storedRevision();
        // The setter takes 500 without complaint; the refusal comes when the value is applied to
        // the mark.
        e.m().setLineWidth(c.lineWidth);
        e.m().updateSelected({}, c.number, c.width, c.height);
        EXPECT_EQ(e.m().errorMessage(), AnnotationError(AnnotationError::Code::invalidScene).description());
        // The refusal comes before any render, so nothing has to be waited for.
        EXPECT_FALSE(e.m().isBusy());
        EXPECT_EQ(e.m().scene(), before);
        EXPECT_EQ(e.storedRevision(), revision);
        EXPECT_EQ(e.storedScene(), before);
    }
}

TEST(AnnotationEditorModel, UndoAndRedoAreSavedAsNewRevisions) {
    Editor e;
    e.draw(AnnotationTool::rectangle, {10, 10}, {50, 50});
    const AnnotationScene first = e.m().scene();
    e.draw(AnnotationTool::ellipse, {60, 60}, {90, 90});
    const AnnotationScene second = e.m().scene();
    const std::int64_t revision = e.storedRevision();

    e.m().undoEdit();
    ASSERT_TRUE(e.idle());
    EXPECT_EQ(e.m().scene(), first);
    EXPECT_EQ(e.storedScene(), first);
    EXPECT_EQ(e.storedRevision(), revision + 1);
    EXPECT_TRUE(e.m().canRedo());
    // Undo and redo names are the title of the tool whose mark they concern, here the undone
    // ellipse.
    EXPECT_EQ(e.m().redoName(), QStringLiteral("원"));
    EXPECT_EQ(e.saved.back().revision, revision + 1);

    e.m().redoEdit();
    ASSERT_TRUE(e.idle());
    EXPECT_EQ(e.m().scene(), second);
    EXPECT_EQ(e.storedRevision(), revision + 2);
    EXPECT_EQ(e.m().undoName(), QStringLiteral("원"));

    e.m().undoEdit();
    ASSERT_TRUE(e.idle());
    e.draw(AnnotationTool::highlight, {100, 100}, {150, 150});
    // A new edit after an undo drops what could have been redone.
    EXPECT_FALSE(e.m().canRedo());
    e.m().undoEdit();
    ASSERT_TRUE(e.idle());
    e.m().undoEdit();
    ASSERT_TRUE(e.idle());
    EXPECT_EQ(e.m().scene(), AnnotationScene(kWidth, kHeight));
    EXPECT_FALSE(e.m().canUndo());
    // Undo and redo save as well: two marks, undo, redo, undo, the highlight and two more undos
    // make 8.
    EXPECT_EQ(e.saved.size(), 8u);
}

TEST(AnnotationEditorModel, AnEditElsewhereMakesEveryLaterChangeStale) {
    Editor e;
    e.draw(AnnotationTool::rectangle, {10, 10}, {50, 50});
    // Writes through the store behind the model's back. The item's revision moves on while the
    // model still holds the one it saved last.
    e.lib.store.updateNote(e.item.id, QStringLiteral("다른 곳에서 고친 메모"));
    const std::int64_t revision = e.storedRevision();
    const QString stale = StoreError(StoreError::Code::staleRevision).description();
    // Tried twice, because a refusal must not make the model pick up the newer revision and let
    // the second attempt overwrite the other edit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        e.draw(AnnotationTool::ellipse, {60, 60}, {90, 90});
        EXPECT_EQ(e.m().errorMessage(), stale);
        EXPECT_EQ(e.m().scene().objects.size(), 1u);
    }
    EXPECT_EQ(e.storedRevision(), revision);
    // A refused new edit leaves the history alone, unlike the refused undo below.
    EXPECT_TRUE(e.m().canUndo());

    // A refused undo empties the whole history.
    e.m().undoEdit();
    // The store is asked before any render starts, so the error is there when `undoEdit` returns.
    EXPECT_EQ(e.m().errorMessage(), stale);
    EXPECT_FALSE(e.m().canUndo());
    EXPECT_FALSE(e.m().canRedo());
    EXPECT_EQ(e.m().scene().objects.size(), 1u);
}

TEST(AnnotationEditorModel, EditsAreDroppedWhileARenderRuns) {
    Editor e;
    e.draw(AnnotationTool::rectangle, {10, 10}, {50, 50});
    // From here the next render can't finish, which keeps the model busy until `release()`.
    e.latch->close();
    e.m().setTool(EditorTool::draw(AnnotationTool::ellipse));
    e.m().addGesture({{60, 60}, {90, 90}});
    ASSERT_TRUE(e.m().isBusy());
    // The scene already has the ellipse, since the edit is taken over before the render; only the
    // preview is still to come.
    const AnnotationScene held = e.m().scene();
    const std::int64_t revision = e.storedRevision();

    e.m().setTool(EditorTool::draw(AnnotationTool::blur));
    e.m().addGesture({{100, 100}, {200, 200}});
    e.m().selectObject(held.objects[0].id);
    e.m().updateSelected({}, 1, 5, 5);
    e.m().moveSelected(10, 10);
    e.m().removeSelected();
    e.m().undoEdit();
    e.m().redoEdit();
    EXPECT_EQ(e.m().scene(), held);
    EXPECT_EQ(e.storedRevision(), revision);

    e.latch->release();
    ASSERT_TRUE(e.idle());
    // Checked again after the render, because edits that were queued instead of dropped would show
    // up only now.
    EXPECT_EQ(e.m().scene(), held);
    EXPECT_TRUE(e.m().canUndo());
}

TEST(AnnotationEditorModel, ReleasedMidRenderKeepsTheSavedScene) {
    Editor e;
    e.latch->close();
    e.m().setTool(EditorTool::draw(AnnotationTool::rectangle));
    e.m().addGesture({{10, 10}, {50, 50}});
    ASSERT_TRUE(e.m().isBusy());
    const AnnotationScene saved = e.m().scene();
    // The render is still blocked here, so a destructor that waited for it would never return.
    e.model.reset();
    e.latch->release();
    // First the worker has to finish, then the events it may have posted to this thread are
    // handled. Both happen while the Editor still exists, so a late result meets a model that is
    // gone.
    quillstone::backgroundPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(e.storedScene(), saved);
}

TEST(AnnotationEditorModel, ZoomFitsTheOutputWidthWithoutEnlarging) {
    Editor e;
    // A choice of 0 means fit: the fit width divided by the output width of 400, so 200 gives 0.5.
    // 760 would give 1.9 and is held at 1, and 50 is raised to 100 and gives 0.25. Any other
    // choice in the table is used as it is, whatever the fit width.
    const struct {
        double choice, fitWidth, zoom;
    } cases[] = {
        {0, 760, 1},     // 400 wide: never enlarged
        {0, 200, 0.5},
        {0, 50, 0.25},   // the fit width counts as at least 100
        {2, 200, 2},
    };
    for (const auto& c : cases) {
        e.m().setZoomChoice(c.choice);
        e.m().setFitWidth(c.fitWidth);
        EXPECT_DOUBLE_EQ(e.m().zoom(), c.zoom);
    }
}
