#pragma once

#include <algorithm>

namespace quillstone {

// A point in pixels of the original image: origin top-left, y downwards.
struct AnnotationPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const AnnotationPoint&, const AnnotationPoint&) = default;
};

// A rectangle as stored: origin and size, either of which may be negative.
// Exact equality (unlike QRectF, which compares fuzzily).
struct AnnotationRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const AnnotationRect&, const AnnotationRect&) = default;

    // The same box with a non-negative size: a negative side extends the
    // other way from the origin.
    AnnotationRect standardized() const {
        AnnotationRect r = *this;
        if (r.width < 0) { r.x += r.width; r.width = -r.width; }
        if (r.height < 0) { r.y += r.height; r.height = -r.height; }
        return r;
    }
    double minX() const { return std::min(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxX() const { return std::max(x, x + width); }
    double maxY() const { return std::max(y, y + height); }
};

// A whole-pixel rectangle (left, top, width, height).
struct PixelRect {
    long long x = 0;
    long long y = 0;
    long long width = 0;
    long long height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace quillstone
