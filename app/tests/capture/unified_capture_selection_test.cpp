/*
 * Checks how a choice of what to capture is cycled, compared, re-validated and found under a
 * point. The tests share two displays, one window and a helper that builds regions on the first
 * display; a case copies one of these and changes a single field, so a failure points at that
 * field. Validation answers by throwing or returning, while the hit test answers with an optional
 * window. Window frames count from the top left and display frames from the bottom left, and the
 * primary display's height of 900 links the two.
 */
#include "capture/capture_service_error.h"
#include "capture/unified_capture_selection.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using quillstone::CaptureRegion;
using quillstone::CaptureServiceError;
using quillstone::ScreenPoint;
using quillstone::ScreenRect;
using Displays = std::vector<CaptureDisplayGeometry>;
using Windows = std::vector<CaptureWindowChoice>;

TEST(UnifiedCaptureKind, TitlesCycleAndRawValues) {
    const std::vector<std::tuple<UnifiedCaptureKind, int, QString, UnifiedCaptureKind>> expected = {
        {UnifiedCaptureKind::region, 0, "영역", UnifiedCaptureKind::window},
        {UnifiedCaptureKind::window, 1, "창", UnifiedCaptureKind::display},
        {UnifiedCaptureKind::display, 2, "전체 화면", UnifiedCaptureKind::region}};
    // The loop indexes both lists with the same counter, so differing sizes must stop the test
    // here.
    ASSERT_EQ(allUnifiedCaptureKinds.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [kind, raw, title, next] = expected[i];
        EXPECT_EQ(allUnifiedCaptureKinds[i], kind);
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(unifiedCaptureKindTitle(kind), title);
        // The cycle wraps: after display, raw value 2, comes region, raw value 0.
        EXPECT_EQ(nextUnifiedCaptureKind(kind), next);
        EXPECT_EQ(unifiedCaptureKindFromRawValue(raw), kind);
    }
    // Raw values on either side of 0 to 2 give no kind; they are not clamped to the nearest one.
    EXPECT_EQ(unifiedCaptureKindFromRawValue(3), std::nullopt);
    EXPECT_EQ(unifiedCaptureKindFromRawValue(-1), std::nullopt);
}

namespace {

// A 1440 × 900 primary display at scale 2 and a 1920 × 1080 display to its right.
const CaptureDisplayGeometry primary{1, {0, 0, 1440, 900}, 2};
// The bottom lies 180 points below the primary's, and the top edges line up: -180 + 1080 = 900.
const CaptureDisplayGeometry side{2, {1440, -180, 1920, 1080}, 1};
const CaptureWindowChoice editor{41, 500, "편집기", {100, 80, 800, 600}};

// A region carries the size and scale of its display as well as the rectangle, which lets
// validation notice that the display has changed since.
CaptureRegion regionOnPrimary(ScreenRect rect) { return {1, rect, {1440, 900}, 2}; }

}  // namespace

