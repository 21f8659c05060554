#pragma once

#include <cmath>
#include <cstdint>

namespace quillstone {

// Plain screen geometry in points. Which corner is the origin depends on the
// space a value belongs to; the types themselves do not care. Equality is exact
// (no fuzzy comparison): a rectangle moved by any amount is another rectangle.

struct ScreenPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return width < 0 ? x + width : x; }
    double minY() const { return height < 0 ? y + height : y; }
    double maxX() const { return width < 0 ? x : x + width; }
    double maxY() const { return height < 0 ? y : y + height; }
    double absWidth() const { return std::fabs(width); }
    double absHeight() const { return std::fabs(height); }
    ScreenSize size() const { return {width, height}; }
    bool isEmpty() const { return width == 0 || height == 0; }

    // Minimum edges belong to the rectangle, maximum edges do not.
    bool contains(ScreenPoint p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // True when `inner` lies entirely inside this rectangle (shared edges allowed).
    bool contains(const ScreenRect& inner) const {
        return !isEmpty() && !inner.isEmpty() && inner.minX() >= minX() && inner.maxX() <= maxX() &&
               inner.minY() >= minY() && inner.maxY() <= maxY();
    }

    // Rectangles are equal when their standardised forms are equal.
    friend bool operator==(const ScreenRect& a, const ScreenRect& b) {
        return a.minX() == b.minX() && a.minY() == b.minY() && a.absWidth() == b.absWidth() &&
               a.absHeight() == b.absHeight();
    }
};

// Rounds to the nearest whole number, halves away from zero.
inline std::int64_t roundHalfAway(double value) { return std::llround(value); }

// A length in points as whole pixels at the given backing scale.
inline std::int64_t pixelLength(double points, double scale) { return roundHalfAway(points * scale); }

}  // namespace quillstone
