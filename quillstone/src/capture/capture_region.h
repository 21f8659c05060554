#pragma once

#include "capture/screen_geometry.h"

#include <cstdint>

namespace quillstone {

// A rectangle on one display as it was when the region was chosen: `rect` is in
// the display's own points with the origin at its top-left corner and y growing
// downwards; `displaySize` and `scale` (pixels per point) are the display's.
struct CaptureRegion {
    std::uint32_t displayID = 0;
    ScreenRect rect;
    ScreenSize displaySize;
    double scale = 1;

    // Pixel size of the region: each side times the scale, rounded halves away from zero.
    std::int64_t pixelWidth() const { return pixelLength(rect.width, scale); }
    std::int64_t pixelHeight() const { return pixelLength(rect.height, scale); }

    friend bool operator==(const CaptureRegion&, const CaptureRegion&) = default;
};

}  // namespace quillstone
