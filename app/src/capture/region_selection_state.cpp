/*
 * Holds one selection in view points and converts it to whole pixels or to a top-left origin on
 * request. drag replaces the selection from two snapped corners, nudge changes it in pixel steps,
 * and the readers return nothing while there is none. crop stands apart: it uses no selection
 * state and cuts an image by a finished region.
 */
#include "capture/region_selection_state.h"

#include "capture/capture_service_error.h"

#include <algorithm>
#include <cmath>

namespace glimmerpad {

using quillstone::CaptureServiceError;
using quillstone::roundHalfAway;
using quillstone::ScreenPoint;
using quillstone::ScreenRect;
using quillstone::ScreenSize;

namespace {

double roundToWhole(double value) { return double(roundHalfAway(value)); }

// Raises a negative value to 0, then lowers a value above `upper` to it.
double clampTo(double value, double upper) { return std::min(std::max(value, 0.0), upper); }

[[noreturn]] void unavailable() { throw CaptureServiceError(CaptureServiceError::Code::unavailable); }

}  // namespace

// A scale of at least 1 keeps the divisions in point and nudge away from zero.
RegionSelectionState::RegionSelectionState(ScreenSize size, double scale) : size_(size), scale_(std::max(scale, 1.0)) {}

std::optional<QSize> RegionSelectionState::pixelSize() const {
    if (!rect_) return std::nullopt;
    return QSize(int(roundHalfAway(rect_->width * scale_)), int(roundHalfAway(rect_->height * scale_)));
}

std::optional<ScreenRect> RegionSelectionState::captureRect() const {
    if (!rect_) return std::nullopt;
    // The top edge becomes the origin: on a display 1000 high, y 100 with height 300 gives 1000 -
    // 400 = 600.
    return ScreenRect{rect_->minX(), size_.height - rect_->maxY(), rect_->width, rect_->height};
}

ScreenPoint RegionSelectionState::point(ScreenPoint p) const {
    // At scale 2, 10.3 becomes 20.6 pixels, rounds to 21 and returns as 10.5. Clamping comes last,
    // so rounding cannot leave the point outside the display.
    const double x = roundToWhole(p.x * scale_) / scale_;
    const double y = roundToWhole(p.y * scale_) / scale_;
    return {clampTo(x, size_.width), clampTo(y, size_.height)};
}

void RegionSelectionState::drag(ScreenPoint from, ScreenPoint to) {
    const ScreenPoint a = point(from);
    const ScreenPoint b = point(to);
    const ScreenRect candidate{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
    // A click without movement has zero size and so clears the selection.
    if (scale_ * candidate.width >= 1 && scale_ * candidate.height >= 1) {
        rect_ = candidate;
    } else {
        rect_.reset();
    }
}

void RegionSelectionState::nudge(int x, int y, bool resize) {
    ScreenRect r;
    if (rect_) {
        r = *rect_;
    } else {
        // At scale 2 the box is 64 points wide, or less on a smaller display. Its origin is
        // snapped because centring can land between pixels, and the requested step is then applied
        // to it at once.
        const double side = 128 / scale_;
        const double width = std::min(side, size_.width);
        const double height = std::min(side, size_.height);
        const ScreenPoint origin = point({(size_.width - width) * 0.5, (size_.height - height) * 0.5});
        r = {origin.x, origin.y, width, height};
    }
    const double dx = x / scale_;
    const double dy = y / scale_;
    const double onePixel = 1 / scale_;
    if (resize) {
        // The bottom-left corner stays put. At scale 2, a width of 1 changed by -5 pixels would be
        // -1.5 and is held at 0.5, one pixel.
        r.width = std::min(std::max(onePixel, r.width + dx), size_.width - r.minX());
        r.height = std::min(std::max(onePixel, r.height + dy), size_.height - r.minY());
    } else {
        // The size is kept; the move stops at the display's edges.
        r.x = std::min(std::max(0.0, r.minX() + dx), size_.width - r.width);
        r.y = std::min(std::max(0.0, r.minY() + dy), size_.height - r.height);
    }
    rect_ = r;
}

QImage RegionSelectionState::crop(const QImage& image, const quillstone::CaptureRegion& region) {
    const double s = region.scale;
    // Written as a negation so that NaN is refused too.
    if (!(s > 0)) unavailable();
    if (image.width() != roundHalfAway(s * region.displaySize.width) ||
        image.height() != roundHalfAway(s * region.displaySize.height)) {
        unavailable();
    }
    const std::int64_t x = roundHalfAway(s * region.rect.minX());
    const std::int64_t y = roundHalfAway(s * region.rect.minY());
    const std::int64_t width = roundHalfAway(s * region.rect.width);
    const std::int64_t height = roundHalfAway(s * region.rect.height);
    // QImage::copy fills pixels outside the image instead of failing, so the bounds must be
    // checked first.
    if (width < 1 || height < 1 || x < 0 || y < 0 || x + width > image.width() || y + height > image.height()) {
        unavailable();
    }
    QImage cropped = image.copy(int(x), int(y), int(width), int(height));
    if (cropped.isNull()) unavailable();
    return cropped;
}

}  // namespace glimmerpad
