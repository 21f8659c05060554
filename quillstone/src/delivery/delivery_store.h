#pragma once

#include "delivery/delivery_records.h"
#include "delivery/delivery_resolution.h"
#include "sharing/work_sharing_snapshot.h"
#include "store/notebook_store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillstone {

// The delivery engine's operations on a library's outbox: the queue and the
// due jobs, job creation, and every move of a job through its life. Each
// instance operation is one transaction that re-reads the job and its record
// and checks the state it expects, so a step that comes too late refuses with
// StoreError::invalidTransition (or, for failDelivery, cancelDelivery and
// suspendMalformedDelivery, does nothing) instead of overwriting what the
// user did meanwhile. Static operations run inside the caller's transaction.
class DeliveryStore {
public:
    using Clock = std::function<QDateTime()>;
    using Identifiers = std::function<QString()>;

    // `clock` gives "now" (UTC, whole milliseconds) and `identifiers` new job
    // identifiers; both default to the system's.
    explicit DeliveryStore(NotebookStore& store, Clock clock = {}, Identifiers identifiers = {});

    NotebookStore& notebook() { return store_; }
    QDateTime now() const { return clock_(); }

    // ---- Queue.
    // Every job with its record, ascending by the record's creation time; jobs
    // without record first; ties keep table order. The list is kept until the
    // database changes: reading an unchanged outbox again copies it.
    std::vector<DeliveryStatus> deliveryStatuses();
    std::optional<DeliveryRecord> deliveryRecord(const QString& jobID);
    // One job with its record, as deliveryStatuses() lists it; none when the job is gone.
    std::optional<DeliveryStatus> deliveryStatus(const QString& jobID);
    // Identifiers of the due jobs in queue order: preparing, ready or
    // outcomeUnknown, and either without record, without code and retry
    // time, or with a retry time not after `now`.
    QStringList deliveryCandidates(const QDateTime& now);
    static QStringList dueJobs(const std::vector<DeliveryStatus>& statuses, const QDateTime& now);

    // ---- Job creation.
    // The job's record; an automatic job's is built from its snapshot, or
    // rebuilt while unsent when its first entry no longer matches it.
    DeliveryRecord prepareDeliveryRecord(const QString& jobID);
    // A new issue (or a comment on `parentIssueID`) carrying 1 to 500 items.
    TransferJob enqueueDelivery(const QStringList& itemIDs, const Destination& destination, const QString& title,
                                const std::optional<QString>& parentIssueID,
                                const std::optional<WorkSharingSnapshot>& reviewedSnapshot);
    // A rewrite of the issue or comment a completed job created.
    TransferJob enqueueDeliveryUpdate(const QString& ownerJobID);

    // ---- Inside a caller's transaction.
    // The items' current entries, in the given order; marks them finalised.
    static std::vector<DeliveryEntry> captureEntries(const QStringList& itemIDs, db::Transaction& db);
    // Writes the job's fresh record for `plan` (inserted or replacing) and its member rows.
    static DeliveryRecord saveNewRecord(const TransferJob& job, const DeliveryPlan& plan, const QDateTime& now,
                                        db::Transaction& db);
    // LinearError::authentication unless the connection exists, is enabled
    // and belongs to the destination's organisation.
    static void validateConnection(const Destination& destination, db::Transaction& db);
    // The connection check, then every entry against its item (finalised,
    // same revision, asset and source note), else StoreError::staleRevision.
    static void validateDelivery(const DeliveryPlan& plan, db::Transaction& db);
    static std::optional<DeliveryRecord> fetchRecord(const QString& jobID, db::Transaction& db);
    static void writeRecord(const DeliveryRecord& record, db::Transaction& db);

    // ---- Transitions.
    void suspendMalformedDelivery(const QString& jobID);
    DeliveryRecord beginDeliveryUpload(const QString& jobID);
    void beginDeliveryReconciliation(const QString& jobID);
    void validateDeliveryEffect(const QString& jobID);
    void recordDeliveryUpload(const QString& jobID, const DeliveryUpload& upload);
    void beginDeliveryMutation(const QString& jobID);
    void completeDelivery(const QString& jobID, const QString& remoteID, const QString& remoteURL,
                          const QString& remoteBody);
    void failDelivery(const QString& jobID, const QString& errorCode, const std::optional<QDateTime>& retryAt,
                      bool contentChanged, bool onlyIfUnclaimed);
    void cancelDelivery(const QString& jobID);
    void retryDelivery(const QString& jobID);
    void resumeAuthenticatedDeliveries(const QString& connectionID);

    // ---- Resolution of unsettled jobs.
    // The record of a job in outcomeUnknown or restoredReview, else
    // StoreError::invalidTransition.
    DeliveryRecord resolvableDelivery(const QString& jobID);
    static DeliveryRecord resolvableDelivery(const QString& jobID, db::Transaction& db);
    // Completes the job with the object found ("linkedExisting" unless verified).
    void linkDeliveryResult(const DeliveryExistingResult& result);
    // Cancels the job ("replacedBy:") and queues its content as a new create.
    TransferJob enqueueDeliveryReplacement(const DeliveryReplacementPreview& preview);

    // ---- Change review of stopped updates.
    // The record of an unrestored, unclaimed update stopped by a review code
    // whose owner still holds the target object.
    DeliveryRecord reviewableDeliveryUpdate(const QString& jobID);
    static DeliveryRecord reviewableDeliveryUpdate(const QString& jobID, db::Transaction& db);
    void keepRemoteContent(const QString& jobID);
    TransferJob enqueueCommentAfterChangeReview(const DeliveryChangePreview& preview);

    // The current sharing sources of a plan's items, in plan order.
    static std::vector<SharingSource> currentSources(const DeliveryPlan& plan, db::Transaction& db);
    // DeliveryError::resultUnconfirmed when a job other than `exceptJobID`
    // that may already have delivered (outcomeUnknown, restoredReview)
    // carries one of the items. One pass over the unsettled jobs.
    static void requireNoUnsettledJobs(const QStringList& itemIDs, const QString& exceptJobID, db::Transaction& db);

private:
    // The last queue read and the database content it was read from. Used
    // only inside a transaction, so the connection's lock guards it.
    struct StatusCache;

    NotebookStore& store_;
    Clock clock_;
    Identifiers identifiers_;
    std::shared_ptr<StatusCache> cache_;
};

}  // namespace quillstone
