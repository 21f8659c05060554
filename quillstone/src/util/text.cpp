#include "util/text.h"

#include <QAnyStringView>
#include <QList>
#include <QTextBoundaryFinder>
#include <QUtf8StringView>

#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// which brings such a pair next to the boundary), nor after a supplementary
// character that decomposes into such a pair (normalising decomposes it
// first).
bool followsSupplementaryMark(const QString& text, qsizetype position, qsizetype start) {
    if (position - 1 < start || isPieceBoundary(text.at(position - 1).unicode())) return false;
    qsizetype k = position - 1;
    while (k >= start && !text.at(k).isSurrogate() && text.at(k).isMark()) --k;
    if (k - 1 < start || !text.at(k).isLowSurrogate() || !text.at(k - 1).isHighSurrogate()) return false;
    const char32_t c = QChar::surrogateToUcs4(text.at(k - 1), text.at(k));
    if (QChar::isMark(c)) return true;
    if (QChar::decompositionTag(c) != QChar::Canonical) return false;
    const QString parts = QChar::decomposition(c);
    return parts.size() >= 2 && parts.back().isLowSurrogate() &&
           QChar::isMark(QChar::surrogateToUcs4(parts.at(parts.size() - 2), parts.back()));
}

// `decomposed` without its non-spacing marks.
QString withoutNonSpacingMarks(const QString& decomposed) {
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
    return stripped;
}

// Decompose so that diacritics become separate combining marks, drop the
// marks, fold case, then compose again. Hangul syllables decompose into
// conjoining jamo, which are letters, and recompose unchanged.
QString foldPiece(const QString& text) {
    if (text.isEmpty()) return text;
    return withoutNonSpacingMarks(text.normalized(QString::NormalizationForm_D))
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

// ---- Long pieces.
//
// A piece with no place to cut (a long run of combining marks, of characters
// that decompose, of supplementary characters) would still take Qt time
// quadratic in its length: it sorts each run of marks by exchanging
// neighbours and moves the rest of the string for every character it
// decomposes or composes. Such a piece is decomposed character by character
// and each run of marks sorted with a stable sort, which is the canonical
// decomposition; composing that is cut again, before every starter that
// nothing before it can reach.

// The characters a canonical pair decomposition names second (those that may
// compose with what comes before them), including the vowel and trailing
// conjoining jamo, and the characters before which composition may be cut.
struct CompositionTables {
    std::vector<bool> second = std::vector<bool>(0x110000, false);
    std::vector<bool> cut = std::vector<bool>(0x110000, false);
    // Characters that cannot occur in composed text (they decompose and do
    // not compose again): with `second`, the ones whose quick check for the
    // composed form says other than "yes".
    std::vector<bool> neverComposed = std::vector<bool>(0x110000, false);

    CompositionTables() {
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (QChar::decompositionTag(c) != QChar::Canonical || (c >= 0xAC00 && c <= 0xD7A3)) continue;
            const QList<uint> parts = QChar::decomposition(c).toUcs4();
            if (parts.size() == 2) second[parts[1]] = true;
            neverComposed[c] = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_C).toUcs4() != QList<uint>{c};
        }
        for (char32_t c = 0x1161; c <= 0x1175; ++c) second[c] = true;
        for (char32_t c = 0x11A8; c <= 0x11C2; ++c) second[c] = true;
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (QChar::combiningClass(c) != 0 || second[c]) continue;
            char32_t first = c;
            while (QChar::decompositionTag(first) == QChar::Canonical && !(first >= 0xAC00 && first <= 0xD7A3)) {
                const QList<uint> parts = QChar::decomposition(first).toUcs4();
                if (parts.isEmpty() || parts[0] == first) break;
                first = parts[0];
            }
            cut[c] = QChar::combiningClass(first) == 0 && !second[first];
        }
    }
};

const CompositionTables& compositionTables() {
    static const CompositionTables tables;
    return tables;
}

char32_t codePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

