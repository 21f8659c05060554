#include "util/line_breaks.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillstone {

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isHangulSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool isCjkIdeograph(char16_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
// Hangul syllables and jamo (conjoining, their extensions, compatibility):
// the layout takes them as letters when it breaks lines, as Korean is
// written with spaces between words.
bool isHangul(char16_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xD7B0 && c <= 0xD7FF);
}
// Letters around a space that a line certainly may break after. Digits are
// not among them: Qt keeps "12 34" on one line.
bool isWordLetter(char16_t c) { return isAsciiLetter(c) || isHangulSyllable(c); }

// What the finder is given of the text before a place it starts from for
// line breaks: the first characters of a text are taken as if no number or
// quotation came before them (Qt lets "1.1" break after the point at a
// text's start, not after "中"), so a window that started at the place
// itself could see a break the whole text does not have. Grapheme clusters
// start afresh at a boundary (and regional indicators pair from it), so
// their finder is given none.
constexpr qsizetype kLineContext = 64;

// A boundary finder of `type` over `text` from `start` (a boundary) for at
// most `window` units. Returns the last boundary in that window after
// `start` (the window's end only when it is the end of `text`), or -1 when
// a stretch longer than `limit` without one was found.
qsizetype lastBoundaryInWindow(QTextBoundaryFinder::BoundaryType type, QStringView text, qsizetype start,
                               qsizetype window, qsizetype limit)
{
    const bool lines = type == QTextBoundaryFinder::Line;
    qsizetype from = lines ? std::max<qsizetype>(0, start - kLineContext) : start;
    if (from > 0 && text[from].isLowSurrogate())
        --from;
    qsizetype end = std::min(text.size(), start + window);
    // The last character of the window is whole: the rules look at the
    // character after each place.
    if (end < text.size() && text[end - 1].isHighSurrogate())
        --end;
    const bool reachesEnd = end == text.size();
    QString piece = text.sliced(from, end - from).toString();
    // The layout tailors Korean (Qt's text engine asks for it): Hangul breaks
    // lines as the letters of other alphabets do, which the finder is told by
    // being given a letter in its place.
    if (lines) {
        for (QChar& c : piece) {
            if (isHangul(c.unicode()))
                c = QLatin1Char('a');
        }
    }
    QTextBoundaryFinder finder(type, piece);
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

// Places where a line certainly may break: after a run of spaces between
// word letters, and between two CJK ideographs. Told each character in
// turn (pass), then asked about the place before the next one.
class CertainLineBreaks {
public:
    void pass(char16_t c)
    {
        before_ = c;
        if (c != u' ')
            beforeSpaces_ = c;
    }
    void restart(char16_t c)
    {
        before_ = c;
        beforeSpaces_ = c == u' ' ? 0 : c;
    }
    bool before(char16_t here) const
    {
        return (before_ == u' ' && isWordLetter(beforeSpaces_) && isWordLetter(here)) ||
               (isCjkIdeograph(before_) && isCjkIdeograph(here));
    }

private:
    char16_t before_ = 0;
    // The character before the current run of spaces, for a space's break.
    char16_t beforeSpaces_ = 0;
};

// Characters that neither join the cluster before them nor let the next
// character join theirs: from the space to the Latin letters of U+024F
// (controls break clusters on both sides; no mark or joiner is among them),
// Hangul syllables and CJK ideographs (a Hangul syllable takes only jamo).
bool startsAndEndsCluster(char16_t c)
{
    return (c >= 0x20 && c <= 0x24F) || isHangulSyllable(c) || isCjkIdeograph(c);
}

// Places between two such characters: grapheme boundaries for certain.
class CertainClusterBreaks {
public:
    void pass(char16_t c) { before_ = c; }
    void restart(char16_t c) { before_ = c; }
    bool before(char16_t here) const { return startsAndEndsCluster(before_) && startsAndEndsCluster(here); }

private:
    char16_t before_ = 0;
};

// Whether one paragraph (no line feed in it) holds more than `limit` units
// between two boundaries of `type`, places the scan is certain of found by
// `certain`.
template <typename Certain>
bool paragraphHoldsStretch(QStringView text, qsizetype limit, QTextBoundaryFinder::BoundaryType type, Certain certain)
{
    const qsizetype size = text.size();
    if (size <= limit)
        return false;
    // The finder is given a few stretches' worth at a time, so that it
    // always finds a place to go on from when no stretch is too long.
    const qsizetype window = 4 * limit + 2;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.data());
    // The last place known to be a boundary (the start counts as one): every
    // stretch before it is short. The last certain place the scan found since.
    qsizetype known = 0;
    qsizetype found = 0;
    for (qsizetype i = 1; i <= size; ++i) {
        certain.pass(units[i - 1]);
        // A stretch from `known` that reaches `i` without a boundary is too
        // long, unless the scan found one in it.
        if (i - known > limit) {
            if (found > known) {
                known = found;
            } else {
                const qsizetype last = lastBoundaryInWindow(type, text, known, window, limit);
                if (last < 0)
                    return true;
                if (last == size)
                    return false;
                // Past `i`: the window is longer than a stretch by far.
                known = found = last;
                i = last;
                certain.restart(units[last - 1]);
                continue;
            }
        }
        if (i == size)
            break;
        if (certain.before(units[i]))
            found = i;
    }
    return false;
}

}  // namespace

bool holdsUnbreakableRun(QStringView text, qsizetype limit)
{
    for (const QStringView paragraph : text.tokenize(u'\n')) {
        if (paragraphHoldsStretch(paragraph, limit, QTextBoundaryFinder::Line, CertainLineBreaks{}))
            return true;
    }
    return false;
}

bool holdsLongCluster(QStringView text, qsizetype limit)
{
    for (const QStringView paragraph : text.tokenize(u'\n')) {
        if (paragraphHoldsStretch(paragraph, limit, QTextBoundaryFinder::Grapheme, CertainClusterBreaks{}))
            return true;
    }
    return false;
}

}  // namespace quillstone
