#pragma once

#include <QRect>

#include <functional>

class QColor;
class QImage;
class QPainter;

namespace glimmerpad::banded {

// Fills and image draws over many rows, made a band of rows at a time: the
// raster painter hands a blend of a hundred rows or more to Qt's shared pool
// and waits for it, and on a busy machine those threads wait for a processor
// while the GUI thread waits for them. The pixels are the same.
constexpr int kRows = 64;

void fillRect(QPainter& painter, const QRect& rect, const QColor& color);
void drawImage(QPainter& painter, const QRectF& target, const QImage& image);

// Rows of a band for drawing whose every row may hold many spans of
// partial coverage (the antialiased corners of a rounded frame): few enough
// that a band never reaches the count of spans the painter splits.
constexpr int kShapeRows = 8;

// Runs `draw` once per band of kShapeRows rows of `rect`, the painter clipped
// to the band each time: what it draws over the whole rectangle lands a
// band at a time, with the same pixels.
void paintInBands(QPainter& painter, const QRect& rect, const std::function<void()>& draw);

}  // namespace glimmerpad::banded
