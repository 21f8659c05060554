/*
 * Derives sidebar fonts and text colours by changing a copy of the given font or the widget's
 * palette, so the base font and the other palette roles stay unchanged.
 */
#include "views/sidebar/sidebar_style.h"

#include <QPalette>
#include <QWidget>

namespace glimmerpad {

QFont sidebarFont(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void setTextOpacity(QWidget* widget, double opacity)
{
    QPalette palette = widget->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(opacity);
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

}  // namespace glimmerpad
