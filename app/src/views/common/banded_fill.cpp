/*
 * Splits one tall paint operation into horizontal strips, working from top to bottom. A plain fill
 * just uses smaller rectangles, while an image or a caller's own drawing is repeated whole under a
 * clip that moves down strip by strip.
 */
#include "views/common/banded_fill.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace glimmerpad::banded {

void fillRect(QPainter& painter, const QRect& rect, const QColor& color)
{
    // QRect::bottom() is the last row inside, hence the + 1: 150 rows from 0 make bands of 64, 64
    // and 22.
    for (int top = rect.top(); top <= rect.bottom(); top += kRows)
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(kRows, rect.bottom() + 1 - top)), color);
}

void drawImage(QPainter& painter, const QRectF& target, const QImage& image)
{
    // Rounding outward keeps partly covered edge pixels inside the bands.
    const int first = static_cast<int>(std::floor(target.top()));
    const int end = static_cast<int>(std::ceil(target.bottom()));
    const int left = static_cast<int>(std::floor(target.left()));
    const int width = static_cast<int>(std::ceil(target.right())) - left;
    for (int top = first; top < end; top += kRows) {
        painter.save();
        painter.setClipRect(QRect(left, top, width, std::min(kRows, end - top)), Qt::IntersectClip);
        // The full target each time keeps the scaling identical across bands.
        painter.drawImage(target, image);
        painter.restore();
    }
}

void paintInBands(QPainter& painter, const QRect& rect, const std::function<void()>& draw)
{
    for (int top = rect.top(); top <= rect.bottom(); top += kShapeRows) {
        painter.save();
        painter.setClipRect(QRect(rect.left(), top, rect.width(), std::min(kShapeRows, rect.bottom() + 1 - top)),
                            Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

}  // namespace glimmerpad::banded
