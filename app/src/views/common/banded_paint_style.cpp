#include "views/common/banded_paint_style.h"

#include <QApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <functional>

namespace glimmerpad {

namespace {

// Draws `rect` of what `draw` paints one tile of kTile x kTile at a time,
// each into an image of the tile's size (whose bounds no clip of the style's
// can widen), and copies each tile onto `painter`. A tile holds fewer rows,
// and a line across it fewer pixels, than the painter splits over threads.
void paintInTiles(QPainter* painter, const QRect& rect, const std::function<void(QPainter*)>& draw)
{
    // The pixels the painter fills: a widget's painting may be redirected to
    // an image of another pixel ratio than the widget's (a grab, a render).
    const QPaintDevice* device = painter->paintEngine() && painter->paintEngine()->paintDevice()
                                     ? painter->paintEngine()->paintDevice()
                                     : painter->device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    constexpr int kTile = BandedPaintStyle::kTile;
    for (int top = rect.top(); top <= rect.bottom(); top += kTile) {
        for (int left = rect.left(); left <= rect.right(); left += kTile) {
            const QRect tile(left, top, std::min(kTile, rect.right() + 1 - left), std::min(kTile, rect.bottom() + 1 - top));
            QImage image((QSizeF(tile.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            {
                QPainter drawn(&image);
                drawn.setFont(painter->font());
                drawn.setLayoutDirection(painter->layoutDirection());
                drawn.translate(-tile.topLeft());
                draw(&drawn);
            }
            painter->drawImage(tile.topLeft(), image);
        }
    }
}

bool large(const QStyleOption* option)
{
    return option && (option->rect.height() > BandedPaintStyle::kTile || option->rect.width() > BandedPaintStyle::kTile);
}

}  // namespace

BandedPaintStyle::BandedPaintStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void BandedPaintStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const
{
    if (control != CC_ScrollBar || !large(option)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    paintInTiles(painter, option->rect,
                 [&](QPainter* bands) { QProxyStyle::drawComplexControl(control, option, bands, widget); });
}

void BandedPaintStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    if (element != CE_ToolBar || !large(option)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    paintInTiles(painter, option->rect,
                 [&](QPainter* bands) { QProxyStyle::drawControl(element, option, bands, widget); });
}

}  // namespace glimmerpad
