/*
 * Shifts coordinates by the primary display's left edge and, for spaces where y grows upwards,
 * subtracts y from its bottom edge. Flipping a rectangle turns its far vertical edge into the new
 * origin, so those conversions use the bottom or maxY rather than the top. The window conversions
 * only shift, and the view conversions flip within a given height without using the primary
 * display.
 */
#include "capture/screen_coordinates.h"

namespace glimmerpad {

using quillstone::ScreenPoint;
using quillstone::ScreenRect;

ScreenPoint ScreenCoordinates::globalPoint(const QPointF& qt) const {
    // With a primary display at (0, 0) sized 1920 x 1080, Qt point (100, 50) becomes (100, 1030).
    return {qt.x() - primary_.left(), primary_.top() + primary_.height() - qt.y()};
}

QPointF ScreenCoordinates::qtPoint(const ScreenPoint& global) const {
    return {global.x + primary_.left(), primary_.top() + primary_.height() - global.y};
}

ScreenRect ScreenCoordinates::displayFrame(const QRectF& qt) const {
    const QRectF r = qt.normalized();
    // With that same primary display, a 1280 x 720 screen at Qt (1920, 0) gets the origin (1920,
    // 360), since 1080 - 720 = 360.
    return {r.left() - primary_.left(), primary_.top() + primary_.height() - (r.top() + r.height()), r.width(),
            r.height()};
}

QRectF ScreenCoordinates::qtRectFromDisplayFrame(const ScreenRect& frame) const {
    return {frame.minX() + primary_.left(), primary_.top() + primary_.height() - frame.maxY(), frame.absWidth(),
            frame.absHeight()};
}

CaptureDisplayGeometry ScreenCoordinates::display(std::uint32_t id, const QRectF& screenGeometry,
                                                  double devicePixelRatio) const {
    return {id, displayFrame(screenGeometry), devicePixelRatio};
}

ScreenRect ScreenCoordinates::windowFrame(const QRectF& qt) const {
    const QRectF r = qt.normalized();
    return {r.left() - primary_.left(), r.top() - primary_.top(), r.width(), r.height()};
}

QRectF ScreenCoordinates::qtRectFromWindowFrame(const ScreenRect& frame) const {
    return {frame.minX() + primary_.left(), frame.minY() + primary_.top(), frame.absWidth(), frame.absHeight()};
}

ScreenPoint ScreenCoordinates::viewPoint(const QPointF& widget, double viewHeight) {
    return {widget.x(), viewHeight - widget.y()};
}

QPointF ScreenCoordinates::widgetPoint(const ScreenPoint& view, double viewHeight) {
    return {view.x, viewHeight - view.y};
}

QRectF ScreenCoordinates::widgetRect(const ScreenRect& view, double viewHeight) {
    return {view.minX(), viewHeight - view.maxY(), view.absWidth(), view.absHeight()};
}

}  // namespace glimmerpad