// The canonical decomposition (NFD) of `text` without lone surrogates.
QString decomposeLinear(const QString& text) {
    std::vector<char32_t> points;
    points.reserve(static_cast<std::size_t>(text.size()) + 16);
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = codePointAt(text, i);
        i += c > 0xFFFF ? 2 : 1;
        if (QChar::decompositionTag(c) != QChar::Canonical) {
            points.push_back(c);
            continue;
        }
        for (const uint part : QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D).toUcs4())
            points.push_back(part);
    }
    // Each run of non-starters in canonical order: by combining class, equal
    // classes keeping their order.
    const auto byClass = [](char32_t a, char32_t b) { return QChar::combiningClass(a) < QChar::combiningClass(b); };
    for (std::size_t start = 0; start < points.size();) {
        if (QChar::combiningClass(points[start]) == 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < points.size() && QChar::combiningClass(points[end]) != 0) ++end;
        std::stable_sort(points.begin() + static_cast<std::ptrdiff_t>(start),
                         points.begin() + static_cast<std::ptrdiff_t>(end), byClass);
        start = end;
    }
    return QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
}

// The canonical composition (NFC) of `text`, composed piece by piece: a piece
// ends before a starter that cannot compose with anything before it and
// whose decomposition begins with such a starter.
QString composeInPieces(const QString& text) {
    const CompositionTables& tables = compositionTables();
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = codePointAt(text, i);
        if (i - start >= 64 && tables.cut[c] && !followsSupplementaryMark(text, i, start)) {
            result += text.mid(start, i - start).normalized(QString::NormalizationForm_C);
            start = i;
        }
        i += c > 0xFFFF ? 2 : 1;
    }
    result += text.mid(start).normalized(QString::NormalizationForm_C);
    return result;
}

enum class Form { decomposed, composed, folded };

// Pieces longer than this are worked out character by character.
constexpr qsizetype kLongPiece = 2 * kPieceLength;

// Where Qt's composition of `text` begins: it leaves alone the part that its
// quick check finds composed already (up to the last starter before the
// first character that fails), and its result depends on that (it composes a
// few supplementary pairs differently from how they stand composed).
qsizetype compositionStart(const QString& text) {
    const CompositionTables& tables = compositionTables();
    qsizetype stable = 0;
    int lastClass = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = codePointAt(text, i);
        const int combining = QChar::combiningClass(c);
        if ((combining > 0 && combining < lastClass) || tables.second[c] || tables.neverComposed[c]) return stable;
        lastClass = combining;
        if (combining == 0) stable = i;
        i += c > 0xFFFF ? 2 : 1;
    }
    return text.size();
}

QString transformLongPiece(Form form, const QString& piece) {
    if (form == Form::composed) {
        const qsizetype start = compositionStart(piece);
        if (start == piece.size()) return piece;
        return piece.left(start) + composeInPieces(decomposeLinear(piece.mid(start)));
    }
    const QString decomposed = decomposeLinear(piece);
    switch (form) {
    case Form::decomposed: return decomposed;
    case Form::composed: return composeInPieces(decomposed);
    case Form::folded: return composeInPieces(withoutNonSpacingMarks(decomposed).toCaseFolded());
    }
    return piece;
}

QString transformPiece(Form form, const QString& piece) {
    if (piece.size() > kLongPiece) return transformLongPiece(form, piece);
    switch (form) {
    case Form::decomposed: return piece.normalized(QString::NormalizationForm_D);
    case Form::composed: return piece.normalized(QString::NormalizationForm_C);
    case Form::folded: return foldPiece(piece);
    }
    return piece;
}

// The result for a boundary character that is a piece of its own, without a
// call into Qt: ideographs are their own forms, Hangul syllables their own
// composed and folded forms (their decomposition is arithmetic), and the few
// hundred characters below U+0300 are looked up.
// The result under construction, written through a pointer: appending
// character by character through QString costs more than the work itself.
class Output {
public:
    explicit Output(qsizetype capacity) : text_(capacity, Qt::Uninitialized) {}
    void append(char16_t c) {
        if (length_ == text_.size()) grow(1);
        reinterpret_cast<char16_t*>(text_.data())[length_++] = c;
    }
    void append(const QString& piece) {
        if (length_ + piece.size() > text_.size()) grow(piece.size());
        std::copy_n(piece.constData(), piece.size(), text_.data() + length_);
        length_ += piece.size();
    }
    QString take() {
        text_.truncate(length_);
        return std::move(text_);
    }

private:
    void grow(qsizetype more) { text_.resize(std::max(text_.size() * 2, length_ + more)); }
    QString text_;
    qsizetype length_ = 0;
};

