/*
 * Builds the buttons and the text area that delivery sheets use, each created without a parent, so
 * the caller must add it to a widget's layout or give it a parent for it to be deleted.
 */
#include "views/delivery/delivery_widgets.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace glimmerpad {

QPushButton* makeProminentButton(const QString& title) {
    auto* button = new QPushButton(title);
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 5px; padding: 5px 14px; font-weight: 600; }"
        "QPushButton:pressed { background: palette(dark); }"
        "QPushButton:disabled { background: rgba(128, 128, 128, 60); color: rgba(255, 255, 255, 200); }"));
    return button;
}

QPushButton* makeLinkButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); padding: 0; text-align: left; }"));
    return button;
}

QPlainTextEdit* makePlainTextArea() {
    auto* area = new QPlainTextEdit;
    area->setReadOnly(true);
    // Comes after setReadOnly, which resets the interaction flags and would undo the keyboard
    // selection asked for here.
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return area;
}

}  // namespace glimmerpad