TEST(UnifiedCaptureSelection, ValidateAgainstTheLiveScreens) {
    CaptureDisplayGeometry sideAtScale2 = side;
    sideAtScale2.scale = 2;
    CaptureDisplayGeometry primaryResized = primary;
    primaryResized.frame = {0, 0, 1280, 800};
    CaptureWindowChoice renamed = editor;
    renamed.title = "편집기 — 새 문서";
    CaptureWindowChoice moved = editor;
    // One point is enough to make the stored frame stale; frames are compared without tolerance.
    moved.frame.x += 1;
    CaptureWindowChoice otherOwner = editor;
    otherOwner.processID = 501;
    CaptureRegion otherScale = regionOnPrimary({10, 10, 100, 100});
    otherScale.scale = 1;

    struct Case {
        const char* name;
        UnifiedCaptureTarget target;
        Displays now;
        Windows windows;
        bool valid;
    };
    const Displays same{primary, side};
    // Edges are inclusive for regions: 1340 + 100 = 1440 and 800 + 100 = 900 just fit the display,
    // while 1340.5 + 100 = 1440.5 does not. A change to any display fails even a target on another
    // one, but the order of the displays does not matter.
    const std::vector<Case> cases = {
        {"region", regionOnPrimary({10, 10, 100, 100}), same, {}, true},
        {"region to the right and bottom edges", regionOnPrimary({1340, 800, 100, 100}), same, {}, true},
        {"region past the edge", regionOnPrimary({1340.5, 800, 100, 100}), same, {}, false},
        {"region of zero width", regionOnPrimary({10, 10, 0, 100}), same, {}, false},
        {"region with another scale", otherScale, same, {}, false},
        {"region on an unknown display", CaptureRegion{9, {10, 10, 100, 100}, {1440, 900}, 2}, same, {}, false},
        {"region after a resolution change", regionOnPrimary({10, 10, 100, 100}), {primaryResized, side}, {}, false},
        {"displays in another order", regionOnPrimary({10, 10, 100, 100}), {side, primary}, {}, true},
        {"a display added", CaptureDisplayTarget{1}, {primary, side, {3, {0, 900, 800, 600}, 1}}, {}, false},
        {"a display removed", CaptureDisplayTarget{1}, {primary}, {}, false},
        {"window", editor, same, {renamed}, true},
        {"window while another display's scale changed", editor, {primary, sideAtScale2}, {editor}, false},
        {"window moved by one point", editor, same, {moved}, false},
        {"window of another process", editor, same, {otherOwner}, false},
        {"window gone", editor, same, {}, false},
        {"display", CaptureDisplayTarget{2}, same, {}, true},
        {"display not among the displays", CaptureDisplayTarget{7}, same, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The selection remembers the displays as they were when it was made; each case supplies
        // the ones found later.
        const UnifiedCaptureSelection selection{c.target, {primary, side}};
        try {
            selection.validate(c.now, c.windows);
            // Reached only when validate returned without throwing, so an invalid case that slips
            // through fails here.
            EXPECT_TRUE(c.valid);
        } catch (const CaptureServiceError& error) {
            EXPECT_FALSE(c.valid);
            EXPECT_EQ(error.code(), CaptureServiceError::Code::unavailable);
        }
    }
}

TEST(UnifiedCaptureSelection, TargetsCompareByCaseAndPayload) {
    EXPECT_EQ(UnifiedCaptureTarget(CaptureDisplayTarget{2}), UnifiedCaptureTarget(CaptureDisplayTarget{2}));
    EXPECT_NE(UnifiedCaptureTarget(CaptureDisplayTarget{2}), UnifiedCaptureTarget(CaptureDisplayTarget{1}));
    CaptureWindowChoice renamed = editor;
    renamed.title = "다른 제목";
    // The title counts for equality, although validate above accepts a window that was merely
    // renamed.
    EXPECT_NE(UnifiedCaptureTarget(editor), UnifiedCaptureTarget(renamed));
    // Both targets name display 1, so only the kind of target tells them apart.
    EXPECT_NE(UnifiedCaptureTarget(regionOnPrimary({0, 0, 1, 1})), UnifiedCaptureTarget(CaptureDisplayTarget{1}));
}

TEST(UnifiedCaptureSelection, HitTestFindsTheFrontmostWindowUnderThePoint) {
    // On the side display (global bottom-left frame at y −180, primary height 900)
    // a window at top-left (1500, 80) of 400 × 300 has the local frame (60, 700, 400, 300).
    const CaptureWindowChoice front{1, 10, "앞", {1500, 80, 400, 300}};
    const CaptureWindowChoice behind{2, 11, "뒤", {1500, 80, 400, 300}};
    // Its left edge on the side display is 1900 - 1440 = 460, exactly where the front window ends
    // (60 + 400).
    const CaptureWindowChoice neighbour{3, 12, "옆", {1900, 80, 400, 300}};
    const CaptureWindowChoice onPrimary{4, 13, "주 화면", {-200, 80, 1000, 300}};
    // For x, 1500 - 1440 = 60. For y, the window's bottom edge is 80 + 300 = 380 from the top, so
    // 900 - 380 = 520 from the primary's bottom, and 520 + 180 = 700 from the side display's
    // bottom.
    ASSERT_EQ(front.localFrame(side, 900), (ScreenRect{60, 700, 400, 300}));

    struct Case {
        const char* name;
        ScreenPoint point;
        std::optional<std::uint32_t> hit;
    };
    const Windows frontToBack{front, behind, neighbour, onPrimary};
    // Frames are half-open: the left and bottom edges belong to a window, the right and top edges
    // do not. That way x = 460 hits one of two touching windows, not both. The point at -700 lies
    // inside the fourth window's local frame, -1640 to -640, yet misses because it is off the
    // display.
    const std::vector<Case> cases = {
        {"left edge belongs to the window", {60, 750}, 1},
        {"bottom edge belongs to the window", {200, 700}, 1},
        {"top edge does not", {200, 1000}, std::nullopt},
        {"shared edge goes to the right-hand window", {460, 750}, 3},
        {"just inside the right edge", {459.5, 750}, 1},
        {"outside every window", {10, 10}, std::nullopt},
        {"outside the display", {-5, 750}, std::nullopt},
        {"outside the display, inside a window's frame", {-700, 750}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = UnifiedCaptureSelection::window(c.point, side, 900, frontToBack);
        EXPECT_EQ(window ? std::optional(window->id) : std::nullopt, c.hit);
    }
    // Stacked windows: whichever comes first in the front-to-back list wins.
    EXPECT_EQ(UnifiedCaptureSelection::window({100, 750}, side, 900, {behind, front})->id, 2u);
    // The window reaching left onto the primary display is hit there, never on the side display.
    EXPECT_EQ(onPrimary.localFrame(side, 900).minX(), -1640);
    // On the primary this window spans x from -200 to 800 and y from 520 to 820, so (100, 600) is
    // inside it.
    EXPECT_EQ(UnifiedCaptureSelection::window({100, 600}, primary, 900, frontToBack)->id, 4u);
}
