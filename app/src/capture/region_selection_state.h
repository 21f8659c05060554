#pragma once

#include "capture/capture_region.h"
#include "capture/screen_geometry.h"

#include <QImage>
#include <QSize>
#include <optional>

namespace glimmerpad {

// The rectangle being drawn on one display's region overlay, kept on the
// display's pixel grid so that what is framed is exactly the set of whole pixels
// that will be captured. Rectangles here are in the overlay's view coordinates:
// points, origin at the bottom-left corner, y growing upwards.
class RegionSelectionState {
public:
    // `scale` (pixels per point) is raised to 1 when smaller.
    RegionSelectionState(quillstone::ScreenSize size, double scale);

    quillstone::ScreenSize size() const { return size_; }
    double scale() const { return scale_; }
    const std::optional<quillstone::ScreenRect>& rect() const { return rect_; }

    // The selection in whole pixels, or none.
    std::optional<QSize> pixelSize() const;

    // The selection flipped to a top-left origin: the rect of a CaptureRegion.
    std::optional<quillstone::ScreenRect> captureRect() const;

    // A point moved to the nearest pixel corner and clamped onto the display.
    quillstone::ScreenPoint point(quillstone::ScreenPoint p) const;

    // Replaces the selection with the rectangle spanned by the two snapped
    // points, or clears it when that is less than one pixel wide or high.
    void drag(quillstone::ScreenPoint from, quillstone::ScreenPoint to);

    // Moves (or, with `resize`, grows or shrinks) the selection by whole pixels,
    // staying on the display; without a selection it starts from a 128-pixel
    // box in the middle of the display. Positive y is upwards.
    void nudge(int x, int y, bool resize);

    // The pixels of a full-display image under `region`; fails with
    // CaptureServiceError::unavailable when the image is not exactly the
    // display's pixel size or the region is empty or reaches outside it.
    static QImage crop(const QImage& image, const quillstone::CaptureRegion& region);

private:
    quillstone::ScreenSize size_;
    double scale_;
    std::optional<quillstone::ScreenRect> rect_;
};

}  // namespace glimmerpad
