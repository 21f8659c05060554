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

bool onlyDots(const QString& stem) {
    for (const QChar c : stem)
        if (c != QLatin1Char('.')) return false;
    return true;
}

}  // namespace

QString proposedFileName(const QString& title, const QString& extension) {
    // The pieces between separators, empty ones dropped, joined by single blanks.
    QStringList pieces;
    QString piece;
    for (const QChar c : title) {
        const char16_t u = c.unicode();
        if (separatesName(u)) {
            if (!piece.isEmpty()) pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty()) pieces.append(piece);
    QString stem = truncateGraphemes(pieces.join(QLatin1Char(' ')), 100);
    // "", "." and ".." name no new file, and "..." only a hidden one.
    if (onlyDots(stem)) stem = QString::fromUtf8(kDefaultFileStem);
    return fitFileName(stem, extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
}

QString imageFileName(int position) {
    return QStringLiteral("캡처 ") + QString::number(position + 1) + QStringLiteral(".png");
}

}  // namespace quillstone
