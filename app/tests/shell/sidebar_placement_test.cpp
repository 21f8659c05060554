/*
 * Checks the placement arithmetic on plain rectangles, with no window shown. sidebarPanelFrame
 * works in points with y growing upwards and takes each screen as its full frame and its visible
 * one; the WindowPlacement tests use QRect, whose right() is left + width - 1. Three of the four
 * tests run tables of named cases and compare exact results. A margin of 12 from the screen's
 * edges runs through the expected numbers.
 */
#include "shell/sidebar_placement.h"
#include "shell/window_presenting.h"

#include <gtest/gtest.h>

using glimmerpad::PlacementScreen;
using glimmerpad::sidebarPanelFrame;
using quillstone::ScreenPoint;
using quillstone::ScreenRect;

namespace {

// Two 1920 × 1080 screens side by side; the first has a 40-point panel at
// its bottom edge.
const std::vector<PlacementScreen> twoScreens{
    {{0, 0, 1920, 1080}, {0, 40, 1920, 1040}},
    {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}},
};

// The panel stands 20 points beside the pointer, centred on its height, 480 points high or 620
// with focus, then is pushed inside the visible frame less its margins. From (500, 600) that gives
// x = 520 and y = 600 - 240 = 360.
TEST(SidebarPlacement, PlacesThePanelBesideThePointerInsideTheVisibleFrame) {
    struct Case {
        const char* name;
        std::vector<PlacementScreen> screens;
        ScreenPoint pointer;
        bool focus;
        ScreenRect expected;
    };
    // 500 points less both margins leave 476, so the short screen cuts the panel alike with and
    // without focus; 1000 points hold even the 620.
    const std::vector<PlacementScreen> shortScreen{{{0, 0, 1000, 500}, {0, 0, 1000, 500}}};
    const std::vector<PlacementScreen> tallScreen{{{0, 0, 1000, 1000}, {0, 0, 1000, 1000}}};
    // The right side is kept up to the last point that fits: from 1488 the panel ends at 1488 + 20
    // + 400 = 1908, which is 1920 - 12. From 1600 it would end at 2020, so it flips to 1600 - 20 -
    // 400 = 1180.
    const std::vector<Case> cases{
        {"right of the pointer, centred", twoScreens, {500, 600}, false, {520, 360, 400, 480}},
        {"second screen", twoScreens, {2500, 500}, false, {2520, 260, 400, 480}},
        {"near the right edge: to the left", twoScreens, {1600, 500}, false, {1180, 260, 400, 480}},
        {"just fits on the right", twoScreens, {1488, 500}, false, {1508, 260, 400, 480}},
        {"near the top", twoScreens, {500, 1070}, true, {520, 1080 - 620 - 12, 400, 620}},
        {"near the bottom: above the panel", twoScreens, {500, 45}, false, {520, 52, 400, 480}},
        {"500 high with focus", shortScreen, {100, 250}, true, {120, 12, 400, 476}},
        {"500 high without focus", shortScreen, {100, 250}, false, {120, 12, 400, 476}},
        {"1000 high with focus", tallScreen, {100, 500}, true, {120, 190, 400, 620}},
        {"1000 high without focus", tallScreen, {100, 500}, false, {120, 260, 400, 480}},
        {"pointer on no screen: the primary", twoScreens, {-50, 500}, false, {12, 260, 400, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 0 picks the primary screen, which serves when the pointer is on none: from -50 the
        // panel would start at -30, and is raised to the margin at 12.
        const auto frame = sidebarPanelFrame(c.screens, 0, c.pointer, c.focus);
        ASSERT_TRUE(frame.has_value());
        EXPECT_DOUBLE_EQ(frame->x, c.expected.x);
        EXPECT_DOUBLE_EQ(frame->y, c.expected.y);
        EXPECT_DOUBLE_EQ(frame->width, c.expected.width);
        EXPECT_DOUBLE_EQ(frame->height, c.expected.height);
    }
}

// Width gives way to the margins, 300 - 24 = 276. The height itself is not asserted, just that the
// upper edge stays at 288.
TEST(SidebarPlacement, TooSmallAFrameKeepsTheRightAndTopMargins) {
    const std::vector<PlacementScreen> tiny{{{0, 0, 300, 300}, {0, 0, 300, 300}}};
    const auto frame = sidebarPanelFrame(tiny, 0, {150, 150}, false);
    ASSERT_TRUE(frame.has_value());
    EXPECT_DOUBLE_EQ(frame->width, 276);
    EXPECT_DOUBLE_EQ(frame->x + frame->width, 300 - 12);
    EXPECT_DOUBLE_EQ(frame->y + frame->height, 300 - 12);
    EXPECT_EQ(sidebarPanelFrame({}, 0, {0, 0}, false), std::nullopt);
}

}  // namespace

namespace {

// A window opened from the sidebar is kept clear of it: beside it where a
// band holds the window (shrunk no lower than its minimum), else beside the
// panel once the panel has stepped to the screen's edge.
TEST(WindowPlacement, AWindowOpenedBesideTheSidebarIsNotCoveredByIt) {
    using glimmerpad::placeClearOfPanel;
    const QRect screen(0, 0, 1920, 1040);
    const QSize library(880, 600);
    struct Case {
        const char* name;
        QRect available;
        QRect panel;
        QRect window;
        QSize minimum;
        QRect expected;
        std::optional<QRect> stepped;
    };
    // A band is the room beside the panel less a margin at each end. With the panel at 1000 the
    // left band is 976 wide against 496, and the window shrinks from 1120 to that, above its
    // minimum of 880. On the 1366-wide screen the bands are 376 and 542, so the panel steps to 12
    // and frees 930, from 424 to 1353. At 1024 the step would free just 588, so nothing moves.
    const std::vector<Case> cases{
        {"clear already: unchanged", screen, {1500, 300, 400, 480}, {100, 140, 1120, 760}, library,
         {100, 140, 1120, 760}, std::nullopt},
        {"panel in the middle: the wider band on the left, shrunk", screen, {1000, 300, 400, 480},
         {400, 140, 1120, 760}, library, {12, 140, 976, 760}, std::nullopt},
        {"panel on the left: the band on the right, whole", screen, {100, 300, 400, 480}, {400, 140, 1120, 760},
         library, {(512 + 1907 - 1120 + 1) / 2, 140, 1120, 760}, std::nullopt},
        {"taller than the screen: as high as it", QRect(0, 0, 1920, 700), {100, 100, 400, 480},
         {400, 0, 1120, 760}, library, {(512 + 1907 - 1120 + 1) / 2, 0, 1120, 700}, std::nullopt},
        {"no band holds it: the panel steps to the nearer edge", QRect(0, 0, 1366, 768), {400, 100, 400, 480},
         {243, 4, 880, 600}, library, {424 + (1353 - 424 + 1 - 880) / 2, 4, 880, 600},
         QRect(12, 100, 400, 480)},
        {"nowhere: unchanged", QRect(0, 0, 1024, 768), {300, 100, 400, 480}, {72, 84, 880, 600}, library,
         {72, 84, 880, 600}, std::nullopt},
        {"a fixed settings window", screen, {700, 300, 400, 480}, {660, 300, 600, 500}, QSize(600, 500),
         {1112 + (1907 - 1112 + 1 - 600) / 2, 300, 600, 500}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glimmerpad::ClearPlacement placed = placeClearOfPanel(c.available, c.panel, c.window, c.minimum);
        EXPECT_EQ(placed.window, c.expected);
        EXPECT_EQ(placed.panel, c.stepped);
        // Overlap is tolerated just where the window is expected unmoved, as on the 1024-wide
        // screen; a stepped panel is tested at its new place.
        EXPECT_FALSE(placed.window.intersects(placed.panel.value_or(c.panel)) && c.expected != c.window);
    }
}

// The sidebar shown again (after a cancelled capture, after the repair
// window) goes beside the windows the person has open rather than over them,
// and never over a pinned image where the screen has room for it elsewhere.
TEST(WindowPlacement, TheSidebarComesBackBesideTheOpenWindows) {
    using glimmerpad::placePanelClearOfWindows;
    const QRect screen(0, 0, 1920, 1040);
    // It leaves 636 on either side, so the two bands tie, and the cases expect the left one.
    const QRect settings(660, 210, 600, 620);  // centred
    const QRect library(100, 100, 1120, 760);
    struct Case {
        const char* name;
        QRect available;
        QRect panel;
        // The order counts: the settings, listed first, are the active window whose side is taken
        // when no place is clear of all.
        std::vector<QRect> windows;
        std::vector<QRect> pins;
        QRect expected;
    };
    // The library covers the band left of the settings, so the panel goes right of the library, to
    // 1390. With no band to use, the obstacles' edges give the place: 300 + 300 + 12 = 612 across
    // and 50 + 300 + 12 = 362 down. A pin outranks a window: 1240 - 400 - 12 = 828 lies over the
    // library but clear of the pin.
    const std::vector<Case> cases{
        {"no window", screen, {700, 300, 360, 480}, {}, {}, {700, 300, 360, 480}},
        {"clear of the window: where it was", screen, {1500, 300, 360, 480}, {settings}, {}, {1500, 300, 360, 480}},
        {"over the settings: beside them, in the wider band", screen, {900, 300, 360, 480}, {settings}, {},
         {12 + (647 - 12 + 1 - 360) / 2, 300, 360, 480}},
        {"beside the library where beside the settings would cover it", screen, {900, 300, 360, 480},
         {settings, library}, {}, {1233 + (1907 - 1233 + 1 - 360) / 2, 300, 360, 480}},
        {"beside the active window when nothing is clear of both", screen, {900, 300, 360, 480},
         {settings, QRect(0, 0, 1920, 200), QRect(1200, 0, 720, 1040), QRect(0, 0, 700, 1040)}, {},
         {12 + (647 - 12 + 1 - 360) / 2, 300, 360, 480}},
        {"a window filling the screen: where it was", screen, {900, 300, 360, 480}, {screen}, {},
         {900, 300, 360, 480}},
        {"no band beside either: the nearest place clear of both", screen, {500, 100, 400, 400},
         {QRect(100, 50, 1700, 300)}, {QRect(300, 400, 300, 100)}, {612, 362, 400, 400}},
        {"a pin where the panel stood, the library beside it: over the library, not the pin", screen,
         {1020, 300, 400, 480}, {library}, {QRect(1240, 300, 400, 480)}, {828, 300, 400, 480}},
        {"a pin alone: beside it", screen, {1240, 300, 400, 480}, {}, {QRect(1200, 250, 500, 400)},
         {12 + (1187 - 12 + 1 - 400) / 2, 300, 400, 480}},
        {"a pin over nearly all the screen: where it was", screen, {620, 300, 400, 480}, {},
         {QRect(300, 100, 1300, 800)}, {620, 300, 400, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = placePanelClearOfWindows(c.available, c.panel, c.windows, c.pins);
        EXPECT_EQ(placed, c.expected);
        EXPECT_TRUE(c.available.contains(placed));
    }
}

}  // namespace
