/*
 * Carries due jobs to the remote service, one after another on a single background thread. A pass
 * asks the store for candidates. A job that may already have been delivered is reconciled; any
 * other is claimed, its images are uploaded and its issue or comment is written. The store is
 * consulted again between the steps, so a job changed meanwhile stops before the next effect.
 * Errors become a code and perhaps a retry time on the job's record and do not reach the caller of
 * runDue.
 */
#include "delivery/delivery_worker.h"

#include "delivery/delivery_body.h"
#include "delivery/delivery_checks.h"
#include "delivery/delivery_error.h"
#include "delivery/delivery_store.h"
#include "delivery/linear_remote_provider.h"
#include "linear/linear_error.h"
#include "linear/linear_remote.h"
#include "sharing/sharing_source.h"
#include "storage/capture_storage.h"
#include "store/store_error.h"
#include "util/background_thread.h"
#include "util/fs.h"

#include <QPromise>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <memory>

namespace quillstone {

namespace {

// A double holds every whole number up to 2^53 exactly, so the division in failureFor loses
// nothing.
constexpr std::uint64_t kTwoTo53 = std::uint64_t(1) << 53;

}  // namespace

DeliveryWorker::DeliveryWorker(DeliveryStore& store, const CaptureStorage& storage, LinearRemoteProvider& provider,
                               LinearHosts hosts, Random random)
    : store_(store), storage_(storage), provider_(provider), hosts_(std::move(hosts)),
      random_(random ? std::move(random) : Random(systemRandom)) {
    // One thread is enough, as running_ lets only one pass exist at a time.
    thread_.setMaxThreadCount(1);
}

// The running pass uses this object and the references it holds, so it must end first. Nothing is
// cancelled here: without a stop request through the token, the wait lasts as long as the pass.
DeliveryWorker::~DeliveryWorker() { thread_.waitForDone(); }

std::uint64_t DeliveryWorker::systemRandom() {
    // 54 random bits, drawn again when above 2^53: uniform on 0 ... 2^53.
    for (;;) {
        // Of the 2^54 possible values 2^53 + 1 are kept, so about every second draw succeeds.
        // Folding the rest back with a remainder would favour some values.
        const std::uint64_t r = QRandomGenerator::system()->generate64() >> 10;
        if (r <= kTwoTo53) return r;
    }
}

QFuture<void> DeliveryWorker::runDue(const QDateTime& now, std::stop_token stop) {
    // Testing and setting in one step lets only one of two simultaneous calls start a pass. The
    // other gets a finished future at once, which does not mean that the due jobs were handled.
    if (running_.exchange(true)) return QtFuture::makeReadyFuture();
    // A QPromise cannot be copied; the shared pointer lets the task hold it and keeps it alive
    // until finish().
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    thread_.start([this, now, stop, promise] {
        becomeBackgroundThread();
        try {
            pass(now, stop);
        } catch (...) {
            // A pass never fails; what could not be stored stays as it was.
        }
        // Cleared before the future finishes, so a caller who starts the next pass on completion
        // is not turned away.
        running_ = false;
        promise->finish();
    });
    return future;
}

void DeliveryWorker::pass(const QDateTime& now, std::stop_token stop) {
    QStringList due;
    try {
        due = store_.deliveryCandidates(now);
    } catch (...) {
        return;
    }
    // Jobs beyond the limit keep their state and wait for a later pass.
    const qsizetype count = std::min<qsizetype>(due.size(), kJobsPerPass);
    for (qsizetype i = 0; i < count; ++i) {
        if (stop.stop_requested()) return;
        process(due[i], now, stop);
    }
}

void DeliveryWorker::process(const QString& jobID, const QDateTime& now, std::stop_token stop) {
    // These two flags tell the catch block how far the job got, and so whether the failure may be
    // written unconditionally.
    bool claimed = false;
    bool reconciling = false;
    try {
        DeliveryRecord record = store_.prepareDeliveryRecord(jobID);
        // Only this job is read: the same as picking it from the whole queue.
        const std::optional<DeliveryStatus> status = store_.deliveryStatus(jobID);
        if (!status) return;
        const TransferJob* job = &status->job;
        const DeliveryPlan plan = record.plan();
        // Such a job may already exist on the remote side, so it is looked up there; sending it
        // again could create a duplicate.
        reconciling = job->state == TransferState::outcomeUnknown || job->restored;
        if (reconciling) {
            store_.beginDeliveryReconciliation(jobID);
        } else {
            record = store_.beginDeliveryUpload(jobID);
            // Set only once the store has accepted the claim, so a refused claim is handled below
            // as unclaimed.
            claimed = true;
        }
        checkStop(stop);

        const std::shared_ptr<const LinearRemote> remote =
            DeliveryChecks::connectedRemote(store_, provider_, plan.destination, stop);

        if (reconciling) {
            DeliveryChecks::reconcile(store_, jobID, record, plan, *remote, stop);
            return;
        }
        send(jobID, std::move(record), plan, *remote, stop);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The attempt belongs to this worker, so its failure is stored without the unclaimed
        // condition.
        if (claimed || reconciling) {
            persistFailure(jobID, error, now, false);
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const StoreError& e) {
            // The job moved on before it could be claimed, for instance because the user cancelled
            // it. That is no failure, so nothing is written.
            if (e.code() == StoreError::Code::invalidTransition) return;
        } catch (...) {
        }
        std::optional<DeliveryRecord> record;
        try {
            record = store_.deliveryRecord(jobID);
        } catch (...) {
        }
        // A record that is absent or unreadable cannot take a failure code, so the job itself is
        // suspended.
        if (!record) {
            try {
                store_.suspendMalformedDelivery(jobID);
            } catch (...) {
            }
            return;
        }
        // The job was never claimed here, so the failure must not overwrite a claim made in the
        // meantime.
        persistFailure(jobID, error, now, true);
    }
}

void DeliveryWorker::send(const QString& jobID, DeliveryRecord record, const DeliveryPlan& plan,
                          const LinearRemote& remote, std::stop_token stop) {
    // Destination and target are checked before the first upload, so a job that cannot succeed
    // sends no images.
    remote.verifyDestination(plan.destination, stop);
    DeliveryChecks::verifyTarget(store_, plan, remote, stop);

    // Starts from the uploads earlier attempts have recorded, so a retry continues where they
    // ended.
    std::vector<DeliveryUpload> uploads = record.uploads();
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const DeliveryEntry& entry = plan.entries[i];
        checkStop(stop);
        // Asked again for each entry, because earlier uploads take time in which the job may have
        // changed.
        store_.validateDeliveryEffect(jobID);
        const PreparedSharingItem prepared = prepareSharing(storage_, entry.itemID);
        // The file content must still be what the plan captured; a mismatch ends as
        // "contentChanged" through failureFor.
        if (prepared.revision != entry.revision || prepared.note != entry.note)
            throw StoreError(StoreError::Code::staleRevision);
        if (!prepared.png) continue;
        const QString digest = DeliveryBody::hash(*prepared.png);
        // Item, revision and image hash must all agree for an upload to be reused. If the first of
        // three images went up before a failure, the retry sends only the other two.
        const bool uploaded = std::any_of(uploads.begin(), uploads.end(), [&](const DeliveryUpload& u) {
            return u.itemID == entry.itemID && u.revision == entry.revision && u.sha256 == digest;
        });
        if (uploaded) continue;
        store_.validateDeliveryEffect(jobID);
        // Numbered by position in the plan: the first entry gives 001.png, the 42nd 042.png.
        // Entries without an image leave gaps.
        const QString filename = QStringLiteral("%1.png").arg(i + 1, 3, 10, QLatin1Char('0'));
        const QString assetURL = remote.uploadPNG(*prepared.png, filename, stop);
        const DeliveryUpload upload{entry.itemID, entry.revision, digest, assetURL};
        // Stored right after each upload, so a failure on a later image does not lose this
        // address.
        store_.recordDeliveryUpload(jobID, upload);
        // Drops an outdated upload of the same item, leaving the body one address per item.
        std::erase_if(uploads, [&](const DeliveryUpload& u) { return u.itemID == entry.itemID; });
        uploads.push_back(upload);
    }

