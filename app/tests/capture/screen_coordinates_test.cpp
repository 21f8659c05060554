#include "capture/region_selection_state.h"
#include "capture/screen_coordinates.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using quillstone::ScreenPoint;
using quillstone::ScreenRect;

// Qt lays screens out top-left; the capture geometry counts from the primary
// display, bottom-left for display frames and overlay views, top-left for windows.
TEST(ScreenCoordinates, ConvertsBetweenQtAndTheCaptureSpaces) {
    struct Layout {
        const char* name;
        QRectF primary;  // Qt geometry of the primary screen
        QRectF other;    // Qt geometry of a second screen
        ScreenRect otherFrame;
    };
    const std::vector<Layout> layouts = {
        {"primary at the origin, second to the right and higher", {0, 0, 1440, 900}, {1440, -180, 1920, 1080},
         {1440, 0, 1920, 1080}},
        {"primary not at the origin, second to the left", {1920, 200, 1440, 900}, {0, 0, 1920, 1080},
         {-1920, 20, 1920, 1080}},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const ScreenCoordinates coordinates(l.primary);
        EXPECT_EQ(coordinates.primaryHeight(), 900);
        EXPECT_EQ(coordinates.displayFrame(l.primary), (ScreenRect{0, 0, 1440, 900}));
        EXPECT_EQ(coordinates.displayFrame(l.other), l.otherFrame);
        EXPECT_EQ(coordinates.qtRectFromDisplayFrame(l.otherFrame), l.other);
        EXPECT_EQ(coordinates.display(5, l.other, 1.5), (CaptureDisplayGeometry{5, l.otherFrame, 1.5}));

        // The primary's bottom-left corner is the origin of the global points.
        EXPECT_EQ(coordinates.globalPoint(l.primary.bottomLeft()), (ScreenPoint{0, 0}));
        const QPointF somewhere = l.other.center() + QPointF(0.25, -3.5);
        EXPECT_EQ(coordinates.qtPoint(coordinates.globalPoint(somewhere)), somewhere);

        // A window on the second screen lands in that screen's overlay view where
        // the overlay widget (covering the screen, top-left origin) shows it.
        const QRectF windowQt(l.other.left() + 60, l.other.top() + 80, 400, 300);
        const CaptureWindowChoice window{1, 2, "창", coordinates.windowFrame(windowQt)};
        EXPECT_EQ(window.frame,
                  (ScreenRect{windowQt.left() - l.primary.left(), windowQt.top() - l.primary.top(), 400, 300}));
        EXPECT_EQ(coordinates.qtRectFromWindowFrame(window.frame), windowQt);
        const CaptureDisplayGeometry display = coordinates.display(5, l.other, 1);
        const ScreenRect local = window.localFrame(display, coordinates.primaryHeight());
        EXPECT_EQ(ScreenCoordinates::widgetRect(local, l.other.height()), QRectF(60, 80, 400, 300));
        EXPECT_EQ(ScreenCoordinates::viewPoint(QPointF(60, 80), l.other.height()), (ScreenPoint{60, 1000}));
        EXPECT_EQ(ScreenCoordinates::widgetPoint({60, 1000}, l.other.height()), QPointF(60, 80));
    }
}

// What a region overlay selects becomes the capture rectangle the same widget showed.
TEST(ScreenCoordinates, OverlaySelectionMatchesTheWidgetRectangle) {
    const double height = 900;
    RegionSelectionState state({1440, height}, 2);
    const QPointF pressed(100, 200);
    const QPointF released(300.5, 250);
    state.drag(ScreenCoordinates::viewPoint(pressed, height), ScreenCoordinates::viewPoint(released, height));
    const QRectF shown = ScreenCoordinates::widgetRect(*state.rect(), height);
    EXPECT_EQ(shown, QRectF(pressed, released));
    const ScreenRect capture = *state.captureRect();
    EXPECT_EQ(QRectF(capture.x, capture.y, capture.width, capture.height), shown);
}
