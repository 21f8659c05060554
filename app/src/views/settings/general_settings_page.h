#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace glimmerpad {

class FittedStatusLabel;
class WrappedMessageLabel;
class LoginLaunchModel;
class SettingsHost;

// The page "일반": the update section (given by the shell), starting at login,
// the library choice with backup and restore, the storage policy and the help.
class GeneralSettingsPage : public QWidget {
    Q_OBJECT

public:
    GeneralSettingsPage(SettingsHost& host, LoginLaunchModel& login, QWidget* updateSection, QWidget* parent = nullptr);

private:
    void refresh();

    SettingsHost& host_;
    LoginLaunchModel& login_;
    QCheckBox* launch_;
    WrappedMessageLabel* launchStatus_;
    QWidget* approval_;
    WrappedMessageLabel* launchError_;
    QComboBox* library_;
    QWidget* backupRow_;
    QProgressBar* backingUp_;
    FittedStatusLabel* status_;
};

}  // namespace glimmerpad
