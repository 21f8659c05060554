#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace glimmerpad {

class CapturePreferences;
class GrowingTextEdit;
class LimitedLabel;

// The page "전달": every control edits a field of the capture preferences at
// once (text fields keystroke by keystroke); nothing is validated.
class DeliverySettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit DeliverySettingsPage(CapturePreferences& preferences, QWidget* parent = nullptr);

private:
    void refresh();

    CapturePreferences& preferences_;
    QComboBox* format_;
    QCheckBox* archive_;
    LimitedLabel* folder_;
    QLineEdit* documentName_;
    QLineEdit* imageName_;
    GrowingTextEdit* prompt_;
    GrowingTextEdit* documentText_;
    GrowingTextEdit* imageText_;
};

}  // namespace glimmerpad
