#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace glimmerpad {

enum class LoginLaunchStatus { notRegistered, enabled, requiresApproval, notFound, unknown };

// Starting the application at login, as the desktop keeps it. The platform
// layer implements it (an XDG autostart entry); tests use a fake.
class LoginLaunchService {
public:
    virtual ~LoginLaunchService() = default;
    // Read from the system at each call; never fails.
    virtual LoginLaunchStatus status() const = 0;
    // Throw the system's refusal (a quillstone::Error) unchanged.
    virtual void registerLaunch() = 0;
    virtual void unregisterLaunch() = 0;
    // Shows where the user manages programs started at login.
    virtual void openSettings() = 0;
};

// The launch-at-login switch of the settings window: the status as last read,
// its Korean line, and the last refused change. GUI thread only; the service
// must outlive the model.
class LoginLaunchModel : public QObject {
    Q_OBJECT

public:
    static const QString kChangeFailedPrefix;

    explicit LoginLaunchModel(LoginLaunchService& service, QObject* parent = nullptr);

    LoginLaunchStatus status() const { return status_; }
    const std::optional<QString>& error() const { return error_; }
    bool isEnabled() const { return status_ == LoginLaunchStatus::enabled; }
    QString statusText() const;
    static QString statusText(LoginLaunchStatus status);

    // Reads the status again; the error stays.
    void refresh();
    // Registers or unregisters as the fresh status requires, then reads the
    // status again in every case.
    void setEnabled(bool enabled);
    void openSettings();

signals:
    void changed();

private:
    void readStatus();

    LoginLaunchService& service_;
    LoginLaunchStatus status_ = LoginLaunchStatus::unknown;
    std::optional<QString> error_;
};

}  // namespace glimmerpad
