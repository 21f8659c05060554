/*
 * Draws a flat, rounded push button by hand in palette colours. The size hint and the painting
 * both measure the label as text plus an optional icon and a 6 pixel gap, so those two sums must
 * stay equal.
 */
#include "views/sidebar/sidebar_primary_button.h"

#include <QPainter>
#include <QPainterPath>

namespace glimmerpad {

SidebarPrimaryButton::SidebarPrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    QFont semibold = font();
    semibold.setPixelSize(13);
    semibold.setWeight(QFont::DemiBold);
    setFont(semibold);
    setCursor(Qt::PointingHandCursor);
}

double SidebarPrimaryButton::fillOpacity() const
{
    if (!isEnabled())
        return 0.3;
    return isDown() ? 0.75 : 1.0;
}

QSize SidebarPrimaryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    if (!icon().isNull())
        width += iconSize().width() + 6;
    // No padding is added, and the taller of text and icon sets the height.
    return {width, std::max(metrics.height(), icon().isNull() ? 0 : iconSize().height())};
}

QSize SidebarPrimaryButton::minimumSizeHint() const { return sizeHint(); }

void SidebarPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(fillOpacity());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 11, 11);
    painter.fillPath(shape, fill);

    const QColor textColor = palette().color(QPalette::Window);
    painter.setPen(textColor);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const bool hasIcon = !icon().isNull();
    const int total = textWidth + (hasIcon ? iconSize().width() + 6 : 0);
    // Centres icon and text as one block: at width 200 with a 16 pixel icon and 60 pixel text,
    // total is 82, the icon starts at 59 and the text at 81.
    int x = (width() - total) / 2;
    if (hasIcon) {
        const QRect iconRect(x, (height() - iconSize().height()) / 2, iconSize().width(), iconSize().height());
        icon().paint(&painter, iconRect);
        x += iconSize().width() + 6;
    }
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight), 2);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // Insetting by 1 keeps the 2 pixel pen inside the widget; its outer edge then has radius
        // 11, like the fill.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
}

}  // namespace glimmerpad
