#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <functional>
#include <optional>

namespace glimmerpad {

// How the program learns whether screens can be captured. On X11 there is no
// permission to grant: the platform layer answers whether the display can be
// read (an X11 session, not XWayland). Each call answers true or false.
struct ScreenAccessChecks {
    std::function<bool()> preflight;        // can the screen be read now?
    std::function<bool()> request;          // ask for access (its answer is ignored)
    // Shows where access is granted; left empty where the desktop has no such
    // place (X11): the guide's own instructions are shown instead.
    std::function<bool()> openSettings;
    std::function<bool()> resetPermission;  // forget and check again
};

// The first-use guide's state (page and completion, kept in the user's
// settings) and what the program knows of screen access. One per process,
// created by the application with the platform's checks; GUI thread only.
class OnboardingModel : public QObject {
    Q_OBJECT

public:
    enum class Step { welcome, permission, ready };
    static QString rawValue(Step step);
    static std::optional<Step> stepFromRaw(const QString& text);

    static const QString kReconnectFailed;
    static const QString kSettingsFailed;
    // How to start an X11 session, shown by showScreenSettings() where there
    // are no settings to open.
    static const QString kSessionGuide;

    // Reads the stored step and completion and checks access once; writes
    // nothing and asks for nothing.
    OnboardingModel(QSettings& defaults, ScreenAccessChecks checks, QObject* parent = nullptr);

    Step step() const { return step_; }
    bool hasCompleted() const { return hasCompleted_; }
    bool screenAccess() const { return screenAccess_; }
    bool permissionRequested() const { return permissionRequested_; }
    const std::optional<QString>& settingsError() const { return settingsError_; }
    bool sessionGuideShown() const { return sessionGuideShown_; }

    void begin();
    // Checks access again; moves the permission page on to the ready page when
    // access is there.
    void refreshPermission();
    // The once-per-user automatic request at the first launch.
    void registerOnFirstLaunch();
    void requestScreenAccess();
    void reconnectPermission();
    // Opens the desktop's settings where access is granted; where there are
    // none, shows the session guide instead (not an error).
    void showScreenSettings();
    // Ends the guide; refused (false, back to the permission page) when access
    // is required and missing.
    bool finish(bool requireScreenAccess);
    void showAgain();

signals:
    void changed();

private:
    void setStep(Step step);
    void setScreenAccess(bool access);
    void setSettingsError(std::optional<QString> error);

    QSettings& defaults_;
    ScreenAccessChecks checks_;
    Step step_ = Step::welcome;
    bool hasCompleted_ = false;
    bool screenAccess_ = false;
    bool permissionRequested_ = false;
    bool sessionGuideShown_ = false;
    std::optional<QString> settingsError_;
};

}  // namespace glimmerpad
