/*
 * Prepares text for a screen reader, working on UTF-16 units. Both functions share one set of line
 * breaks, wider than "\n" alone.
 */
#include "views/common/spoken_text.h"

#include <QTextBoundaryFinder>

namespace glimmerpad {

namespace {

bool isDirectionMark(char16_t c)
{
    return c == 0x200e || c == 0x200f || c == 0x061c || (c >= 0x2066 && c <= 0x2069);
}

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

QString spokenText(const QString& text)
{
    QString spoken;
    spoken.reserve(text.size());
    // Held until another character follows, so a run of breaks gives one separator and trailing
    // breaks give none: "a \n\n b" loses the blanks on both sides and becomes "a, b".
    bool pendingBreak = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isDirectionMark(u))
            continue;
        if (isLineBreak(u)) {
            pendingBreak = true;
            continue;
        }
        if (pendingBreak) {
            while (spoken.endsWith(QLatin1Char(' ')))
                spoken.chop(1);
            if (!spoken.isEmpty())
                spoken += QStringLiteral(", ");
            pendingBreak = false;
            if (c == QLatin1Char(' '))
                continue;
        }
        spoken += c;
    }
    return spoken;
}

QString spokenFirstLine(const QString& text, qsizetype most)
{
    // One unit past the bound tells whether the line goes on.
    const QStringView start = QStringView(text).left(most + 1);
    qsizetype end = 0;
    while (end < start.size() && !isLineBreak(start.at(end).unicode()))
        ++end;
    // With a bound of 200, a first line of exactly 200 units comes back whole; one of 201 is cut.
    if (end <= most)
        return start.left(end).toString();
    // The last grapheme boundary within the bound.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, start.data(), start.size());
    graphemes.setPosition(most);
    // A surrogate pair on units 199 and 200 leaves position 200 inside a grapheme, so the cut
    // moves back to 199.
    qsizetype cut = graphemes.isAtBoundary() ? most : graphemes.toPreviousBoundary();
    if (cut <= 0)  // one grapheme longer than the bound: cut it, never in a pair
        cut = start.at(most - 1).isHighSurrogate() ? most - 1 : most;
    return start.left(cut).toString() + QStringLiteral("…");
}

}  // namespace glimmerpad
