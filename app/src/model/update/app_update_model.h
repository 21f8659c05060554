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
// a one-line Korean status. A check the person started always ends in
// something they see: an alert (nothing newer, or the failure) or the offer
// of a newer version, which waits for their answer; nothing is downloaded
// before they say yes. An automatic check never interrupts: its offer is
// presented without activation and its other endings only set the status.
// The sidebar a check hid comes back when the check ends. GUI thread only.
// `changed()` after every change of a published value.
class AppUpdateModel : public QObject, public SoftwareUpdaterDelegate {
    Q_OBJECT

public:
    // What the model needs of the application around it.
    struct Hooks {
        // The restart guard and the sentence of its refusal.
        std::function<bool()> prepareForRestart;
        std::function<QString()> restartFailure;
        // Hides the sidebar panel before a check; true when it was showing.
        std::function<bool()> hideSidebar;
        // Shows the sidebar again once a check that hid it has ended.
        std::function<void()> showSidebar;
        // Brings the application's windows forward.
        std::function<void()> activate;
        // Shows a modal alert with one "확인" button.
        std::function<void(const QString& title, const QString& message)> alert;
        // Presents the offer (offer(), isInstalling()) in a dialog whose
        // answers call installUpdate() or postponeUpdate(); `activate` is
        // false for an automatic check, whose dialog must not take the focus.
        std::function<void(bool activate)> presentOffer;
    };

    AppUpdateModel(UpdateConfiguration configuration, QStringList arguments, SoftwareUpdaterFactory makeUpdater,
                   Hooks hooks, QObject* parent = nullptr);
    ~AppUpdateModel() override;

    bool automaticallyChecks() const { return automaticallyChecks_; }
    const std::optional<QString>& status() const { return status_; }
    bool isStarted() const { return isStarted_; }
    const UpdateConfiguration& configuration() const { return configuration_; }
    // The newer version waiting for the person's answer.
    const std::optional<UpdateOffer>& offer() const { return offer_; }
    // The person said yes: the download and installation run.
    bool isInstalling() const { return installing_; }

    // "12.3 MB": decimal units as file sizes are shown.
    static QString sizeText(std::int64_t bytes);

    // Starts the engine when updating is possible and "--qa" is not given.
    void start();
    void check();
    void setAutomaticallyChecks(bool value);
    bool allowRestart();
    // The two answers to the offer.
    void installUpdate();
    void postponeUpdate();

    void updaterFoundValidUpdate(const UpdateOffer& offer, bool userInitiated) override;
    void updaterDidNotFindUpdate(bool userInitiated) override;
    void updaterAbortedWithError(const QString& description, bool userInitiated) override;
    bool updaterMayRelaunch() override;
    void updaterAutomaticChecksChanged(bool automaticallyChecks) override;

signals:
    void changed();

private:
    void setStatus(const QString& text);
    void showFailure(const QString& message);
    void restoreSidebar();

    UpdateConfiguration configuration_;
    QStringList arguments_;
    SoftwareUpdaterFactory makeUpdater_;
    Hooks hooks_;
    std::shared_ptr<SoftwareUpdater> controller_;
    bool automaticallyChecks_ = false;
    bool isStarted_ = false;
    std::optional<QString> status_;
    std::optional<UpdateOffer> offer_;
    bool installing_ = false;
    bool sidebarHidden_ = false;
};

}  // namespace glimmerpad