void appendAlone(Form form, char16_t c, Output& out) {
    if (c < 0x0300) {
        static const auto table = [] {
            std::array<std::array<QString, 0x300>, 3> forms;
            for (Form f : {Form::decomposed, Form::composed, Form::folded})
                for (char16_t u = 0; u < 0x300; ++u) forms[int(f)][u] = transformPiece(f, QString(QChar(u)));
            return forms;
        }();
        out.append(table[int(form)][c]);
        return;
    }
    if (form == Form::decomposed && c >= 0xAC00 && c <= 0xD7A3) {
        const int s = c - 0xAC00;
        out.append(char16_t(0x1100 + s / 588));
        out.append(char16_t(0x1161 + s % 588 / 28));
        if (s % 28 != 0) out.append(char16_t(0x11A7 + s % 28));
        return;
    }
    out.append(c);
}

// `form` of `input`, worked out on consecutive pieces whose results are
// joined. A piece ends only before a boundary, so the result is always the
// one of the whole text; only the time differs. A run without a boundary
// stays whole. A lone surrogate is replaced first: Qt turns one into U+FFFD
// only in the part of a text it rewrites, so its result for one would depend
// on the rest.
QString byPieces(const QString& input, Form form) {
    const QString text = withoutLoneSurrogates(input);
    const qsizetype n = text.size();
    if (n <= 2 * kPieceLength) return transformPiece(form, text);
    const auto isCut = [&](qsizetype i, qsizetype from) {
        return i >= n || (isPieceBoundary(text.at(i).unicode()) && !followsSupplementaryMark(text, i, from));
    };
    Output result(form == Form::decomposed ? n * 2 : n + 16);
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype runStart = 0;  // the pending piece is [runStart, i)
    qsizetype i = 0;         // always a place where a piece may end
    while (i < n) {
        // A boundary followed by a boundary stands alone (nothing before the
        // second can be a supplementary mark).
        if (runStart == i && isPieceBoundary(data[i]) && (i + 1 == n || isPieceBoundary(data[i + 1]))) {
            appendAlone(form, data[i], result);
            runStart = ++i;
            continue;
        }
        do ++i;
        while (!isCut(i, runStart));
        if (i - runStart >= kPieceLength) {
            result.append(transformPiece(form, text.mid(runStart, i - runStart)));
            runStart = i;
        }
    }
    if (runStart < n) result.append(transformPiece(form, text.mid(runStart, n - runStart)));
    return result.take();
}

}  // namespace

QString searchFold(const QString& text) { return byPieces(text, Form::folded); }

QString canonicalDecomposition(const QString& text) { return byPieces(text, Form::decomposed); }

QString canonicalComposition(const QString& text) { return byPieces(text, Form::composed); }

bool canonicallyEqual(const QString& a, const QString& b) {
    return a == b || canonicalDecomposition(a) == canonicalDecomposition(b);
}

