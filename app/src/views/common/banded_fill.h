#pragma once

#include <QRect>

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

}  // namespace glimmerpad::banded
