#include "views/common/status_text.h"

#include "model/common/user_folders.h"
#include "views/common/plain_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace glimmerpad {

namespace {

// `text` wrapped at `width` into at most `maxLines` lines, the last ending in
// "…" when the text goes on. Text that fits is given whole for the label to
// wrap as it was laid out here, unless `split` asks for its lines.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines, bool split = false)
{
    const QFontMetrics metrics(font);
    if (maxLines <= 1)
        return {metrics.elidedText(text.simplified(), Qt::ElideRight, width)};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() <= maxLines; line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();
    if (lines.size() <= maxLines && !split)
        return {text};
    const int kept = std::min<int>(lines.size(), maxLines);
    QStringList shown;
    for (int i = 0; i < kept - 1; ++i)
        shown << text.mid(lines[i].textStart(), lines[i].textLength()).trimmed();
    const QString rest = text.mid(lines[kept - 1].textStart()).simplified();
    shown << metrics.elidedText(rest, Qt::ElideRight, width);
    return shown;
}

}  // namespace

QString fittedStatus(const QString& status, const QFont& font, int width, int maxLines)
{
    if (width <= 0 || status.isEmpty())
        return status;
    const QFontMetrics metrics(font);
    const QString label = savedAtLabel();
    const qsizetype at = status.lastIndexOf(label);
    if (at < 0)
        return wrappedLines(status, font, width, maxLines).join(QLatin1Char('\n'));

    // A little room to spare: a label must not wrap these lines again.
    const int room = width - metrics.averageCharWidth();
    const QString done = status.left(at).simplified();
    const QString place = status.mid(at + label.size());
    if (maxLines <= 1) {
        // One line: the place keeps at least half of it (all it needs when
        // shorter), what was done the rest.
        const QString gap = QStringLiteral(" ");
        const int doneWidth = done.isEmpty() ? 0 : metrics.horizontalAdvance(done + gap);
        const int placeWidth = metrics.horizontalAdvance(label + place);
        if (doneWidth + placeWidth <= room)
            return done.isEmpty() ? label + place : done + gap + label + place;
        const int placeRoom = std::max(room - doneWidth, std::min(placeWidth, room / 2));
        const QString shownPlace =
            label + metrics.elidedText(place, Qt::ElideMiddle, placeRoom - metrics.horizontalAdvance(label));
        if (done.isEmpty())
            return shownPlace;
        const int doneRoom = room - metrics.horizontalAdvance(shownPlace + gap);
        return metrics.elidedText(done, Qt::ElideRight, doneRoom) + gap + shownPlace;
    }
    QString shown = label + metrics.elidedText(place, Qt::ElideMiddle, room - metrics.horizontalAdvance(label));
    if (!done.isEmpty())
        shown.prepend(wrappedLines(done, font, room, maxLines - 1, true).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return shown;
}

FittedStatusLabel::FittedStatusLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(maxLines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(maxLines > 1);
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void FittedStatusLabel::setStatus(const QString& status)
{
    status_ = status;
    setLiteralToolTip(*this, status);
    fit();
}

void FittedStatusLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void FittedStatusLabel::fit()
{
    setText(fittedStatus(status_, font(), contentsRect().width(), maxLines_));
}

}  // namespace glimmerpad
