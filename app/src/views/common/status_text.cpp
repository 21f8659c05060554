#include "views/common/status_text.h"

#include "model/common/user_folders.h"
#include "views/common/plain_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace glimmerpad {

namespace {

// `text` laid out at `width`: the start and length of each line.
QList<QTextLine> laidOut(QTextLayout& layout, int width, int atMost)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() <= atMost; line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();
    return lines;
}

// Whether `text` wraps into at most `maxLines` lines of `width`.
bool fits(const QString& text, const QFont& font, int width, int maxLines)
{
    QTextLayout layout(text, font);
    return laidOut(layout, width, maxLines).size() <= maxLines;
}

// `text` wrapped at `width` into its lines, trimmed.
QStringList splitLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    const QList<QTextLine> lines = laidOut(layout, width, int(text.size()) + 1);
    QStringList shown;
    for (const QTextLine& line : lines)
        shown << text.mid(line.textStart(), line.textLength()).trimmed();
    return shown;
}

// `text` wrapped at `width` into at most `maxLines` lines, the last ending in
// "…" when the text goes on. Text that fits is given whole for the label to
// wrap as it was laid out here.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    const QFontMetrics metrics(font);
    if (maxLines <= 1)
        return {metrics.elidedText(text.simplified(), Qt::ElideRight, width)};
    QTextLayout layout(text, font);
    const QList<QTextLine> lines = laidOut(layout, width, maxLines);
    if (lines.size() <= maxLines)
        return {text};
    QStringList shown;
    for (int i = 0; i < maxLines - 1; ++i)
        shown << text.mid(lines[i].textStart(), lines[i].textLength()).trimmed();
    const QString rest = text.mid(lines[maxLines - 1].textStart()).simplified();
    shown << metrics.elidedText(rest, Qt::ElideRight, width);
    return shown;
}

// The longest name placed in `text` in an isolate (U+2068 … U+2069): its
// start and length inside the isolate; none when there is none.
std::optional<std::pair<qsizetype, qsizetype>> longestIsolatedName(const QString& text)
{
    std::optional<std::pair<qsizetype, qsizetype>> longest;
    for (qsizetype open = text.indexOf(QChar(0x2068)); open >= 0; open = text.indexOf(QChar(0x2068), open + 1)) {
        const qsizetype close = text.indexOf(QChar(0x2069), open + 1);
        if (close < 0)
            break;
        if (!longest || close - open - 1 > longest->second)
            longest = std::pair{open + 1, close - open - 1};
    }
    return longest;
}

// `text` whose longest isolated name is cut to its first `kept` characters
// and "…" (never inside a surrogate pair).
QString withNameCut(const QString& text, std::pair<qsizetype, qsizetype> name, qsizetype kept)
{
    if (kept > 0 && text.at(name.first + kept - 1).isHighSurrogate())
        --kept;
    return text.left(name.first + kept) + QStringLiteral("…") + text.mid(name.first + name.second);
}

// A status that does not fit whole with the longest name it quotes (a
// title, in an isolate) cut as little as fits, the sentence around it whole;
// none when even the name's first character leaves it too long.
std::optional<QString> withNameShortened(const QString& status, const QFont& font, int width, int maxLines)
{
    const auto name = longestIsolatedName(status);
    if (!name || name->second < 2)
        return std::nullopt;
    if (!fits(withNameCut(status, *name, 1), font, width, maxLines))
        return std::nullopt;
    qsizetype low = 1;  // fits
    qsizetype high = name->second - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(withNameCut(status, *name, middle), font, width, maxLines))
            low = middle;
        else
            high = middle - 1;
    }
    return withNameCut(status, *name, low);
}

}  // namespace