QString withoutLoneSurrogates(const QString& text) {
    QString result;
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((data[i] & 0xF800) != 0xD800) continue;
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

QString onOneLine(const QString& text) {
    const auto isBreak = [](char16_t u) {
        return (u >= 0x0A && u <= 0x0D) || (u >= 0x1C && u <= 0x1E) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    QString result = text;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isBreak(text.at(i).unicode())) result[i] = QLatin1Char(' ');  // copied only when something changes
    return result;
}

QString isolatedName(const QString& name) {
    constexpr char16_t kFirstStrongIsolate = 0x2068, kPopIsolate = 0x2069;
    QString result;
    result.reserve(name.size() + 2);
    result.append(QChar(kFirstStrongIsolate));
    qsizetype open = 0;
    const QString flat = onOneLine(name);
    for (const QChar c : flat) {
        const char16_t u = c.unicode();
        if (u >= 0x2066 && u <= 0x2068) {
            ++open;
        } else if (u == kPopIsolate) {
            if (open == 0) continue;
            --open;
        }
        result.append(c);
    }
    for (; open > 0; --open) result.append(QChar(kPopIsolate));
    result.append(QChar(kPopIsolate));
    return result;
}

std::optional<QString> validName(const QString& text, qsizetype maxGraphemes) {
    // QString::trimmed() treats Unicode white space (including line breaks) as
    // space, which is the rule for names and titles.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).isSpace()) ++start;
    while (end > start && text.at(end - 1).isSpace()) --end;
    const QString trimmed = text.mid(start, end - start);
    if (trimmed.isEmpty() || trimmed.size() > kMaxNameUnits) return std::nullopt;
    if (graphemeCount(trimmed) > maxGraphemes) return std::nullopt;
    return trimmed;
}

qsizetype nameLength(const QString& text) {
    return graphemeCount(withoutLoneSurrogates(text).trimmed());
}

bool exceedsNameLimit(const QString& name) {
    // A grapheme cluster holds at least one UTF-16 unit.
    return name.size() > kMaxNameUnits || (name.size() > kMaxNameGraphemes && graphemeCount(name) > kMaxNameGraphemes);
}

QString boundedName(const QString& name) {
    if (!exceedsNameLimit(name)) return name;
    // Room for the "…".
    QString head = name.left(kMaxNameUnits - 1);
    if (head.back().isHighSurrogate()) head.chop(1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    qsizetype count = 0;
    qsizetype cut = 0;
    for (qsizetype position = 0; (position = finder.toNextBoundary()) != -1 && count < kMaxNameGraphemes - 1;) {
        // The end of the head is no boundary of the name unless it ends there.
        if (position == head.size() && head.size() < name.size()) break;
        cut = position;
        ++count;
    }
    if (cut > 0) head.truncate(cut);
    return head + QStringLiteral("…");
}

bool utf8Equals(std::string_view utf8, QStringView text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const char16_t* units = text.utf16();
    const std::size_t size = utf8.size();
    const std::size_t length = static_cast<std::size_t>(text.size());
    // Every UTF-16 unit takes at least one byte, even a replacement character.
    if (size < length) return false;
    std::size_t i = 0;  // in `utf8`
    std::size_t j = 0;  // in `text`
    // QString::fromUtf8 drops a leading byte order mark (Qt's comparison of
    // UTF-8 with UTF-16 does not).
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    while (i < size) {
#if defined(__SSE2__)
        while (i + 16 <= size && j + 16 <= length) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            if (_mm_movemask_epi8(chunk) != 0) break;  // a byte of a multi-byte sequence
            const __m128i zero = _mm_setzero_si128();
            const __m128i low = _mm_cmpeq_epi16(_mm_unpacklo_epi8(chunk, zero),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + j)));
            const __m128i high = _mm_cmpeq_epi16(_mm_unpackhi_epi8(chunk, zero),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + j + 8)));
            if (_mm_movemask_epi8(_mm_and_si128(low, high)) != 0xFFFF) return false;
            i += 16;
            j += 16;
        }
        if (i == size) break;
#endif
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            if (j == length || units[j] != lead) return false;
            ++i;
            ++j;
            continue;
        }
        // A well-formed sequence (no overlong form, surrogate or value past
        // U+10FFFF) decodes to one code point; anything else is left to Qt's
        // comparison from here, where both sides still agree.
        const auto continuation = [&](std::size_t k) { return k < size && (bytes[k] & 0xC0) == 0x80; };
        char32_t point = 0;
        std::size_t count = 0;
        if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1)) {
            point = (char32_t(lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
            count = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2) &&
                   (lead != 0xE0 || bytes[i + 1] >= 0xA0) && (lead != 0xED || bytes[i + 1] < 0xA0)) {
            point = (char32_t(lead & 0x0F) << 12) | (char32_t(bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
            count = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3) && (lead != 0xF0 || bytes[i + 1] >= 0x90) && (lead != 0xF4 || bytes[i + 1] < 0x90)) {
            point = (char32_t(lead & 0x07) << 18) | (char32_t(bytes[i + 1] & 0x3F) << 12) |
                    (char32_t(bytes[i + 2] & 0x3F) << 6) | (bytes[i + 3] & 0x3F);
            count = 4;
        } else {
            return QAnyStringView::equal(QUtf8StringView(utf8.data() + i, static_cast<qsizetype>(size - i)),
                                         text.sliced(static_cast<qsizetype>(j)));
        }
        if (point < 0x10000) {
            if (j == length || units[j] != point) return false;
            ++j;
        } else {
            if (j + 1 >= length || units[j] != QChar::highSurrogate(point) || units[j + 1] != QChar::lowSurrogate(point))
                return false;
            j += 2;
        }
        i += count;
    }
    return j == length;
}

}  // namespace quillstone
