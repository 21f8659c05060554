/*
 * Shortens plain text for display while bounding how much of it is examined. A prefix sized from
 * the width and line count feeds both the single-line elision and the constructor's wrapping,
 * whereas the excerpt counts line feeds and characters without measuring a font. The constructor
 * does all the layout once and stores finished strings, so drawing only places them.
 */
#include "views/common/bounded_text_layout.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace glimmerpad {

namespace {

QString ellipsis() { return QStringLiteral("…"); }

}  // namespace

QString BoundedTextLayout::visiblePrefix(const QString& text, int width, int lines)
{
    // Widening before multiplying keeps the product out of int range limits; 100 pixels and 3
    // lines allow 600 UTF-16 units.
    const qsizetype budget = qsizetype(std::max(width, 1)) * 2 * std::max(lines, 1);
    if (text.size() <= budget)
        return text;
    qsizetype end = budget;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

QString BoundedTextLayout::elidedLine(const QString& text, const QFontMetrics& metrics, int width)
{
    const QString shown = visiblePrefix(text, width, 1);
    const qsizetype lineEnd = shown.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0)
        return metrics.elidedText(shown.left(lineEnd), Qt::ElideRight, width);
    if (shown.size() == text.size())
        return metrics.elidedText(text, Qt::ElideRight, width);
    // The prefix alone might fit the width and would then show no sign of the cut, so the mark is
    // added before eliding.
    return metrics.elidedText(shown + ellipsis(), Qt::ElideRight, width);
}

QString BoundedTextLayout::excerpt(const QString& text, int maxLines, qsizetype maxCharacters)
{
    qsizetype end = std::min(text.size(), maxCharacters);
    qsizetype from = 0;
    for (int line = 0; line < maxLines; ++line) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), from);
        if (lineEnd < 0 || lineEnd >= end)
            break;
        // With maxLines 2, "a\nb\nc" ends at the second line feed, index 3, and gives "a\nb…".
        if (line == maxLines - 1)
            end = lineEnd;
        from = lineEnd + 1;
    }
    if (end == text.size())
        return text;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + ellipsis();
}

BoundedTextLayout::BoundedTextLayout(const QString& text, const QFont& font, int width, int maxLines, int maxHeight)
    : font_(font)
{
    const QFontMetrics metrics(font);
    lineSpacing_ = std::max(metrics.lineSpacing(), 1);
    int limit = maxLines > 0 ? maxLines : std::numeric_limits<int>::max();
    if (maxHeight > 0)
        limit = std::min(limit, maxHeight / lineSpacing_);
    // A height smaller than one line still shows one line.
    limit = std::max(limit, 1);
    if (text.isEmpty() || width <= 0)
        return;
    // One line more than is shown tells whether text is left over.
    QString shown = visiblePrefix(text, width, limit + 1);
    const bool cut = shown.size() < text.size();
    // QTextLayout breaks at a line separator, and the one-for-one swap leaves positions unchanged.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qsizetype end = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // This extra line is created only to prove that text remains; it is never stored.
        if (lines_.size() == limit) {
            truncated_ = true;
            break;
        }
        QString part = shown.mid(line.textStart(), line.textLength());
        // The separator counts towards the line's length but must not reach the drawn string.
        if (part.endsWith(QChar::LineSeparator))
            part.chop(1);
        lines_ << part;
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (end < shown.size() || cut)
        truncated_ = true;
    // Appending the mark first makes it appear even when the last line has room to spare.
    if (truncated_ && !lines_.isEmpty())
        lines_.last() = metrics.elidedText(lines_.last() + ellipsis(), Qt::ElideRight, width);
}

void BoundedTextLayout::draw(QPainter* painter, int left, int top) const
{
    painter->save();
    painter->setFont(font_);
    // drawText takes a baseline, so the ascent turns each line's top into one.
    const int ascent = QFontMetrics(font_).ascent();
    for (qsizetype i = 0; i < lines_.size(); ++i)
        painter->drawText(left, top + int(i) * lineSpacing_ + ascent, lines_.at(i));
    painter->restore();
}

}  // namespace glimmerpad
