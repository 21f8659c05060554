#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QProgressBar;
class QPushButton;

namespace glimmerpad {

// The top row of a maintenance sheet: its title, a busy indicator and one
// button that rejects the dialog (the sheet decides whether it may close).
struct SheetHeader {
    QHBoxLayout* layout = nullptr;
    QProgressBar* busy = nullptr;
    QPushButton* button = nullptr;
};

SheetHeader makeSheetHeader(QDialog& dialog, const QString& title, const QString& buttonTitle);

}  // namespace glimmerpad
