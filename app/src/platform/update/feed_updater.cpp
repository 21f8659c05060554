#include "platform/update/feed_updater.h"

#include "model/common/background_task.h"
#include "model/common/error_text.h"

#include "platform/update/update_error.h"
#include "platform/update/update_feed.h"
#include "platform/update/update_installer.h"
#include "util/sha256.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QThread>

namespace glimmerpad {

namespace {

const QString automaticKey = QStringLiteral("update/automaticallyChecks");

}  // namespace

struct FeedUpdater::Outcome {
    std::optional<QString> foundVersion;
    std::optional<QString> executable;  // installed
    std::optional<QString> failure;
};

FeedUpdater::FeedUpdater(SoftwareUpdaterDelegate& delegate, const UpdateConfiguration& configuration, Options options,
                         QObject* parent)
    : QObject(parent),
      delegate_(delegate),
      configuration_(configuration),
      options_(std::move(options)),
      fetcher_(options_.caFile) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (automatic_ && !busy_) run();
        armTimer();
    });
    if (options_.settings) automatic_ = options_.settings->value(automaticKey, false).toBool();
}

FeedUpdater::~FeedUpdater() {
    *alive_ = false;
    stop_.request_stop();
}

void FeedUpdater::start() {
    delegate_.updaterAutomaticChecksChanged(automatic_);
    armTimer();
}

void FeedUpdater::armTimer() {
    if (automatic_) {
        timer_.start(options_.automaticIntervalMs);
    } else {
        timer_.stop();
    }
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    automatic_ = on;
    if (options_.settings) options_.settings->setValue(automaticKey, on);
    armTimer();
    delegate_.updaterAutomaticChecksChanged(on);
}

void FeedUpdater::checkForUpdates() {
    if (!busy_) run();
}

void FeedUpdater::run() {
    busy_ = true;
    const QString feedURL = configuration_.info.value(UpdateConfiguration::feedURLKey).toString();
    const QByteArray publicKey = configuration_.publicKey().value_or(QByteArray());
    const QString running = configuration_.info.value(UpdateConfiguration::versionKey).toString();
    const HttpsFetcher fetcher = fetcher_;
    const QString root = configuration_.installRoot;
    const std::stop_token stop = stop_.get_token();
    QPointer<FeedUpdater> self(this);
    std::shared_ptr<bool> alive = alive_;

    // Each step reports on the GUI thread; the download starts only after the
    // delegate heard of the version.
    auto finish = [self, alive](Outcome outcome) {
        if (!*alive || !self) return;
        FeedUpdater& updater = *self;
        updater.busy_ = false;
        if (outcome.failure) {
            updater.delegate_.updaterAbortedWithError(*outcome.failure);
        } else if (outcome.executable && updater.delegate_.updaterMayRelaunch() && updater.options_.relaunch) {
            updater.options_.relaunch(*outcome.executable);
        }
        emit updater.finished();
    };

    runInBackground(this, [=]() -> Outcome {
        Outcome outcome;
        try {
            const QByteArray feed = fetcher.get(feedURL, UpdateFeed::maxFeedBytes, stop);
            const QByteArray signature = fetcher.get(feedURL + QStringLiteral(".sig"), UpdateFeed::maxSignatureBytes, stop);
            UpdateFeed::verify(feed, signature, publicKey);
            const UpdateFeed parsed = UpdateFeed::parse(feed);
            const auto order = compareVersions(parsed.version, running);
            if (!order || *order <= 0) throw UpdateError(UpdateError::Code::upToDate);
            outcome.foundVersion = parsed.version;
            QMetaObject::invokeMethod(qApp, [self, alive, version = parsed.version] {
                if (*alive && self) self->delegate_.updaterFoundValidUpdate(version);
            }, Qt::QueuedConnection);
            const QByteArray archive = fetcher.get(parsed.archiveURL, parsed.size, stop);
            if (archive.size() != parsed.size || quillstone::Sha256::hex(archive) != parsed.sha256) {
                throw UpdateError(UpdateError::Code::checksum);
            }
            outcome.executable = UpdateInstaller(root).install(archive, parsed.version, stop);
        } catch (const std::exception& error) {
            outcome.failure = errorText(error);
        }
        return outcome;
    }, [finish](TaskOutcome<Outcome> outcome) {
        finish(outcome.value ? std::move(*outcome.value) : Outcome{{}, {}, outcome.error});
    });
}

}  // namespace glimmerpad
