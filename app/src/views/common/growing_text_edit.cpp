/*
 * Keeps the widget's fixed height equal to the height of its wrapped text, with both scroll bars
 * off. The height is worked out again when the contents change and when a resize may have moved
 * the line breaks.
 */
#include "views/common/growing_text_edit.h"

#include <QTextBlock>
#include <QTextDocument>

namespace glimmerpad {

GrowingTextEdit::GrowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextEdit::fitHeight);
    fitHeight();
}

void GrowingTextEdit::setTextIfDifferent(const QString& text) {
    if (toPlainText() != text) setPlainText(text);
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void GrowingTextEdit::fitHeight() {
    int lines = 0;
    // Counts wrapped lines, not paragraphs; a block that has no lines laid out yet counts as one.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const int height = std::max(1, lines) * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) +
                       frameWidth() * 2 + 2;
    // setFixedHeight() causes another resizeEvent(), which calls back here; the comparison ends
    // that loop.
    if (height != this->height()) setFixedHeight(height);
}

}  // namespace glimmerpad
