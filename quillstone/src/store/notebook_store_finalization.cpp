// Review, finalisation and item trash.
#include "store/notebook_store.h"

#include "store/record_mapping.h"
#include "util/identifiers.h"
#include "util/text.h"

namespace quillstone {

namespace {

// Turns the empty result of activeItem() into StoreError::notFound, so callers stop before their
// first write and work on a plain record.
CaptureItem requireActiveItem(const QString& itemID, db::Transaction& db) {
    std::optional<CaptureItem> item = NotebookStore::activeItem(itemID, db);
    if (!item) throw StoreError::notFound(itemID);
    return *item;
}

// States in which finalize() may overwrite an existing job's snapshot. pausedForEdit belongs here
// because finalising again is what brings a paused job back; a job in sending or outcomeUnknown
// may already have reached the remote side and keeps what it was sent with.
bool refreshable(TransferState state) {
    return state == TransferState::preparing || state == TransferState::ready ||
           state == TransferState::pausedForEdit || state == TransferState::needsReview;
}

}  // namespace

void NotebookStore::changeRedaction(const QString& itemID, bool hasRedaction) {
    database_->write([&](db::Transaction& db) {
        CaptureItem item = requireActiveItem(itemID, db);
        item.hasRedaction = hasRedaction;
        // Raising the revision makes existing jobs stale. With item and job both at 4, the item
        // moves to 5 and beginSending() refuses the job until finalize() has copied 5 into
        // sourceRevision.
        item.revision += 1;
        item.isFinalized = false;
        item.reviewedRevision.reset();
        updateRecord(item, db);
        pauseUnsent(item.id, db);
    });
}

void NotebookStore::reviewSharedNote(const QString& itemID, std::int64_t revision, const QString& note) {
    database_->write([&](db::Transaction& db) {
        CaptureItem item = requireActiveItem(itemID, db);
        // The caller names the revision that was reviewed. If the item has changed since, the
        // review is refused instead of being attached to content nobody looked at.
        if (item.revision != revision) throw StoreError(StoreError::Code::staleRevision);
        // The revision itself stays as it is: finalize() accepts a review only when both numbers
        // are equal, so raising it here would void the review just stored.
        item.reviewedRevision = revision;
        item.sharedNote = withoutLoneSurrogates(note);
        // An existing job's snapshot may hold an older shared note, so the item has to be
        // finalised again to rebuild it, and its unsent jobs wait until then.
        item.isFinalized = false;
        updateRecord(item, db);
        pauseUnsent(item.id, db);
    });
}

void NotebookStore::finalize(const QString& itemID, db::Transaction& db) {
    CaptureItem item = requireActiveItem(itemID, db);
    if (item.assetID) {
        db::Statement s = db.prepare("SELECT status FROM image_assets WHERE id=?");
        s.bindAll(*item.assetID);
        if (s.step() && s.text(0) != QLatin1String("ready")) throw StoreError(StoreError::Code::missingImage);
    }
    item.isFinalized = true;
    updateRecord(item, db);

    // The item is already stored as finalised here; without a capture source, a destination and a
    // policy other than manual it simply gets no job.
    if (item.source != SourceKind::capture || !item.destinationJSON) return;
    const Destination destination = Destination::fromJson(*item.destinationJSON);
    if (destination.policy == DeliveryPolicy::manual) return;
    if (!item.assetID) throw StoreError(StoreError::Code::missingImage);

    QString text = item.note;
    TransferState state = TransferState::preparing;
    // For a redacted item the private note stays out of the snapshot: the shared note is used, or
    // an empty text when there is none. At revision 5, a review of 5 gives preparing, while a
    // review of 4 or none gives needsReview.
    if (item.hasRedaction) {
        text = item.sharedNote.value_or(QString());
        if (item.reviewedRevision != item.revision) state = TransferState::needsReview;
    }
    const QString snapshot = ItemSnapshot{item.id, item.revision, item.assetID, text, destination}.toJson();

    std::optional<TransferJob> job;
    {
        db::Statement s = db.prepare("SELECT * FROM transfer_jobs WHERE itemID=? AND intent=?");
        s.bindAll(item.id, TransferJob::automaticCreate);
        if (s.step()) job = readJob(s);
    }
    if (job) {
        // A restored job, or one beyond the refreshable states, stays untouched and no second job
        // is created beside it.
        if (job->restored || !refreshable(job->state)) return;
        job->sourceRevision = item.revision;
        job->snapshotJSON = snapshot;
        job->state = state;
        updateRecord(*job, db);
        // Only deliveries that have not started their mutation lose their error and retry time,
        // and only for the listed codes or none. A record with another error code keeps both.
        db.execute("UPDATE delivery_records SET errorCode=NULL, nextAttemptAt=NULL WHERE jobID=? AND "
                   "mutationStarted=0 AND (errorCode IS NULL OR errorCode IN "
                   "('contentChanged','stateChanged','localError'))",
                   job->id);
        return;
    }
    TransferJob created;
    created.id = newIdentifier();
    created.itemID = item.id;
    created.intent = QLatin1String(TransferJob::automaticCreate);
    created.sourceRevision = item.revision;
    created.snapshotJSON = snapshot;
    // An item from a backup gets a job that is blocked from the start: the restored flag makes
    // markRendered() and beginSending() refuse it.
    created.state = item.restoredFromBackup ? TransferState::restoredReview : state;
    created.restored = item.restoredFromBackup;
    insertRecord(created, db);
}

void NotebookStore::finalize(const QString& itemID) {
    database_->write([&](db::Transaction& db) { finalize(itemID, db); });
}

void NotebookStore::finalizeWork(const QString& workID) {
    database_->write([&](db::Transaction& db) {
        if (!activeWork(workID, db)) throw StoreError::notFound(workID);
        // The identifiers are collected first because finalize() updates the same table this query
        // reads.
        QStringList ids;
        {
            db::Statement s = db.prepare("SELECT id FROM items WHERE workID=? AND isTrashed=0 ORDER BY position");
            s.bindAll(workID);
            while (s.step()) ids << s.text(0);
        }
        for (const QString& id : ids) finalize(id, db);
    });
}

void NotebookStore::trashItem(const QString& itemID) {
    database_->write([&](db::Transaction& db) {
        std::optional<CaptureItem> item = fetchItem(itemID, db);
        if (!item) throw StoreError::notFound(itemID);
        // Trashing twice does nothing. This is why the item is read with fetchItem(): activeItem()
        // could not tell a trashed item from a missing one.
        if (item->isTrashed) return;
        if (!activeWork(item->workID, db)) throw StoreError::notFound(itemID);
        {
            db::Statement s = db.prepare(
                "SELECT COUNT(*) FROM capture_tickets WHERE itemID=? AND status IN ('capturing','prepared')");
            s.bindAll(itemID);
            if (s.step() && s.integer(0) > 0) throw StoreError(StoreError::Code::pendingCapture);
        }
        item->isTrashed = true;
        updateRecord(*item, db);
        // Has to follow the update above, since only untrashed items are renumbered: trashing the
        // middle one of 0, 1, 2 leaves 0, 1.
        normalizeOrder(item->workID, db);
        // Reaches jobs made for the item and jobs that carry it as a member. Jobs in other states,
        // such as sending or outcomeUnknown, keep their state.
        db.execute("UPDATE transfer_jobs SET state = ? WHERE (itemID = ? OR id IN (SELECT jobID FROM "
                   "delivery_members WHERE itemID = ?)) AND state IN (?, ?, ?, ?)",
                   rawValue(TransferState::cancelled), itemID, itemID, rawValue(TransferState::preparing),
                   rawValue(TransferState::ready), rawValue(TransferState::pausedForEdit),
                   rawValue(TransferState::needsReview));
    });
}

}  // namespace quillstone
