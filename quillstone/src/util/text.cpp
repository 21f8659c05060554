#include "util/text.h"

#include <QTextBoundaryFinder>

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

QString searchFold(const QString& text) {
    if (text.isEmpty()) return text;
    // Decompose so that diacritics become separate combining marks, drop the
    // marks, fold case, then compose again. Hangul syllables decompose into
    // conjoining jamo, which are letters, and recompose unchanged.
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
