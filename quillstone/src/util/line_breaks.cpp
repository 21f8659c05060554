#include "util/line_breaks.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillstone {

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isHangulSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool isCjkIdeograph(char16_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
// Letters around a space that a line certainly may break after. Digits are
// not among them: Qt keeps "12 34" on one line.
bool isWordLetter(char16_t c) { return isAsciiLetter(c) || isHangulSyllable(c); }

// What the finder is given of the text before a place it starts from: the
// first characters of a text are taken as if no number or quotation came
// before them (Qt lets "1.1" break after the point at a text's start, not
// after "中"), so a window that started at the place itself could see a
// break the whole text does not have.
constexpr qsizetype kContext = 64;

// A boundary finder over `text` from `start` (a place where a line may
// break) for at most `window` units, with the context before it. Returns the
// last place at which a line may break in that window after `start` (the
// window's end only when it is the end of `text`), or -1 when a run longer
// than `limit` was found.
qsizetype lastBreakInWindow(QStringView text, qsizetype start, qsizetype window, qsizetype limit)
{
    qsizetype from = std::max<qsizetype>(0, start - kContext);
    if (from > 0 && text[from].isLowSurrogate())
        --from;
    qsizetype end = std::min(text.size(), start + window);
    // The last character of the window is whole: the rules look at the
    // character after each place.
    if (end < text.size() && text[end - 1].isHighSurrogate())
        --end;
    const bool reachesEnd = end == text.size();
    const QStringView piece = text.sliced(from, end - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, piece);
    qsizetype previous = start;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        const qsizetype place = from + at;
        if (place <= start)
            continue;
        // The finder always breaks at the end of what it was given: that is a
        // place of the text only at the text's own end.
        if (place == end && !reachesEnd)
            break;
        if (place - previous > limit)
            return -1;
        previous = place;
    }
    if (end - previous > limit)
        return -1;
    return previous;
}

// holdsUnbreakableRun for one paragraph (no line feed in it).
bool paragraphHoldsRun(QStringView text, qsizetype limit)
{
    const qsizetype size = text.size();
    if (size <= limit)
        return false;
    // The finder is given a few runs' worth at a time, so that it always
    // finds a place to go on from when no run is too long.
    const qsizetype window = 4 * limit + 2;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.data());
    // The last place known to allow a break (the start counts as one): every
    // run before it is short. The last certain place the scan found since.
    qsizetype known = 0;
    qsizetype certain = 0;
    // The character before the current run of spaces, for a space's break.
    char16_t beforeSpaces = 0;
    for (qsizetype i = 1; i <= size; ++i) {
        const char16_t before = units[i - 1];
        if (before != u' ')
            beforeSpaces = before;
        // A run from `known` that reaches `i` without a place to break is too
        // long, unless the scan found one in it.
        if (i - known > limit) {
            if (certain > known) {
                known = certain;
            } else {
                const qsizetype last = lastBreakInWindow(text, known, window, limit);
                if (last < 0)
                    return true;
                if (last == size)
                    return false;
                // Past `i`: the window is longer than a run by far.
                known = certain = last;
                i = last;
                beforeSpaces = units[last - 1] == u' ' ? 0 : units[last - 1];
                continue;
            }
        }
        if (i == size)
            break;
        const char16_t here = units[i];
        if ((before == u' ' && isWordLetter(beforeSpaces) && isWordLetter(here)) ||
            (isHangulSyllable(before) && isHangulSyllable(here)) || (isCjkIdeograph(before) && isCjkIdeograph(here)))
            certain = i;
    }
    return false;
}

}  // namespace

bool holdsUnbreakableRun(QStringView text, qsizetype limit)
{
    for (const QStringView paragraph : text.tokenize(u'\n')) {
        if (paragraphHoldsRun(paragraph, limit))
            return true;
    }
    return false;
}

}  // namespace quillstone
