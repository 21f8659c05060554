#include "util/markdown_lines.h"

namespace quillstone {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// What follows a list marker for it to open an item: a space, a tab or the
// end of the line.
bool endsMarker(QStringView line, qsizetype at) { return at >= line.size() || isBlank(line[at]); }

// Whether `line` from `start` on is made only of `c` (at least one) and blanks.
bool onlyOf(QStringView line, qsizetype start, QChar c) {
    for (qsizetype i = start; i < line.size(); ++i)
        if (line[i] != c && !isBlank(line[i])) return false;
    return true;
}

// The position before which a backslash keeps `line` from opening a block,
// or -1 when it opens none.
qsizetype blockMarkerAt(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return -1;
    const QChar first = line[i];
    if (first == QLatin1Char('-'))
        return endsMarker(line, i + 1) || onlyOf(line, i, first) ? i : -1;
    if (first == QLatin1Char('+')) return endsMarker(line, i + 1) ? i : -1;
    if (first == QLatin1Char('=')) return onlyOf(line, i, first) ? i : -1;
    if (first == QLatin1Char('~')) return line.mid(i).startsWith(QLatin1String("~~~")) ? i : -1;
    qsizetype digits = i;
    while (digits < line.size() && digits - i < 10 && line[digits].isDigit() && line[digits].unicode() < 128)
        ++digits;
    if (digits == i || digits - i > 9 || digits == line.size()) return -1;
    if (line[digits] != QLatin1Char('.') && line[digits] != QLatin1Char(')')) return -1;
    return endsMarker(line, digits + 1) ? digits : -1;
}

}  // namespace

QString withLineFeeds(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
            out += QLatin1Char('\n');
            break;
        case 0x0B:
        case 0x0C:
        case 0x85:
        case 0x2028:
        case 0x2029: out += QLatin1Char('\n'); break;
        default: out += text[i];
        }
    }
    return out;
}

QString escapeBlockStarts(const QString& escaped) {
    QString out;
    out.reserve(escaped.size() + 8);
    qsizetype start = 0;
    for (;;) {
        qsizetype end = escaped.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = escaped.size();
        const QStringView line = QStringView(escaped).mid(start, end - start);
        const qsizetype at = blockMarkerAt(line);
        if (at < 0) {
            out += line;
        } else {
            out += line.left(at);
            out += QLatin1Char('\\');
            out += line.mid(at);
        }
        if (end == escaped.size()) break;
        out += QLatin1Char('\n');
        start = end + 1;
    }
    return out;
}

}  // namespace quillstone
