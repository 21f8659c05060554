#pragma once

#include "model/update/software_updater.h"
#include "platform/update/https_fetcher.h"
#include "platform/update/update_feed.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QSettings;

namespace glimmerpad {

// The update engine behind the update model. A check fetches the signed
// feed, verifies its signature over the exact bytes before reading it,
// refuses a feed older than the newest one this copy accepted (a replay) or
// dated too far ahead, and a version that is not newer than the running one
// (an old signed feed replayed is a downgrade); it then reports the offer and
// waits. Only installUpdate() downloads the archive, checks its size and
// SHA-256 and installs it beside the running version; then the delegate is
// asked whether the application may restart, and `relaunch` gets the new
// executable. Network and file work run off the GUI thread; results come
// back to it. While automatic checks are on, the first runs shortly after
// start and the next every 24 hours.
class FeedUpdater : public QObject, public SoftwareUpdater {
    Q_OBJECT

public:
    struct Options {
        QString caFile;  // empty: the system's certificates
        // Called on the GUI thread with the new executable once the delegate
        // allowed the restart.
        std::function<void(const QString& executable)> relaunch;
        // The application's settings file: the automatic-check setting
        // ("update/automaticallyChecks") and the date of the newest feed
        // accepted ("update/newestFeedPublished").
        QSettings* settings = nullptr;
        int automaticIntervalMs = 24 * 60 * 60 * 1000;
        int firstAutomaticCheckMs = 60 * 1000;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    FeedUpdater(SoftwareUpdaterDelegate& delegate, const UpdateConfiguration& configuration, Options options,
                QObject* parent = nullptr);
    ~FeedUpdater() override;

    void start() override;
    bool canCheckForUpdates() const override { return !busy_; }
    void checkForUpdates() override;
    void installUpdate() override;
    void dismissUpdate() override;
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool on) override;

signals:
    // A check or installation ended (for tests and the shell).
    void finished();

private:
    struct Checked;
    void check(bool userInitiated);
    void armTimer(int delayMs);
    std::optional<QDateTime> newestAccepted() const;
    void accepted(const std::optional<QDateTime>& published);

    SoftwareUpdaterDelegate& delegate_;
    UpdateConfiguration configuration_;
    Options options_;
    HttpsFetcher fetcher_;
    QTimer timer_;
    bool automatic_ = false;
    bool busy_ = false;
    std::optional<UpdateFeed> pending_;  // the offer waiting for an answer
    std::stop_source stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace glimmerpad
