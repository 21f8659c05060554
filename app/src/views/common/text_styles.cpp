/*
 * Gives labels a fixed set of looks by changing their own font and palette. makeText() creates a
 * label and hands it to applyTextStyle(), which sets plain text and wrapping before it picks size,
 * weight and colour. Dimmed colours are worked out from the palette at the time of the call, so a
 * later palette change does not recompute them.
 */
#include "views/common/text_styles.h"

#include <QFontDatabase>
#include <QPalette>

namespace glimmerpad {

namespace {

// Keeps the label's family; the weight is set each time, to normal when left out.
void setPixelSize(QLabel* label, int size, QFont::Weight weight = QFont::Normal) {
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(weight);
    label->setFont(font);
}

void setColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

}  // namespace

QColor secondaryTextColor(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    // Replaces the alpha instead of scaling it: dimming an already dimmed colour gives 0.6 again,
    // not 0.36.
    color.setAlphaF(0.6f);
    return color;
}

void applyTextStyle(QLabel* label, TextStyle style) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A case without setColor() leaves the label's current colour as it is.
    switch (style) {
    case TextStyle::body: setPixelSize(label, 13); break;
    case TextStyle::secondary:
        setPixelSize(label, 13);
        setColor(label, secondaryTextColor(label));
        break;
    case TextStyle::callout: setPixelSize(label, 12); break;
    case TextStyle::calloutSecondary:
        setPixelSize(label, 12);
        setColor(label, secondaryTextColor(label));
        break;
    case TextStyle::caption: setPixelSize(label, 11); break;
    case TextStyle::captionSecondary:
        setPixelSize(label, 11);
        setColor(label, secondaryTextColor(label));
        break;
    case TextStyle::headline: setPixelSize(label, 13, QFont::DemiBold); break;
    case TextStyle::title: setPixelSize(label, 22, QFont::DemiBold); break;
    case TextStyle::sheetTitle: setPixelSize(label, 17, QFont::Bold); break;
    case TextStyle::error:
        setPixelSize(label, 12);
        setColor(label, QColor(0xd7, 0x26, 0x1e));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        break;
    case TextStyle::path: {
        // Starts from the system's fixed-width font, not the label's own, since the family has to
        // change.
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
        label->setFont(font);
        setColor(label, secondaryTextColor(label));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        break;
    }
    }
}

QLabel* makeText(const QString& text, TextStyle style, QWidget* parent) {
    // Without a parent the label has no owner until a layout places it in a widget.
    auto* label = new QLabel(parent);
    applyTextStyle(label, style);
    label->setText(text);
    return label;
}

}  // namespace glimmerpad
