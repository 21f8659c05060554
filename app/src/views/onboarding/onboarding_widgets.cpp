/*
 * Holds the building blocks shared by the first-use guide and the screen access card: two button
 * styles, a card frame, a decorative glyph and the reconnect question. The widget makers return
 * new objects that belong to the given parent or, without one, to the layout or container that
 * later adopts them.
 */
#include "views/onboarding/onboarding_widgets.h"

#include "model/settings/onboarding_model.h"
#include "views/common/accessible_roles.h"
#include "views/common/banded_push_button.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace glimmerpad {

QPushButton* makePrimaryButton(const QString& title, QWidget* parent) {
    auto* button = new BandedPushButton(title, parent);
    button->setFixedHeight(44);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    // Text and background use the palette's window colours the other way round, so the button
    // contrasts with a light or a dark theme. The pressed and disabled backgrounds are fixed
    // colours.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 13px; font-weight: 600; color: palette(window); background: palette(window-text);"
        " border: none; border-radius: 11px; }"
        "QPushButton:pressed { background: rgba(40, 40, 40, 190); }"
        "QPushButton:disabled { background: rgba(40, 40, 40, 77); }"));
    return button;
}

QPushButton* makePlainButton(const QString& title, bool dimmed, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(dimmed ? QStringLiteral("QPushButton { border: none; color: rgba(110, 110, 110, 255);"
                                                  " font-size: 12px; padding: 3px; }")
                                 : QStringLiteral("QPushButton { border: none; font-size: 12px; padding: 3px; }"));
    return button;
}

QWidget* makeCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("onboardingCard"));
    // The rule is tied to the object name because QLabel is also a QFrame: a plain QFrame rule
    // would paint the background behind each label in the card.
    card->setStyleSheet(QStringLiteral(
        "QFrame#onboardingCard { background: rgba(128, 128, 128, 26); border-radius: 10px; }"));
    return card;
}

QLabel* makeGlyph(const QString& glyph, int pixelSize, const QString& color, QWidget* parent) {
    auto* label = new QLabel(glyph, parent);
    label->setTextFormat(Qt::PlainText);
    // Size 30 with "#2e9b49" gives "font-size: 30px; color: #2e9b49;". An empty colour leaves out
    // the second part, and the glyph takes the inherited colour.
    label->setStyleSheet(QStringLiteral("font-size: %1px;%2")
                             .arg(pixelSize)
                             .arg(color.isEmpty() ? QString() : QStringLiteral(" color: %1;").arg(color)));
    // The symbol only decorates: a screen reader reads the text beside it.
    markDecorative(*label);
    return label;
}

// Returns at once, and the answer arrives later through the signal. The box deletes itself when
// closed, and the model must still exist when a button is pressed.
void confirmReconnect(QWidget* parent, const QString& title, OnboardingModel& onboarding) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("reconnectConfirmation"));
    box->setWindowTitle(QStringLiteral("글리머패드"));
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(QStringLiteral("X11 디스플레이에 다시 연결해 화면을 읽을 수 있는지 확인합니다."));
    QPushButton* reconnect = box->addButton(QStringLiteral("다시 연결"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    // Makes Escape count as the cancel button, so dismissing the question that way does not
    // reconnect.
    box->setEscapeButton(cancel);
    // The parent is the connection's context, so it must not be null, and the handler goes away
    // with it.
    QObject::connect(box, &QMessageBox::buttonClicked, parent, [&onboarding, reconnect](QAbstractButton* button) {
        if (button == reconnect) onboarding.reconnectPermission();
    });
    box->open();
}

}  // namespace glimmerpad
