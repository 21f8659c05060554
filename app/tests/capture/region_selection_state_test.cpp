/*
 * Checks the arithmetic of a selected screen region: snapping a drag to device pixels, nudging by
 * pixels, flipping to a top-left origin for the capture and cutting the region out of a display
 * image. A selection is held in points with its origin at the bottom left, and points times the
 * scale give pixels. `crop` is static and takes a region whose origin is already at the top left,
 * so its test needs no selection state.
 */
#include "capture/capture_service_error.h"
#include "capture/region_selection_state.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using quillstone::CaptureRegion;
using quillstone::CaptureServiceError;
using quillstone::ScreenPoint;
using quillstone::ScreenRect;
using quillstone::ScreenSize;
using Rect = std::optional<ScreenRect>;

TEST(RegionSelectionState, DragSnapsToPixelsAndClampsToTheDisplay) {
    struct Case {
        const char* name;
        ScreenSize size;
        double scale;
        ScreenPoint from, to;
        Rect rect;
        std::optional<QSize> pixels;
    };
    // Both corners are clamped to the display, multiplied by the scale, rounded and divided back.
    // In "halves round away from zero", x runs from 10.25 to 30.74, which is 20.5 to 61.48 in
    // pixels, rounded to 21 and 61, so the region starts at 10.5 and is 20 points or 40 pixels
    // wide. In the first case both x values round to pixel 21, and a width of zero clears the
    // selection.
    const std::vector<Case> cases = {
        {"thinner than a pixel clears", {1440, 900}, 2, {10.3, 20.2}, {10.4, 20.6}, std::nullopt, std::nullopt},
        {"one pixel", {1440, 900}, 2, {0, 0}, {0.5, 0.5}, ScreenRect{0, 0, 0.5, 0.5}, QSize(1, 1)},
        {"halves round away from zero", {1440, 900}, 2, {10.25, 20.75}, {30.74, 40.26},
         ScreenRect{10.5, 21, 20, 19.5}, QSize(40, 39)},
        {"clamped to the edges", {1440, 900}, 2, {-20, 850.2}, {1500, 950}, ScreenRect{0, 850, 1440, 50},
         QSize(2880, 100)},
        {"scale below 1 counts as 1", {800, 600}, 0.5, {0.4, 0.4}, {10.6, 5.5}, ScreenRect{0, 0, 11, 6}, QSize(11, 6)},
        {"same point twice clears", {800, 600}, 1, {10, 10}, {10, 10}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool reversed : {false, true}) {  // dragging backwards gives the same rectangle
            RegionSelectionState state(c.size, c.scale);
            // Sets a selection first, so an empty result proves that the next drag cleared it.
            state.drag({1, 1}, {100, 100});
            reversed ? state.drag(c.to, c.from) : state.drag(c.from, c.to);
            EXPECT_EQ(state.rect(), c.rect);
            EXPECT_EQ(state.pixelSize(), c.pixels);
        }
    }
    EXPECT_EQ(RegionSelectionState({10, 10}, 0.5).scale(), 1);
    EXPECT_EQ(RegionSelectionState({10, 10}, 3).scale(), 3);
}

