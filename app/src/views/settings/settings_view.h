#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace glimmerpad {

class CapturePreferences;
class CaptureSettingsPage;
class LoginLaunchModel;
class LoginLaunchService;
class SettingsHost;
class WrappedMessageLabel;

// The content of the settings window: a bar of five page buttons over the
// sections of the selected page, with the host's error line at the bottom of
// every page (a refusal of a backup, a restore or a change of library at the
// bottom of "일반" alone), scrolled into sight when a new error comes (a
// backup refused by the settings' own button). It owns one login-launch model, read again when it is shown and
// whenever the application becomes active. Fixed at 600 × 620.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static QStringList pageNames();

    // Parts that other areas of the application provide; absent ones are left
    // out (the "Linear" page then shows only the error line).
    struct Sections {
        std::function<QWidget*()> update;  // the update section of "일반"
        std::function<QWidget*()> linear;  // the Linear connection settings
    };

    SettingsView(SettingsHost& host, CapturePreferences& preferences, LoginLaunchService& loginService,
                 Sections sections = {}, QWidget* parent = nullptr);
    ~SettingsView() override;

    const QString& page() const { return page_; }
    void setPage(const QString& page);
    LoginLaunchModel& login() const { return *login_; }
    CaptureSettingsPage* capturePage() const { return capturePage_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* pageFrame(QWidget* content);
    void refresh();
    // Scrolls the shown page so that its error line is in sight.
    void revealError();

    SettingsHost& host_;
    std::unique_ptr<LoginLaunchModel> login_;
    QString page_;
    QList<QPushButton*> buttons_;
    QStackedWidget* stack_;
    QList<WrappedMessageLabel*> errorLines_;
    std::optional<QString> shownError_;
    CaptureSettingsPage* capturePage_;
};

}  // namespace glimmerpad
