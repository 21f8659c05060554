#include "views/common/limited_label.h"

#include <QPainter>
#include <QTextLayout>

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
    updateGeometry();
    update();
}

void LimitedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QStringList LimitedLabel::layoutLines(int width) const {
    QStringList lines;
    if (text_.isEmpty() || width <= 0) return lines;
    QString text = text_;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qsizetype end = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maxLines_) break;
        QString shown = text.mid(line.textStart(), line.textLength());
        if (shown.endsWith(QChar::LineSeparator)) shown.chop(1);
        lines << shown;
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (end < text.size() && !lines.isEmpty()) {
        // The last line takes the rest, cut with an ellipsis.
        QString rest = lines.last() + QStringLiteral(" ") + text.mid(end);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        lines.last() = fontMetrics().elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

QStringList LimitedLabel::visibleLines() const { return layoutLines(width()); }

int LimitedLabel::heightForWidth(int width) const {
    return int(layoutLines(width).size()) * fontMetrics().lineSpacing();
}

QSize LimitedLabel::sizeHint() const {
    const int width = std::min(fontMetrics().horizontalAdvance(text_) + 1, 400);
    return {width, heightForWidth(width)};
}

QSize LimitedLabel::minimumSizeHint() const { return {40, text_.isEmpty() ? 0 : fontMetrics().lineSpacing()}; }

void LimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    int y = fontMetrics().ascent();
    for (const QString& line : visibleLines()) {
        painter.drawText(0, y, line);
        y += fontMetrics().lineSpacing();
    }
}

}  // namespace glimmerpad
