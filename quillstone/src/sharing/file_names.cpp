#include "sharing/file_names.h"

#include "util/text.h"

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

QString proposedFileName(const QString& title, const QString& extension) {
    QString stem = title;
    for (QChar& c : stem) {
        const char16_t u = c.unicode();
        if (u == '/' || u == ':' || u == '\n' || u == '\r' || u == 0) c = QLatin1Char(' ');
    }
    stem = truncateGraphemes(stem, 100);
    return fitFileName(stem, extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
}

QString imageFileName(int position) {
    return QStringLiteral("캡처 ") + QString::number(position + 1) + QStringLiteral(".png");
}

}  // namespace quillstone
