#include "views/onboarding/onboarding_widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace glimmerpad {

QPushButton* makePrimaryButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFixedHeight(44);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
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
    card->setStyleSheet(QStringLiteral(
        "QFrame#onboardingCard { background: rgba(128, 128, 128, 26); border-radius: 10px; }"));
    return card;
}

QLabel* makeGlyph(const QString& glyph, int pixelSize, const QString& color, QWidget* parent) {
    auto* label = new QLabel(glyph, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size: %1px;%2")
                             .arg(pixelSize)
                             .arg(color.isEmpty() ? QString() : QStringLiteral(" color: %1;").arg(color)));
    return label;
}

}  // namespace glimmerpad
