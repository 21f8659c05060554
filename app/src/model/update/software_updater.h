#pragma once

#include "model/update/update_configuration.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace glimmerpad {

// A newer version named by a verified feed: what the person is asked about.
struct UpdateOffer {
    QString version;     // display version, "1.5"
    QString build;       // "42"
    std::int64_t size = 0;  // bytes of the download
    bool operator==(const UpdateOffer&) const = default;
};

// What the update engine tells its owner. GUI thread. `userInitiated` says
// whether the check was asked for by the person (an automatic check is
// false); the answer to an offer counts as asked for.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    // A signed feed names a newer version. Nothing is downloaded until the
    // owner calls installUpdate(); dismissUpdate() drops the offer.
    virtual void updaterFoundValidUpdate(const UpdateOffer& offer, bool userInitiated) = 0;
    // The feed names nothing newer than the running version.
    virtual void updaterDidNotFindUpdate(bool userInitiated) = 0;
    // A check or installation ended without installing; the Korean reason.
    virtual void updaterAbortedWithError(const QString& description, bool userInitiated) = 0;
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
    // A user-initiated check: fetch and verify the feed, then report.
    virtual void checkForUpdates() = 0;
    // The person said yes to the offer last reported: download, verify,
    // install, then ask the delegate whether to relaunch.
    virtual void installUpdate() = 0;
    // The person said later: the offer is dropped, nothing is downloaded.
    virtual void dismissUpdate() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
};

using SoftwareUpdaterFactory =
    std::function<std::unique_ptr<SoftwareUpdater>(SoftwareUpdaterDelegate& delegate, const UpdateConfiguration&)>;

}  // namespace glimmerpad
