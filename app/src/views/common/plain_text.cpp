#include "views/common/plain_text.h"

#include "views/common/bounded_text_layout.h"

#include "util/text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTextBoundaryFinder>
#include <QWidget>

namespace glimmerpad {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

namespace {

// Rich text of one paragraph that reads as `text`: the paragraph makes it rich
// text whatever `text` holds, and the escaped text inside reads as nothing but
// characters.
QString literalParagraph(const QString& text, const QString& whiteSpace) {
    return QStringLiteral("<p style='white-space:") + whiteSpace + QStringLiteral("'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace

QString literalRichText(const QString& text) {
    return text.isEmpty() ? text : literalParagraph(text, QStringLiteral("pre-wrap"));
}

QString literalToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    // A short text stays on its lines; a long one wraps.
    return literalParagraph(text, text.size() > 80 ? QStringLiteral("pre-wrap") : QStringLiteral("pre"));
}

void setLiteralToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(literalToolTip(text));
    widget.setAccessibleDescription(text);
}

QString literalMenuText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return shown;
}

QString elidedName(const QString& name, const QFontMetrics& metrics, int width) {
    QString shown = quillstone::onOneLine(BoundedTextLayout::visiblePrefix(name, width, 1));
    if (shown.size() < name.size()) shown += QStringLiteral("…");
    return metrics.elidedText(shown, Qt::ElideRight, width);
}

QString menuNameText(const QString& name) {
    return literalMenuText(elidedName(name, QFontMetrics(QApplication::font("QMenu")), kMenuNameWidth));
}

QString wrappableText(const QString& text, const QFontMetrics& metrics, int width) {
    QString shown;
    shown.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        // A run of blanks, then a run of anything else.
        qsizetype end = start;
        while (end < text.size() && text.at(end).isSpace()) ++end;
        shown += QStringView(text).mid(start, end - start);
        start = end;
        while (end < text.size() && !text.at(end).isSpace()) ++end;
        const QString run = text.mid(start, end - start);
        start = end;
        if (run.size() <= width && metrics.horizontalAdvance(run) <= width) {
            shown += run;
            continue;
        }
        // Qt's layout keeps Hangul syllables, letters and digits together:
        // a zero-width space between graphemes is a place it may break.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
        qsizetype from = 0;
        for (qsizetype to = graphemes.toNextBoundary(); to != -1; to = graphemes.toNextBoundary()) {
            if (from > 0) shown += QChar(0x200B);
            shown += QStringView(run).mid(from, to - from);
            from = to;
        }
    }
    return shown;
}

void setPlainMessage(QMessageBox* box, const QString& text, const QString& informativeText) {
    const QFontMetrics metrics(box->font());
    box->setTextFormat(Qt::PlainText);
    box->setText(wrappableText(text, metrics, kAlertTextWidth));
    // The informative text's label guesses its format (and follows links)
    // whatever the box's format is: it gets escaped rich text.
    box->setInformativeText(literalRichText(wrappableText(informativeText, metrics, kAlertTextWidth)));
}

}  // namespace glimmerpad