    const QString body = DeliveryBody::markdown(jobID, plan, uploads, hosts_);
    checkStop(stop);
    // Checked a second time because the uploads may have taken long enough for the remote object
    // to change.
    DeliveryChecks::verifyTarget(store_, plan, remote, stop);
    checkStop(stop);
    // Must precede the remote write. Were it recorded afterwards, a crash in between would leave a
    // job that looks unsent although its object may exist.
    store_.beginDeliveryMutation(jobID);

    // The create kinds hand the job's own identifier to the remote call and to the finishing step;
    // the update kinds hand over the target's.
    switch (plan.kind) {
    case DeliveryKind::createIssue:
        DeliveryChecks::finishIssue(
            store_, jobID,
            remote.createIssue(jobID, DeliveryChecks::issueTitle(plan), body, plan.destination, stop), plan, jobID);
        break;
    case DeliveryKind::createComment:
        if (!plan.parentIssueID) throw StoreError(StoreError::Code::invalidDestination);
        DeliveryChecks::finishComment(store_, jobID, remote.createComment(jobID, *plan.parentIssueID, body, stop),
                                      plan, jobID);
        break;
    case DeliveryKind::updateIssue:
        if (!plan.targetObjectID) throw DeliveryError(DeliveryError::Code::notOwned);
        DeliveryChecks::finishIssue(
            store_, jobID,
            remote.updateIssue(*plan.targetObjectID, DeliveryChecks::issueTitle(plan), body, stop), plan,
            *plan.targetObjectID);
        break;
    case DeliveryKind::updateComment:
        if (!plan.targetObjectID) throw DeliveryError(DeliveryError::Code::notOwned);
        DeliveryChecks::finishComment(store_, jobID, remote.updateComment(*plan.targetObjectID, body, stop), plan,
                                      *plan.targetObjectID);
        break;
    }
}

