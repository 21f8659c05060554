/*
 * Checks a signed feed for a newer version, offers it through the delegate and installs it on
 * request. check() and installUpdate() copy what they need, work in the background and handle the
 * outcome in a second callback that updates the object's state. busy_ lets one of them run at a
 * time, and pending_ holds the offer between them: a check that finds a newer version sets it and
 * an install uses it up. The publish time of the newest accepted feed is kept in the settings and
 * passed to the date check of later feeds.
 */
#include "platform/update/feed_updater.h"

#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "model/settings/user_defaults.h"

#include "platform/update/update_error.h"
#include "platform/update/update_installer.h"
#include "util/sha256.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

namespace glimmerpad {

namespace {

const QString automaticKey = QStringLiteral("update/automaticallyChecks");
const QString newestFeedKey = QStringLiteral("update/newestFeedPublished");

}  // namespace

// The feed is kept even when it is not newer, since its publish time is recorded either way.
struct FeedUpdater::Checked {
    UpdateFeed feed;
    bool newer = false;
};

FeedUpdater::FeedUpdater(SoftwareUpdaterDelegate& delegate, const UpdateConfiguration& configuration, Options options,
                         QObject* parent)
    : QObject(parent),
      delegate_(delegate),
      configuration_(configuration),
      options_(std::move(options)),
      fetcher_(options_.caFile) {
    // Single shot: each timeout arms the next one itself, even when its check was skipped.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // An offer already waiting for its answer is not offered again.
        if (automatic_ && !busy_ && !pending_) check(false);
        armTimer(options_.automaticIntervalMs);
    });
    // Without settings or a stored choice, automatic checks start switched off.
    if (options_.settings) automatic_ = defaults::boolean(*options_.settings, automaticKey).value_or(false);
}

FeedUpdater::~FeedUpdater() {
    *alive_ = false;
    // Asks a running download or install to stop. Its outcome callback may still come, and then
    // finds *alive_ false and returns without touching this object.
    stop_.request_stop();
}

void FeedUpdater::start() {
    delegate_.updaterAutomaticChecksChanged(automatic_);
    armTimer(options_.firstAutomaticCheckMs);
}

// Starting a running timer restarts it, so the delay counts from the latest call.
void FeedUpdater::armTimer(int delayMs) {
    if (automatic_) {
        timer_.start(delayMs);
    } else {
        timer_.stop();
    }
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    automatic_ = on;
    if (options_.settings) {
        defaults::setBoolean(*options_.settings, automaticKey, on);
        options_.settings->sync();
    }
    armTimer(options_.automaticIntervalMs);
    delegate_.updaterAutomaticChecksChanged(on);
}

std::optional<QDateTime> FeedUpdater::newestAccepted() const {
    if (!options_.settings) return std::nullopt;
    const std::optional<QString> text = defaults::text(*options_.settings, newestFeedKey);
    return text ? UpdateFeed::parseTime(*text) : std::nullopt;
}

void FeedUpdater::accepted(const std::optional<QDateTime>& published) {
    if (!options_.settings || !published) return;
    const std::optional<QDateTime> newest = newestAccepted();
    // The stored time only moves forward: with 12:00 stored, a feed published at 11:00 changes
    // nothing.
    if (newest && *newest >= *published) return;
    defaults::setText(*options_.settings, newestFeedKey, UpdateFeed::timeText(*published));
    options_.settings->sync();
}

// Ignored while a check or install runs. Unlike the timer, a request by the user goes ahead with
// an offer waiting, and drops it.
void FeedUpdater::checkForUpdates() {
    if (!busy_) check(true);
}

// Forgets an offer not yet taken up. An install already running has its own copy and goes on.
void FeedUpdater::dismissUpdate() { pending_.reset(); }

