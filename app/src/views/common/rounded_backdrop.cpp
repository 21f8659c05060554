/*
 * Draws a widget's rounded background once into an image at device resolution, then copies just
 * the exposed rectangles from it. The image is reused until the look, pixel size or device pixel
 * ratio changes.
 */
#include "views/common/rounded_backdrop.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace glimmerpad {

namespace {

// Few enough rows that the painter fills them on the calling thread.
constexpr int kBandRows = 16;

}  // namespace

const QImage& RoundedBackdrop::drawn(const QWidget& widget, const Look& look)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    if (look_ == look && image_.size() == pixels && image_.devicePixelRatio() == ratio)
        return image_;
    look_ = look;
    image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::transparent);
    // Inset by half a unit so that the 1-wide border, centred on the path, stays inside the
    // widget: an edge at 0.5 covers 0 to 1.
    const QRectF area = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, look.radius, look.radius);
    QPen pen(look.border.value_or(Qt::transparent), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::Antialiasing);
    // In bands of a few rows, for the same reason as the copies.
    for (int top = 0; top < widget.height(); top += kBandRows) {
        // Each clip replaces the last, so bands never overlap and translucent colours are not
        // blended twice; a height of 40 takes bands at 0, 16 and 32.
        painter.setClipRect(QRect(0, top, widget.width(), kBandRows));
        painter.fillPath(shape, look.fill);
        if (look.tint)
            painter.fillPath(shape, *look.tint);
        if (look.border)
            painter.strokePath(shape, pen);
    }
    return image_;
}

void RoundedBackdrop::paint(QWidget& widget, const QRegion& exposed, const Look& look)
{
    const QImage& image = drawn(widget, look);
    const qreal ratio = image.devicePixelRatio();
    QPainter painter(&widget);
    for (const QRect& rect : exposed) {
        painter.setClipRect(rect);
        // The target is in logical units but the source in image pixels: at ratio 2, a 30x40
        // rectangle at (10, 20) reads 60x80 from (20, 40).
        painter.drawImage(rect, image, QRectF(QRectF(rect).topLeft() * ratio, QSizeF(rect.size()) * ratio));
    }
}

}  // namespace glimmerpad
