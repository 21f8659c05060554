#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace glimmerpad {

class CapturePreferences;
class SettingsHost;

// The page "캡처": the window-shadow switch and the capture shortcut section
// (retry, reset with its confirmation, and the shortcut message lines).
class CaptureSettingsPage : public QWidget {
    Q_OBJECT

public:
    CaptureSettingsPage(SettingsHost& host, CapturePreferences& preferences, QWidget* parent = nullptr);

    // Where the shell adds the per-command key pickers, above the key note.
    QVBoxLayout* shortcutPickers() const { return pickers_; }

    // Opens the reset confirmation (window-modal, never blocking).
    void confirmShortcutReset();

private:
    void refresh();

    SettingsHost& host_;
    CapturePreferences& preferences_;
    QCheckBox* shadow_;
    QVBoxLayout* pickers_;
    QPushButton* reset_;
    QLabel* message_;
    QLabel* status_;
};

}  // namespace glimmerpad
