#pragma once

#include "annotation/annotation_geometry.h"

#include <QImage>

namespace quillstone {

// The privacy effects, computed on pixel buffers from the unmarked original so
// that marks drawn earlier never leak into them. Every image here is
// Format_ARGB32_Premultiplied and opaque.
namespace privacy_effects {

// Blur and pixelation strength for a line width: max(3 × lineWidth, 10).
double strength(double lineWidth);

// The box grown outwards to whole pixels and clipped to an image of the given size.
PixelRect integralBox(const AnnotationRect& box, long long width, long long height);

// A Gaussian blur (three running-sum box blurs, so the cost per pixel does not
// depend on the radius) of `original` with standard deviation `radius`, for the
// pixels of `area` only. Pixels beyond the image edges repeat the edge pixels.
QImage blurred(const QImage& original, const PixelRect& area, double radius);

// A pixelation of `original` for the pixels of `area`: cells of `cellSize`
// pixels on a grid centred on (150, 150) counted from the bottom-left corner,
// each filled with the mean of the original pixels in that cell.
QImage pixelated(const QImage& original, const PixelRect& area, double cellSize);

// Puts `patch` (the pixels of `area`) into `canvas` where it lies inside
// `box`: whole pixels are replaced, pixels the box only partly covers are
// blended by the covered fraction.
void composite(QImage& canvas, const QImage& patch, const PixelRect& area, const AnnotationRect& box);

// Sets every pixel of `area` to exactly opaque black.
void redact(QImage& canvas, const PixelRect& area);

}  // namespace privacy_effects
}  // namespace quillstone