DeliveryWorker::Failure DeliveryWorker::failureFor(std::exception_ptr error, std::int64_t attempts,
                                                   const QDateTime& base, std::uint64_t random) {
    // The delay doubles with each attempt: 2 seconds after one, 32 after five, and 256 from the
    // eighth on.
    const double exponent = static_cast<double>(std::clamp<std::int64_t>(attempts, 0, 8));
    const double d = std::min(std::pow(2.0, exponent), 300.0);
    // Stretches the delay by up to a quarter so that jobs which failed together do not all return
    // together. Three attempts and a random value of 2^52 give 8 * 1.125 = 9 seconds.
    const double factor = random >= kTwoTo53 ? 1.25 : 1.0 + 0.25 * static_cast<double>(random) / double(kTwoTo53);
    const double delay = d * factor;
    const auto later = [&](double seconds) { return base.addMSecs(static_cast<qint64>(std::floor(seconds * 1000.0))); };
    const auto none = std::optional<QDateTime>();
    try {
        std::rethrow_exception(error);
    } catch (const LinearError& e) {
        using C = LinearError::Code;
        switch (e.code()) {
        case C::rateLimited: {
            // Takes the longer of the own delay and the wait the service asked for, rounded up to
            // a full second so the retry is never early. With base at 100.2, a delay of 9 and a
            // wait of 60, the retry falls at 161.
            const double at = static_cast<double>(base.toMSecsSinceEpoch()) / 1000.0 +
                              std::max(delay, static_cast<double>(e.seconds()));
            return {QStringLiteral("rateLimited"),
                    QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::ceil(at)), Qt::UTC), false};
        }
        // A code without a retry time keeps the job out of the due list until another operation
        // moves it.
        case C::authentication: return {QStringLiteral("authentication"), none, false};
        case C::forbidden: return {QStringLiteral("permission"), none, false};
        case C::notFound: return {QStringLiteral("resultUnconfirmed"), none, false};
        case C::transport: return {QStringLiteral("offline"), later(delay), false};
        case C::destinationMismatch: return {QStringLiteral("destination"), none, false};
        case C::rejected:
        case C::invalidResponse:
        case C::unsafeUpload: return {QStringLiteral("responseUnconfirmed"), none, false};
        }
    } catch (const DeliveryError& e) {
        switch (e.code()) {
        case DeliveryError::Code::notOwned: return {QStringLiteral("notOwned"), none, false};
        case DeliveryError::Code::remoteChanged: return {QStringLiteral("remoteChanged"), none, false};
        case DeliveryError::Code::resultUnconfirmed: return {QStringLiteral("resultUnconfirmed"), none, false};
        // Leaves the switch and ends as "localError" below, like any error without a case of its
        // own.
        case DeliveryError::Code::emptySelection: break;
        }
    } catch (const StoreError& e) {
        switch (e.code()) {
        case StoreError::Code::notFound:
        case StoreError::Code::reviewRequired:
        case StoreError::Code::staleRevision:
        // The true flag tells failDelivery that the local content is the cause, not the service.
        case StoreError::Code::missingImage: return {QStringLiteral("contentChanged"), none, true};
        case StoreError::Code::invalidTransition: return {QStringLiteral("stateChanged"), none, true};
        default: break;
        }
    } catch (const Cancelled&) {
        // A stop is not the job's fault, so it gets a retry time like a lost connection.
        return {QStringLiteral("interrupted"), later(delay), false};
    } catch (...) {
    }
    return {QStringLiteral("localError"), none, false};
}

void DeliveryWorker::persistFailure(const QString& jobID, std::exception_ptr error, const QDateTime& now,
                                    bool onlyIfUnclaimed) {
    // Stands when the record cannot be read, giving a delay of 2 to 2.5 seconds.
    std::int64_t attempts = 1;
    try {
        if (const auto record = store_.deliveryRecord(jobID)) attempts = record->attemptCount;
    } catch (...) {
    }
    const QDateTime current = store_.now();
    // A pass can run long, so the delay counts from the present; if the clock was set back
    // meanwhile, it counts from the start of the pass.
    const QDateTime base = now > current ? now : current;
    const Failure failure = failureFor(error, attempts, base, random_());
    try {
        // If even this write fails, the job keeps the state last stored and the pass goes on with
        // the next one.
        store_.failDelivery(jobID, failure.code, failure.retryAt, failure.contentChanged, onlyIfUnclaimed);
    } catch (...) {
    }
}

}  // namespace quillstone
