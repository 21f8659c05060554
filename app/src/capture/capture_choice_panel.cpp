/*
 * Shows a fixed-size dialog with one drop-down list and two buttons, and reports the user's
 * decision through two callbacks. Return and the capture button end in confirm(); Escape, the
 * close button and the cancel button end in cancelChoice(). Neither hides the dialog, so whoever
 * sets the callbacks does that and may refill the same dialog through setChoices().
 */
#include "capture/capture_choice_panel.h"

#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace glimmerpad {

CaptureChoicePanel::CaptureChoicePanel(const QString& title, const QStringList& labels, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setFixedSize(540, 200);
    list_ = new QComboBox(this);
    list_->setGeometry(24, 200 - 90 - 32, 492, 32);
    // Needs list_ to exist already, but not the buttons.
    setChoices(title, labels);
    capture_ = new QPushButton(QStringLiteral("캡처"), this);
    capture_->setGeometry(420, 200 - 24 - 32, 96, 32);
    capture_->setDefault(true);
    capture_->setAutoDefault(true);
    cancel_ = new QPushButton(QStringLiteral("취소"), this);
    cancel_->setGeometry(314, 200 - 24 - 32, 96, 32);
    cancel_->setAutoDefault(false);
    connect(capture_, &QPushButton::clicked, this, &CaptureChoicePanel::confirm);
    connect(cancel_, &QPushButton::clicked, this, &CaptureChoicePanel::cancelChoice);
}

void CaptureChoicePanel::setChoices(const QString& title, const QStringList& labels) {
    setWindowTitle(title);
    list_->clear();
    list_->addItems(labels);
    // With no entries the index is -1, which confirm() then passes on as it is.
    list_->setCurrentIndex(labels.isEmpty() ? -1 : 0);
    list_->setAccessibleName(title);
}

void CaptureChoicePanel::confirm() {
    if (onConfirm) onConfirm(list_->currentIndex());
}

void CaptureChoicePanel::cancelChoice() {
    if (onCancel) onCancel();
}

QScreen* CaptureChoicePanel::openingScreen() {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    if (const QWindow* focused = QGuiApplication::focusWindow(); focused && focused->screen()) return focused->screen();
    return QGuiApplication::primaryScreen();
}

void CaptureChoicePanel::centerOn(QScreen* screen) {
    if (!screen) return;
    setScreen(screen);
    // For an available area of 1920x1080 at the origin, (959, 539) - (269, 99) puts the top-left
    // corner at (690, 440).
    move(screen->availableGeometry().center() - rect().center());
}

// Escape and the window's close button.
void CaptureChoicePanel::reject() { cancelChoice(); }

}  // namespace glimmerpad
