#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace glimmerpad {

class OnboardingModel;

// The sidebar's primary button look: a full-width, 44-point-high semibold
// label in the window colour on a dark rounded rectangle.
QPushButton* makePrimaryButton(const QString& title, QWidget* parent = nullptr);
// A plain borderless button; `dimmed` draws its text in the secondary colour.
QPushButton* makePlainButton(const QString& title, bool dimmed = false, QWidget* parent = nullptr);
// A rounded, lightly tinted card.
QWidget* makeCard(QWidget* parent = nullptr);
// A glyph drawn large in `color` (icons of the guide's pages); assistive
// technology passes over it.
QLabel* makeGlyph(const QString& glyph, int pixelSize, const QString& color = {}, QWidget* parent = nullptr);

// Opens the window-modal confirmation of a reconnection over `parent` with
// the given title; "다시 연결" reconnects, "취소" (and Escape) does nothing.
void confirmReconnect(QWidget* parent, const QString& title, OnboardingModel& onboarding);

}  // namespace glimmerpad
