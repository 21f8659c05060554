#pragma once

#include <QFont>

class QWidget;

namespace glimmerpad {

// The base font at a pixel size (points are pixels) and weight.
QFont sidebarFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal);
// Draws the widget's text in the window-text colour at `opacity`.
void setTextOpacity(QWidget* widget, double opacity);

}  // namespace glimmerpad
