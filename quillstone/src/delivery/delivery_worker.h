#pragma once

#include "delivery/delivery_records.h"
#include "linear/linear_hosts.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

namespace quillstone {

class CaptureStorage;
class DeliveryStore;
class LinearRemote;
class LinearRemoteProvider;

// Carries due outbox jobs to the tracker, one job at a time on a thread of its
// own. For each job it claims it, checks the account and the destination,
// uploads the images not yet uploaded, builds the body, marks the request as
// started, sends it, checks the answer by its markers and completes the job.
// A job whose earlier send may have reached the tracker (outcomeUnknown, or
// restored) is never sent again: it is looked up and completed only when the
// object found is provably its own. Every failure ends as a code on the
// job's record, with a retry time for the transient ones.
class DeliveryWorker {
public:
    // Draws an integer uniformly from 0 to 2^53 inclusive.
    using Random = std::function<std::uint64_t()>;

    DeliveryWorker(DeliveryStore& store, const CaptureStorage& storage, LinearRemoteProvider& provider,
                   LinearHosts hosts = {}, Random random = {});
    // Waits for a running pass to end; stop it first.
    ~DeliveryWorker();
    DeliveryWorker(const DeliveryWorker&) = delete;
    DeliveryWorker& operator=(const DeliveryWorker&) = delete;

    // At most this many jobs per pass.
    static constexpr int kJobsPerPass = 20;

    // Runs one pass over the jobs due at `now` on the worker's thread. While a
    // pass is under way it returns an already finished future at once and
    // touches nothing. A stop request ends the pass before its next job, or
    // the current job at its next check ("interrupted", retried later).
    QFuture<void> runDue(const QDateTime& now, std::stop_token stop);
    bool isRunning() const { return running_.load(); }

    // What a failure is stored as.
    struct Failure {
        QString code;
        std::optional<QDateTime> retryAt;
        bool contentChanged = false;

        bool operator==(const Failure&) const = default;
    };
    // Maps `error` after `attempts` attempts (at least 1): back-off of
    // 2^min(attempts, 8) seconds times a factor 1 + 0.25 * r / 2^53 from
    // `base` for "offline" and "interrupted"; for rate limiting the longer of
    // that and the server's wait, raised to the next whole second.
    static Failure failureFor(std::exception_ptr error, std::int64_t attempts, const QDateTime& base,
                              std::uint64_t random);
    // The system's cryptographically secure draw from 0 to 2^53 inclusive.
    static std::uint64_t systemRandom();

private:
    void pass(const QDateTime& now, std::stop_token stop);
    void process(const QString& jobID, const QDateTime& now, std::stop_token stop);
    void send(const QString& jobID, DeliveryRecord record, const DeliveryPlan& plan, const LinearRemote& remote,
              std::stop_token stop);
    void persistFailure(const QString& jobID, std::exception_ptr error, const QDateTime& now, bool onlyIfUnclaimed);

    DeliveryStore& store_;
    const CaptureStorage& storage_;
    LinearRemoteProvider& provider_;
    LinearHosts hosts_;
    Random random_;
    std::atomic<bool> running_{false};
    QThreadPool thread_;
};

}  // namespace quillstone
