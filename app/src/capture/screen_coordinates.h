#pragma once

#include "capture/screen_geometry.h"
#include "capture/unified_capture_selection.h"

#include <QPointF>
#include <QRectF>
#include <cstdint>

namespace glimmerpad {

// Converts at the Qt boundary between Qt's global coordinates (device-
// independent pixels, origin at the top-left of the virtual desktop, y
// downwards) and the capture geometry's own spaces, which count points from
// the primary display (the first of QGuiApplication::screens()):
//  - the global bottom-left space of display frames (origin at the primary
//    display's bottom-left corner, y upwards);
//  - the global top-left space of window frames (origin at the primary
//    display's top-left corner, y downwards);
//  - a display's overlay view (origin at that display's bottom-left corner,
//    y upwards), whose widget has its origin at the top-left.
// Device-independent pixels are the points; QScreen::devicePixelRatio is the
// backing scale.
class ScreenCoordinates {
public:
    // `primaryGeometry` is QScreen::geometry() of the primary display.
    explicit ScreenCoordinates(const QRectF& primaryGeometry) : primary_(primaryGeometry) {}

    // Height of the primary display's frame.
    double primaryHeight() const { return primary_.height(); }

    quillstone::ScreenPoint globalPoint(const QPointF& qt) const;
    QPointF qtPoint(const quillstone::ScreenPoint& global) const;

    // A display frame (bottom-left space) from a screen's Qt geometry and back.
    quillstone::ScreenRect displayFrame(const QRectF& qt) const;
    QRectF qtRectFromDisplayFrame(const quillstone::ScreenRect& frame) const;

    // The description of one display.
    CaptureDisplayGeometry display(std::uint32_t id, const QRectF& screenGeometry, double devicePixelRatio) const;

    // A window frame (top-left space) from a window's Qt global geometry and back.
    quillstone::ScreenRect windowFrame(const QRectF& qt) const;
    QRectF qtRectFromWindowFrame(const quillstone::ScreenRect& frame) const;

    // Between a point of an overlay widget covering one display (top-left
    // origin) and the overlay's view coordinates (bottom-left origin).
    static quillstone::ScreenPoint viewPoint(const QPointF& widget, double viewHeight);
    static QPointF widgetPoint(const quillstone::ScreenPoint& view, double viewHeight);
    static QRectF widgetRect(const quillstone::ScreenRect& view, double viewHeight);

private:
    QRectF primary_;
};

}  // namespace glimmerpad
