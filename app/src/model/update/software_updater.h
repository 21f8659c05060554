#pragma once

#include "model/update/update_configuration.h"

#include <QString>
#include <functional>
#include <memory>

namespace glimmerpad {

// What the update engine tells its owner. GUI thread.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    // A signed feed names a newer version (its display text).
    virtual void updaterFoundValidUpdate(const QString& displayVersion) = 0;
    // A check or installation ended without installing; the Korean reason.
    virtual void updaterAbortedWithError(const QString& description) = 0;
    // A new version is in place: may the application end and start it?
    virtual bool updaterMayRelaunch() = 0;
    // The automatic-check setting changed (also reported once at start).
    virtual void updaterAutomaticChecksChanged(bool automaticallyChecks) = 0;
};

// The update engine as the update model drives it. GUI thread.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    // Starts the automatic-check schedule; throws on failure.
    virtual void start() = 0;
    // False while a check or installation runs.
    virtual bool canCheckForUpdates() const = 0;
    // A user-initiated check (fetch, verify, install, ask to relaunch).
    virtual void checkForUpdates() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
};

using SoftwareUpdaterFactory =
    std::function<std::unique_ptr<SoftwareUpdater>(SoftwareUpdaterDelegate& delegate, const UpdateConfiguration&)>;

}  // namespace glimmerpad
