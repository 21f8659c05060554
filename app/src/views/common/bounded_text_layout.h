#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QFontMetrics;
class QPainter;

namespace glimmerpad {

// Plain text wrapped at a width (at word boundaries, else anywhere) and cut
// to the lines that fit in a height or a line count. Only the start of the
// text that such lines can hold is ever read, so the cost follows the space
// shown, not the text's length: a note of a megabyte costs what a screenful
// costs. The last shown line ends in "…" when text is left over.
class BoundedTextLayout {
public:
    // `maxLines` and `maxHeight` (pixels) bound the lines; a value of 0 or less
    // leaves that bound out (one of them must be given).
    BoundedTextLayout(const QString& text, const QFont& font, int width, int maxLines, int maxHeight = 0);

    // The start of `text` that `lines` lines of `width` pixels can hold at most
    // (every character is taken to be at least half a pixel wide, a surrogate
    // pair a full one), without cutting a surrogate pair.
    static QString visiblePrefix(const QString& text, int width, int lines);

    // The first line of `text` cut with "…" to `width`, reading no more of
    // the text than one line can show.
    static QString elidedLine(const QString& text, const QFontMetrics& metrics, int width);
    // The first `maxLines` lines of `text`, at most `maxCharacters` of it,
    // ending in "…" when text is left over: for rows that wrap a text
    // themselves but show only its start.
    static QString excerpt(const QString& text, int maxLines, qsizetype maxCharacters);

    const QStringList& lines() const { return lines_; }
    bool truncated() const { return truncated_; }
    int lineSpacing() const { return lineSpacing_; }
    // The height of the shown lines.
    int height() const { return int(lines_.size()) * lineSpacing_; }
    // Draws the lines with their tops from `top`, starting at `left`, in the
    // painter's pen, with this layout's font.
    void draw(QPainter* painter, int left, int top) const;

private:
    QFont font_;
    QStringList lines_;
    int lineSpacing_ = 0;
    bool truncated_ = false;
};

}  // namespace glimmerpad
