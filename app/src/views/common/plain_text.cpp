#include "views/common/plain_text.h"

#include "views/common/bounded_text_layout.h"

#include "util/text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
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

void setPlainMessage(QMessageBox* box, const QString& text, const QString& informativeText) {
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // The informative text's label guesses its format (and follows links)
    // whatever the box's format is: it gets escaped rich text.
    box->setInformativeText(literalRichText(informativeText));
}

}  // namespace glimmerpad
