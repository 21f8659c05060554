#pragma once

// Reading Markdown back as a reader sees it, for tests of the texts we write.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace quillstone::testing {

// The lines of `text` split at every line break a Markdown reader or an
// editor may honour: CR LF, CR, LF, and the Unicode line and paragraph
// separators.
inline QStringList readerLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n|\\x{2028}|\\x{2029}"));
    return text.split(breaks);
}

// A line's text with every backslash escape of ASCII punctuation resolved.
inline QString unescapedMarkdown(const QString& line) {
    QString out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('\\') && i + 1 < line.size() && line[i + 1].unicode() < 128 &&
            line[i + 1].isPunct())
            ++i;
        else if (line[i] == QLatin1Char('\\') && i + 1 < line.size() && line[i + 1].unicode() < 128 &&
                 line[i + 1].isSymbol())
            ++i;
        out += line[i];
    }
    return out;
}

// Whether `line` opens a block of its own at the start of a line: a list
// item, a thematic break or setext underline, an ATX heading, a quote, a
// fence or an HTML block.
inline bool opensBlock(const QString& line) {
    static const QRegularExpression block(QStringLiteral(
        "^[ \\t]*(?:[-+*](?:[ \\t]|$)|[-*_=](?:[ \\t]*[-*_=])*[ \\t]*$|#{1,6}(?:[ \\t]|$)|>|~~~|```|"
        "\\d{1,9}[.)](?:[ \\t]|$)|<)"));
    return block.match(line).hasMatch();
}

}  // namespace quillstone::testing
