#include "sharing/file_names.h"

#include "util/text.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace quillstone {

QString fitFileName(const QString& stem, const QString& suffix, int maxBytes) {
    const qsizetype suffixBytes = suffix.toUtf8().size();
    if (stem.toUtf8().size() + suffixBytes <= maxBytes) return stem + suffix;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
    qsizetype kept = 0;
    qsizetype bytes = suffixBytes;
    qsizetype previous = 0;
    qsizetype boundary = 0;
    while ((boundary = finder.toNextBoundary()) != -1) {
        if (boundary == 0) continue;
        bytes += QStringView(stem).mid(previous, boundary - previous).toUtf8().size();
        if (bytes > maxBytes) break;
        kept = boundary;
        previous = boundary;
    }
    return stem.left(kept) + suffix;
}

namespace {

// "/", ":" and every control character (C0, DEL, C1): line breaks, tabs and
// terminal escapes never reach a file name.
bool separatesName(char16_t u) { return u == '/' || u == ':' || u < 0x20 || (u >= 0x7F && u <= 0x9F); }

// Bidirectional controls (marks, embeddings, overrides, isolates) and the
// other invisible format characters: none of them may reorder or hide part of
// a proposed name. A zero-width joiner or non-joiner between two characters
// stays (it shapes an emoji sequence, a Persian or Indic word).
bool dropped(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.category() != QChar::Other_Format && !(c.isHighSurrogate() && i + 1 < text.size() &&
                                                  QChar::category(QChar::surrogateToUcs4(c, text.at(i + 1))) ==
                                                      QChar::Other_Format))
        return false;
    if (c.unicode() == 0x200C || c.unicode() == 0x200D) {
        const bool between = i > 0 && i + 1 < text.size() && !text.at(i - 1).isSpace() && !text.at(i + 1).isSpace();
        return !between;
    }
    return true;
}

// Whether anything of `stem` shows: a character that is no space, no format
// character, no mark on its own and no filler drawn as nothing.
bool showsSomething(const QString& stem) {
    for (const QChar c : stem) {
        const char16_t u = c.unicode();
        if (c.isSpace() || c.isMark() || c.category() == QChar::Other_Format) continue;
        if (u == 0x115F || u == 0x1160 || u == 0x3164 || u == 0xFFA0 || u == 0x2800) continue;
        return true;
    }
    return false;
}

}  // namespace

QString proposedFileName(const QString& title, const QString& extension) {
    // The pieces between separators, empty ones dropped, joined by single
    // blanks; invisible format characters left out.
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title.at(i);
        if (separatesName(c.unicode())) {
            if (!piece.isEmpty()) pieces.append(piece);
            piece.clear();
        } else if (dropped(title, i)) {
            if (c.isHighSurrogate() && i + 1 < title.size() && title.at(i + 1).isLowSurrogate()) ++i;
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty()) pieces.append(piece);
    QString stem = pieces.join(QLatin1Char(' '));
    // A leading dot would hide the file (and "." or ".." name none).
    qsizetype start = 0;
    while (start < stem.size() && (stem.at(start) == QLatin1Char('.') || stem.at(start).isSpace())) ++start;
    stem = truncateGraphemes(stem.mid(start), 100);
    const QString fallback = QString::fromUtf8(kDefaultFileStem);
    if (!showsSomething(stem)) stem = fallback;
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    QString name = fitFileName(stem, suffix);
    // One character longer than a file name may be leaves nothing of the stem.
    if (name.size() == suffix.size()) name = fitFileName(fallback, suffix);
    return name;
}

QString imageFileName(int position) {
    return QStringLiteral("캡처 ") + QString::number(position + 1) + QStringLiteral(".png");
}

}  // namespace quillstone