QString fittedStatus(const QString& status, const QFont& font, int width, int maxLines)
{
    if (width <= 0 || status.isEmpty())
        return status;
    const QFontMetrics metrics(font);
    const QString label = savedAtLabel();
    const qsizetype at = status.lastIndexOf(label);
    if (at < 0) {
        // What was done or refused is read whole: a name it quotes gives way first.
        if (!fits(status, font, width, std::max(maxLines, 1))) {
            if (const auto shortened = withNameShortened(status.simplified(), font, width, std::max(maxLines, 1)))
                return wrappedLines(*shortened, font, width, maxLines).join(QLatin1Char('\n'));
        }
        return wrappedLines(status, font, width, maxLines).join(QLatin1Char('\n'));
    }

    // A little room to spare: a label must not wrap these lines again.
    const int room = width - metrics.averageCharWidth();
    const QString done = status.left(at).simplified();
    const QString place = status.mid(at + label.size());
    const auto placeLine = [&](int placeRoom) {
        return label + metrics.elidedText(place, Qt::ElideMiddle, placeRoom - metrics.horizontalAdvance(label));
    };
    if (maxLines <= 1) {
        // One line where it holds what was done whole and the place in at
        // least a quarter of it (all it needs when shorter).
        const QString gap = QStringLiteral(" ");
        const int doneWidth = done.isEmpty() ? 0 : metrics.horizontalAdvance(done + gap);
        const int placeWidth = metrics.horizontalAdvance(label + place);
        if (doneWidth + placeWidth <= room)
            return done.isEmpty() ? label + place : done + gap + label + place;
        if (done.isEmpty())
            return placeLine(room);
        if (room - doneWidth >= std::min(placeWidth, room / 4))
            return done + gap + placeLine(room - doneWidth);
        // Too narrow for both whole: the place keeps half the line (all it
        // needs when shorter), what was done is cut with "…" before it.
        const QString shownPlace = placeLine(std::min(placeWidth, room / 2));
        const QString shownDone =
            metrics.elidedText(done, Qt::ElideRight, room - metrics.horizontalAdvance(shownPlace + gap));
        return shownDone.isEmpty() ? shownPlace : shownDone + gap + shownPlace;
    }
    // What was done on the lines it needs, never cut; the place on the last.
    QString shown = placeLine(room);
    if (!done.isEmpty())
        shown.prepend(splitLines(done, font, room).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return shown;
}

QString fittedMessage(const QString& message, const QFont& font, int width, int maxLines)
{
    if (width <= 0 || message.isEmpty())
        return message;
    // A little room to spare: the label wraps the text itself.
    const int room = width - QFontMetrics(font).averageCharWidth();
    const QString fitted =
        fits(message, font, room, maxLines) ? message : withNameShortened(message, font, room, maxLines).value_or(message);
    // The label wraps at blanks alone: a run wider than its line (a title
    // without a blank) is given places to break, as the lines were counted.
    return wrappableText(fitted, QFontMetrics(font), room);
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
    // A screen reader reads the whole status, whatever the label shows of it.
    setAccessibleName(status);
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
    const int width = contentsRect().width();
    const QString fitted = fittedStatus(status_, font(), width, maxLines_);
    // A wrapping label breaks at blanks alone: a run wider than its line gets
    // places to break instead of being cut at the label's edge.
    setText(wordWrap() && width > 0 ? wrappableText(fitted, fontMetrics(), width) : fitted);
}

WrappedMessageLabel::WrappedMessageLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void WrappedMessageLabel::setMessage(const QString& message)
{
    message_ = message;
    setAccessibleName(message);
    wrap();
}

void WrappedMessageLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    wrap();
}

void WrappedMessageLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    wrap();
}

void WrappedMessageLabel::wrap()
{
    // A little room to spare, as fittedMessage leaves: the label wraps the
    // text itself. Until it is shown at the width its layout gives it, the
    // text as it is.
    const int width = isVisible() ? contentsRect().width() - fontMetrics().averageCharWidth() : 0;
    const QString shown = width > 0 ? wrappableText(message_, fontMetrics(), width) : message_;
    if (text() != shown)
        setText(shown);
}

WrappedMessageLabel* makeMessageLabel(TextStyle style, QWidget* parent)
{
    auto* label = new WrappedMessageLabel(parent);
    applyTextStyle(label, style);
    return label;
}

}  // namespace glimmerpad