TEST(RegionSelectionState, NudgeMovesAndResizesByWholePixels) {
    struct Case {
        const char* name;
        ScreenSize size;
        double scale;
        Rect start;  // set by a drag; none for no selection
        int x, y;
        bool resize;
        ScreenRect expected;
    };
    // With no selection, a nudge starts from a centred box of 128 pixels, cut down to the display
    // if that is smaller. At scale 2 the box is 64 points wide and starts at (1440 - 64) / 2 =
    // 688, and a nudge of 1 adds half a point. Moving keeps the size and stops at the edges, so
    // 1400 + 50 becomes 1440 - 30 = 1410. Resizing keeps the origin and leaves at least one pixel.
    const std::vector<Case> cases = {
        {"default box in the middle", {1440, 900}, 2, std::nullopt, 0, 0, false, {688, 418, 64, 64}},
        {"default box moved", {1440, 900}, 2, std::nullopt, 1, -10, false, {688.5, 413, 64, 64}},
        {"default box resized", {1440, 900}, 2, std::nullopt, 10, -4, true, {688, 418, 69, 62}},
        {"display smaller than the box", {40, 30}, 2, std::nullopt, 0, 0, false, {0, 0, 40, 30}},
        {"box centred onto the grid", {129, 300}, 1, std::nullopt, 0, 0, false, {1, 86, 128, 128}},
        {"move stops at the far edges", {1440, 900}, 1, ScreenRect{1400, 880, 30, 15}, 50, 10, false,
         {1410, 885, 30, 15}},
        {"move stops at the origin", {1440, 900}, 1, ScreenRect{3, 4, 30, 15}, -10, -10, false, {0, 0, 30, 15}},
        {"shrinks to one pixel at most", {1440, 900}, 2, ScreenRect{100, 100, 1, 1}, -10, -10, true,
         {100, 100, 0.5, 0.5}},
        {"grows up to the right and top edges", {1440, 900}, 1, ScreenRect{1430, 890, 5, 5}, 10, 10, true,
         {1430, 890, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionSelectionState state(c.size, c.scale);
        if (c.start) state.drag({c.start->x, c.start->y}, {c.start->maxX(), c.start->maxY()});
        // Makes sure that the drag gave the start unaltered, so the result below is due to the
        // nudge alone.
        ASSERT_EQ(state.rect(), c.start);
        state.nudge(c.x, c.y, c.resize);
        EXPECT_EQ(state.rect(), c.expected);
    }

}

TEST(RegionSelectionState, CaptureRectHasATopLeftOrigin) {
    RegionSelectionState state({1440, 900}, 1);
    EXPECT_EQ(state.captureRect(), std::nullopt);
    EXPECT_EQ(state.pixelSize(), std::nullopt);
    state.drag({10, 20}, {110, 70});
    // The selection's top edge is at 70 from the bottom, which is 900 - 70 = 830 from the top.
    EXPECT_EQ(state.captureRect(), (ScreenRect{10, 830, 100, 50}));
}

TEST(RegionSelectionState, CropCutsThePixelsUnderTheRegion) {
    QImage display(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y) {
        // Red holds the column and green the row, and both fit in a byte, so no two pixels are
        // alike and a crop that is off by one can't match.
        for (int x = 0; x < 200; ++x) display.setPixel(x, y, qRgb(x, y, (x * y) & 0xff));
    }
    // At scale 2 the display of 100 by 50 points matches the image of 200 by 100 pixels, and the
    // region covers 40 by 20 pixels starting at (20, 10).
    const CaptureRegion region{1, {10, 5, 20, 10}, {100, 50}, 2};
    const QImage cropped = RegionSelectionState::crop(display, region);
    EXPECT_EQ(cropped, display.copy(20, 10, 40, 20));
    // A region reaching the display's right and bottom edges.
    EXPECT_EQ(RegionSelectionState::crop(display, {1, {80, 40, 20, 10}, {100, 50}, 2}), display.copy(160, 80, 40, 20));

    struct Case {
        const char* name;
        QImage image;
        CaptureRegion region;
    };
    // `crop` refuses a region that doesn't fit instead of trimming it, unlike a drag, which is
    // clamped. The region 0.2 points wide is 0.4 pixels and rounds to none.
    const std::vector<Case> failures = {
        {"image not the display's pixel size", display.copy(0, 0, 199, 100), region},
        {"empty in pixels", display, {1, {10, 5, 0.2, 10}, {100, 50}, 2}},
        {"reaches outside", display, {1, {90, 45, 20, 10}, {100, 50}, 2}},
        {"starts outside", display, {1, {-1, 5, 20, 10}, {100, 50}, 2}},
        {"scale 0", display, {1, {10, 5, 20, 10}, {100, 50}, 0}},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        // Caught by hand because the error's code matters as well as its type.
        try {
            RegionSelectionState::crop(c.image, c.region);
            ADD_FAILURE() << "cropped";
        } catch (const CaptureServiceError& error) {
            EXPECT_EQ(error.code(), CaptureServiceError::Code::unavailable);
        }
    }
}