void FeedUpdater::check(bool userInitiated) {
    busy_ = true;
    // Dropped before the result is known, so after a failed check there is nothing to install.
    pending_.reset();
    const QString feedURL = configuration_.info.value(UpdateConfiguration::feedURLKey).toString();
    const QByteArray publicKey = configuration_.publicKey().value_or(QByteArray());
    const QString running = configuration_.info.value(UpdateConfiguration::versionKey).toString();
    const HttpsFetcher fetcher = fetcher_;
    const std::optional<QDateTime> newest = newestAccepted();
    const QDateTime now = options_.now();
    const std::stop_token stop = stop_.get_token();
    std::shared_ptr<bool> alive = alive_;
    QPointer<FeedUpdater> self(this);

    // The worker uses only the copies made above, never this object, which may be destroyed
    // meanwhile. The order matters: the signature is checked over the raw bytes before they are
    // parsed, and any exception ends the check with nothing recorded or offered.
    runInBackground(this, [=]() -> Checked {
        const QByteArray feed = fetcher.get(feedURL, UpdateFeed::maxFeedBytes, stop);
        const QByteArray signature = fetcher.get(feedURL + QStringLiteral(".sig"), UpdateFeed::maxSignatureBytes, stop);
        UpdateFeed::verify(feed, signature, publicKey);
        Checked checked{UpdateFeed::parse(feed), false};
        UpdateFeed::checkDate(checked.feed.published, newest, now);
        const auto order = compareVersions(checked.feed.version, running);
        // Versions that cannot be compared count as not newer, and so do equal ones.
        checked.newer = order && *order > 0;
        return checked;
    }, [self, alive, userInitiated](TaskOutcome<Checked> outcome) {
        if (!*alive || !self) return;
        FeedUpdater& updater = *self;
        // Cleared before the delegate is told, as pending_ is set before it, so the delegate can
        // call installUpdate() straight from its callback.
        updater.busy_ = false;
        if (outcome.value) {
            updater.accepted(outcome.value->feed.published);
            if (outcome.value->newer) {
                const UpdateFeed& feed = outcome.value->feed;
                updater.pending_ = feed;
                updater.delegate_.updaterFoundValidUpdate(UpdateOffer{feed.version, feed.build, feed.size},
                                                          userInitiated);
            } else {
                updater.delegate_.updaterDidNotFindUpdate(userInitiated);
            }
        } else if (!outcome.cancelled) {
            // A cancelled check skips this report but still emits finished().
            updater.delegate_.updaterAbortedWithError(
                outcome.error.value_or(errorText(UpdateError(UpdateError::Code::network))), userInitiated);
        }
        emit updater.finished();
    });
}

void FeedUpdater::installUpdate() {
    if (busy_ || !pending_) return;
    busy_ = true;
    const UpdateFeed feed = *pending_;
    // An offer serves one attempt: after a failed install a new check has to find it again.
    pending_.reset();
    const HttpsFetcher fetcher = fetcher_;
    const QString root = configuration_.installRoot;
    const QString running = configuration_.executablePath;
    const std::stop_token stop = stop_.get_token();
    std::shared_ptr<bool> alive = alive_;
    QPointer<FeedUpdater> self(this);

    runInBackground(this, [=]() -> QString {
        const QByteArray archive = fetcher.get(feed.archiveURL, feed.size, stop);
        // The fetch is given feed.size as its limit, which a shorter archive would pass, so the
        // exact size is compared too. Nothing is handed to the installer unless size and hash both
        // match.
        if (archive.size() != feed.size || quillstone::Sha256::hex(archive) != feed.sha256) {
            throw UpdateError(UpdateError::Code::checksum);
        }
        return UpdateInstaller(root, running).install(archive, feed.version, stop);
    }, [self, alive](TaskOutcome<QString> outcome) {
        if (!*alive || !self) return;
        FeedUpdater& updater = *self;
        updater.busy_ = false;
        if (outcome.value) {
            // The install is complete by now. If the delegate declines or no relaunch function is
            // set, the running program simply carries on.
            if (updater.delegate_.updaterMayRelaunch() && updater.options_.relaunch) {
                updater.options_.relaunch(*outcome.value);
            }
        } else if (!outcome.cancelled) {
            // Reported as user initiated, since an install starts only through installUpdate(),
            // never from the timer.
            updater.delegate_.updaterAbortedWithError(
                outcome.error.value_or(errorText(UpdateError(UpdateError::Code::install))), true);
        }
        emit updater.finished();
    });
}

}  // namespace glimmerpad
