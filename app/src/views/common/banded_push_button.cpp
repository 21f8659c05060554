/*
 * Repeats the style's whole push button drawing for each clipped band, reusing one option filled
 * in before the first pass.
 */
#include "views/common/banded_push_button.h"

#include "views/common/banded_fill.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace glimmerpad {

void BandedPushButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    banded::paintInBands(painter, rect(), [&] { painter.drawControl(QStyle::CE_PushButton, option); });
}

}  // namespace glimmerpad
