#pragma once

#include "model/update/software_updater.h"
#include "platform/update/https_fetcher.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <stop_token>

class QSettings;

namespace glimmerpad {

// The update engine behind the update model: fetches the signed feed,
// verifies its signature over the exact bytes before reading it, refuses a
// version that is not newer than the running one (an old signed feed replayed
// is a downgrade), downloads the archive, checks its size and SHA-256 and
// installs it beside the running version; then asks the delegate whether the
// application may restart, and hands the new executable to `relaunch`.
// Network and file work run off the GUI thread; results come back to it.
// Automatic checks run from a 24-hour single-shot timer while switched on.
class FeedUpdater : public QObject, public SoftwareUpdater {
    Q_OBJECT

public:
    struct Options {
        QString caFile;  // empty: the system's certificates
        // Called on the GUI thread with the new executable once the delegate
        // allowed the restart.
        std::function<void(const QString& executable)> relaunch;
        // Where the automatic-check setting is kept ("update/automaticallyChecks").
        QSettings* settings = nullptr;
        int automaticIntervalMs = 24 * 60 * 60 * 1000;
    };

    FeedUpdater(SoftwareUpdaterDelegate& delegate, const UpdateConfiguration& configuration, Options options,
                QObject* parent = nullptr);
    ~FeedUpdater() override;

    void start() override;
    bool canCheckForUpdates() const override { return !busy_; }
    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool on) override;

signals:
    // A check or installation ended (for tests and the shell).
    void finished();

private:
    struct Outcome;
    void run();
    void armTimer();

    SoftwareUpdaterDelegate& delegate_;
    UpdateConfiguration configuration_;
    Options options_;
    HttpsFetcher fetcher_;
    QTimer timer_;
    bool automatic_ = false;
    bool busy_ = false;
    std::stop_source stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace glimmerpad
