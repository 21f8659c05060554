#pragma once

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace glimmerpad {

class CapturePreferences;
class SettingsHost;
class WrappedMessageLabel;

// The page "캡처": the window-shadow switch and the capture shortcut section
// (retry, reset with its confirmation, and the shortcut message lines).
class CaptureSettingsPage : public QWidget {
    Q_OBJECT

public:
    CaptureSettingsPage(SettingsHost& host, CapturePreferences& preferences, QWidget* parent = nullptr);

    // "Ctrl+Alt+Super+" and the letter, or "지정 안 함" for "".
    static QString keyTitle(const QString& key);

    // Opens the reset confirmation (window-modal, never blocking).
    void confirmShortcutReset();

private:
    void refresh();

    SettingsHost& host_;
    CapturePreferences& preferences_;
    QCheckBox* shadow_;
    QList<QComboBox*> pickers_;
    QPushButton* reset_;
    WrappedMessageLabel* message_;
    WrappedMessageLabel* status_;
};

}  // namespace glimmerpad
