#pragma once

#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace glimmerpad {

// The filled accent button that ends a delivery sheet's workflow.
QPushButton* makeProminentButton(const QString& title);
// A borderless button drawn as a link ("Linear에서 열기").
QPushButton* makeLinkButton(const QString& title);
// A read-only, selectable plain-text area (a body from Linear is never rendered).
QPlainTextEdit* makePlainTextArea();

}  // namespace glimmerpad
