// The guarded steps of a delivery, interrupted sends and quarantine.
#include "store/notebook_store.h"

#include "store/record_mapping.h"

namespace quillstone {

namespace {

struct JobAndItem {
    TransferJob job;
    CaptureItem item;
};

// A missing item is reported under the job's identifier, the only one the caller passed in.
JobAndItem readJobAndItem(const QString& jobID, db::Transaction& db) {
    std::optional<TransferJob> job = fetchJob(jobID, db);
    if (!job) throw StoreError::notFound(jobID);
    std::optional<CaptureItem> item = fetchItem(job->itemID, db);
    if (!item) throw StoreError::notFound(jobID);
    return {std::move(*job), std::move(*item)};
}

// A job may move only while it is not restored and its item is untrashed in an active work.
bool itemBlocksTransition(const JobAndItem& pair, db::Transaction& db) {
    return pair.job.restored || pair.item.isTrashed || !NotebookStore::activeWork(pair.item.workID, db);
}

// The item's stored image exists and is not ready.
bool imageNotReady(const CaptureItem& item, db::Transaction& db) {
    if (!item.assetID) return false;
    db::Statement s = db.prepare("SELECT status FROM image_assets WHERE id=?");
    s.bindAll(*item.assetID);
    return s.step() && s.text(0) != QLatin1String("ready");
}

}  // namespace

std::vector<TransferJob> NotebookStore::jobs() {
    return database_->read([](db::Transaction& db) {
        db::Statement s = db.prepare("SELECT * FROM transfer_jobs ORDER BY id");
        return readAll(s, readJob);
    });
}

void NotebookStore::markRendered(const QString& jobID, std::int64_t revision) {
    database_->write([&](db::Transaction& db) {
        JobAndItem pair = readJobAndItem(jobID, db);
        if (pair.job.state != TransferState::preparing || itemBlocksTransition(pair, db))
            throw StoreError(StoreError::Code::invalidTransition);
        // The rendered revision has to match both the item and the job. If revision 3 was rendered
        // while the item moved on to 4, the result is stale and the job stays in preparing.
        if (revision != pair.item.revision || revision != pair.job.sourceRevision || !pair.item.isFinalized)
            throw StoreError(StoreError::Code::staleRevision);
        if (pair.item.hasRedaction && pair.item.reviewedRevision != revision)
            throw StoreError(StoreError::Code::reviewRequired);
        pair.job.state = TransferState::ready;
        updateRecord(pair.job, db);
    });
}

TransferJob NotebookStore::beginSending(const QString& jobID) {
    return database_->write([&](db::Transaction& db) {
        JobAndItem pair = readJobAndItem(jobID, db);
        // The state is checked and changed in one write transaction, so a second call for the same
        // job finds sending instead of ready and throws; two callers cannot both start the
        // delivery.
        if (pair.job.state != TransferState::ready || itemBlocksTransition(pair, db))
            throw StoreError(StoreError::Code::invalidTransition);
        // Repeats the checks of markRendered() because the item may have been edited, or its
        // review lost, between rendering and sending.
        if (!pair.item.isFinalized || pair.job.sourceRevision != pair.item.revision)
            throw StoreError(StoreError::Code::staleRevision);
        if (imageNotReady(pair.item, db)) throw StoreError(StoreError::Code::missingImage);
        if (pair.item.hasRedaction && pair.item.reviewedRevision != pair.job.sourceRevision)
            throw StoreError(StoreError::Code::reviewRequired);
        pair.job.state = TransferState::sending;
        updateRecord(pair.job, db);
        // The returned job already carries the sending state, as it was stored.
        return pair.job;
    });
}

void NotebookStore::recordRemoteIssue(const QString& jobID, const QString& remoteID) {
    if (remoteID.isEmpty()) throw StoreError(StoreError::Code::invalidTransition);
    database_->write([&](db::Transaction& db) {
        std::optional<TransferJob> job = fetchJob(jobID, db);
        if (!job) throw StoreError::notFound(jobID);
        // Besides a running send, an interrupted one and a restored job can be settled once their
        // remote identifier is known. The item is not consulted, so the result can be recorded
        // even when the item was trashed in the meantime.
        if (job->state != TransferState::sending && job->state != TransferState::outcomeUnknown &&
            job->state != TransferState::restoredReview)
            throw StoreError(StoreError::Code::invalidTransition);
        job->remoteIssueID = remoteID;
        job->state = TransferState::completed;
        // With the remote issue known the job no longer needs quarantine, and its completed state
        // keeps later quarantine runs from flagging it again.
        job->restored = false;
        updateRecord(*job, db);
    });
}

void NotebookStore::recoverInterruptedTransfers() {
    database_->write([](db::Transaction& db) {
        // A job returns to preparing only when it is not restored and its delivery record shows
        // that no mutation began. A job with mutationStarted=1, or with no delivery record at all,
        // becomes outcomeUnknown, because sending it again could create a duplicate. A send in
        // progress has the same state as an interrupted one, so call this only while none is
        // running.
        db.execute("UPDATE transfer_jobs SET state = CASE WHEN restored=0 AND id IN (SELECT jobID FROM "
                   "delivery_records WHERE mutationStarted=0) THEN ? ELSE ? END WHERE state=?",
                   rawValue(TransferState::preparing), rawValue(TransferState::outcomeUnknown),
                   rawValue(TransferState::sending));
    });
}

void NotebookStore::quarantineRestoredTransfers() {
    database_->write([](db::Transaction& db) {
        // Flagging the items covers future jobs as well: finalize() copies this flag into each job
        // it creates.
        db.execute("UPDATE items SET restoredFromBackup = 1");
        // Finished and cancelled jobs keep their state. The others, including those in sending,
        // lose theirs to restoredReview and cannot be sent while restored is set.
        db.execute("UPDATE transfer_jobs SET state = ?, restored = 1 WHERE state NOT IN (?, ?)",
                   rawValue(TransferState::restoredReview), rawValue(TransferState::completed),
                   rawValue(TransferState::cancelled));
    });
}

}  // namespace quillstone
