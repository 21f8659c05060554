/*
 * Lays out one text in at most maxLines_ lines, paints them and reports the matching height to
 * Qt's layouts. Painting and height both go through layoutLines, which wraps the text afresh on
 * each call, so for the same width and font they agree on the number of lines.
 */
#include "views/common/limited_label.h"

#include "views/common/bounded_text_layout.h"

#include <QPainter>

namespace glimmerpad {

LimitedLabel::LimitedLabel(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(maxLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LimitedLabel::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    setAccessibleName(text);
    // Another text may need another number of lines, so the layout has to ask for the height
    // again; a repaint alone would keep the old one.
    updateGeometry();
    update();
}

void LimitedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QStringList LimitedLabel::layoutLines(int width) const {
    if (text_.isEmpty() || width <= 0) return {};
    return BoundedTextLayout(text_, font(), width, maxLines_).lines();
}

QStringList LimitedLabel::visibleLines() const { return layoutLines(width()); }

int LimitedLabel::heightForWidth(int width) const {
    // Three lines at a spacing of 16 give 48.
    return int(layoutLines(width).size()) * fontMetrics().lineSpacing();
}

QSize LimitedLabel::sizeHint() const {
    // Only the start of a long text can show; measuring all of it would cost
    // its whole length.
    const int width = std::min(fontMetrics().horizontalAdvance(BoundedTextLayout::visiblePrefix(text_, 400, 1)) + 1, 400);
    return {width, heightForWidth(width)};
}

QSize LimitedLabel::minimumSizeHint() const { return {40, text_.isEmpty() ? 0 : fontMetrics().lineSpacing()}; }

void LimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    // drawText takes the baseline, so the first line starts one ascent down.
    int y = fontMetrics().ascent();
    for (const QString& line : visibleLines()) {
        painter.drawText(0, y, line);
        y += fontMetrics().lineSpacing();
    }
}

}  // namespace glimmerpad
