#pragma once

#include "model/update/software_updater.h"
#include "model/update/update_configuration.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerpad {

// The application's side of software updates: decides whether this copy can
// update, starts the update engine, runs user-initiated checks behind two
// guards (a check already running; work that must not be cut off) and keeps
// a one-line Korean status. GUI thread only. `changed()` after every change
// of a published value.
class AppUpdateModel : public QObject, public SoftwareUpdaterDelegate {
    Q_OBJECT

public:
    // What the model needs of the application around it.
    struct Hooks {
        // The restart guard and the sentence of its refusal.
        std::function<bool()> prepareForRestart;
        std::function<QString()> restartFailure;
        // Hides the sidebar panel before a check.
        std::function<void()> hideSidebar;
        // Brings the application's windows forward.
        std::function<void()> activate;
        // Shows a modal alert with one "확인" button.
        std::function<void(const QString& title, const QString& message)> alert;
    };

    AppUpdateModel(UpdateConfiguration configuration, QStringList arguments, SoftwareUpdaterFactory makeUpdater,
                   Hooks hooks, QObject* parent = nullptr);
    ~AppUpdateModel() override;

    bool automaticallyChecks() const { return automaticallyChecks_; }
    const std::optional<QString>& status() const { return status_; }
    bool isStarted() const { return isStarted_; }
    const UpdateConfiguration& configuration() const { return configuration_; }

    // Starts the engine when updating is possible and "--qa" is not given.
    void start();
    void check();
    void setAutomaticallyChecks(bool value);
    bool allowRestart();

    void updaterFoundValidUpdate(const QString& displayVersion) override;
    void updaterAbortedWithError(const QString& description) override;
    bool updaterMayRelaunch() override;
    void updaterAutomaticChecksChanged(bool automaticallyChecks) override;

signals:
    void changed();

private:
    void setStatus(const QString& text);
    void showFailure(const QString& message);

    UpdateConfiguration configuration_;
    QStringList arguments_;
    SoftwareUpdaterFactory makeUpdater_;
    Hooks hooks_;
    std::shared_ptr<SoftwareUpdater> controller_;
    bool automaticallyChecks_ = false;
    bool isStarted_ = false;
    std::optional<QString> status_;
};

}  // namespace glimmerpad
