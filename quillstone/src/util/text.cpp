#include "util/text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillstone {

qsizetype graphemeCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString truncateGraphemes(const QString& text, qsizetype maxGraphemes) {
    if (maxGraphemes <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) != -1) {
        if (++count == maxGraphemes) return text.left(position);
    }
    return text;
}

namespace {

// Pieces are at least this long; each is cut before the next boundary.
constexpr qsizetype kPieceLength = 64;

// A character before which a text may be cut without changing any
// normalisation of it: a starter (combining class 0) that has no
// decomposition or one that begins with a starter, and that never composes
// with what comes before it. Basic Latin, Latin-1 and the spacing modifiers,
// precomposed Hangul syllables (their decomposition begins with a leading
// consonant, which is never the second of a pair) and the unified CJK
// ideographs are such characters, and they are common in every text worth
// cutting.
bool isPieceBoundary(char16_t c) {
    return c < 0x0300 || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x4E00 && c <= 0x9FFF);
}

// Qt's composition skips the character that follows a pair of supplementary
// characters it has just composed (a few Brahmic scripts have such pairs), so
// that character is not composed with what follows it. The same must happen
// whether or not a piece ends there: no cut right after a supplementary mark,
// looking back over the marks in between (folding removes non-spacing marks,
// which brings such a pair next to the boundary).
bool followsSupplementaryMark(const QString& text, qsizetype position, qsizetype start) {
    qsizetype k = position - 1;
    while (k >= start && !text.at(k).isSurrogate() && text.at(k).isMark()) --k;
    if (k - 1 < start || !text.at(k).isLowSurrogate() || !text.at(k - 1).isHighSurrogate()) return false;
    return QChar::isMark(QChar::surrogateToUcs4(text.at(k - 1), text.at(k)));
}

// Applies `transform` to consecutive pieces of `text` and joins the results.
// A run without a boundary stays whole, so the result is always the one of the
// whole text; only the time differs.
// A lone surrogate is replaced first: Qt turns one into U+FFFD only in the
// part of a text it rewrites, so its result for one depends on the rest.
template <class Transform>
QString byPieces(const QString& input, Transform&& transform) {
    const QString text = withoutLoneSurrogates(input);
    if (text.size() <= 2 * kPieceLength) return transform(text);
    QString result;
    result.reserve(text.size() + text.size() / 8);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = std::min(start + kPieceLength, text.size());
        while (end < text.size()
               && (!isPieceBoundary(text.at(end).unicode()) || followsSupplementaryMark(text, end, start)))
            ++end;
        result += transform(text.mid(start, end - start));
        start = end;
    }
    return result;
}

// Decompose so that diacritics become separate combining marks, drop the
// marks, fold case, then compose again. Hangul syllables decompose into
// conjoining jamo, which are letters, and recompose unchanged.
QString foldPiece(const QString& text) {
    if (text.isEmpty()) return text;
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        if (c.isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            const char32_t ucs = QChar::surrogateToUcs4(c, decomposed.at(i + 1));
            if (QChar::category(ucs) != QChar::Mark_NonSpacing) {
                stripped.append(c);
                stripped.append(decomposed.at(i + 1));
            }
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing) stripped.append(c);
    }
    return stripped.toCaseFolded().normalized(QString::NormalizationForm_C);
}

}  // namespace

QString searchFold(const QString& text) { return byPieces(text, foldPiece); }

QString canonicalDecomposition(const QString& text) {
    return byPieces(text, [](const QString& piece) { return piece.normalized(QString::NormalizationForm_D); });
}

QString canonicalComposition(const QString& text) {
    return byPieces(text, [](const QString& piece) { return piece.normalized(QString::NormalizationForm_C); });
}

bool canonicallyEqual(const QString& a, const QString& b) {
    return a == b || canonicalDecomposition(a) == canonicalDecomposition(b);
}

QString withoutLoneSurrogates(const QString& text) {
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool paired = c.isHighSurrogate() ? i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                          : c.isLowSurrogate()  ? i > 0 && text.at(i - 1).isHighSurrogate()
                                                : true;
        if (paired) continue;
        if (result.isNull()) result = text;  // copied only when something changes
        result[i] = QChar(QChar::ReplacementCharacter);
    }
    return result.isNull() ? text : result;
}

std::optional<QString> validName(const QString& text, qsizetype maxGraphemes) {
    // QString::trimmed() treats Unicode white space (including line breaks) as
    // space, which is the rule for names and titles.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).isSpace()) ++start;
    while (end > start && text.at(end - 1).isSpace()) --end;
    const QString trimmed = text.mid(start, end - start);
    if (trimmed.isEmpty()) return std::nullopt;
    if (graphemeCount(trimmed) > maxGraphemes) return std::nullopt;
    return trimmed;
}

}  // namespace quillstone
