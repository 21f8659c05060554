#pragma once

namespace quillstone {

// An opaque sRGB colour; each component from 0 to 1.
struct AnnotationColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const AnnotationColor&, const AnnotationColor&) = default;

    // The default colour of new marks, and a preset.
    static constexpr AnnotationColor accent() { return {0.94, 0.2, 0.15}; }
    static constexpr AnnotationColor yellow() { return {1.0, 0.84, 0.1}; }
};

}  // namespace quillstone
