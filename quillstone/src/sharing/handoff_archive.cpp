/*
 * Archives a work and puts a fresh one in its place. Both public entry points open a write
 * transaction, check the work inside it and pass it to archive, so the checks and the changes see
 * the same state. archivedWorks reads the recorded rows back.
 */
#include "sharing/handoff_archive.h"

#include "sharing/work_sharing_snapshot.h"
#include "store/record_mapping.h"
#include "store/store_error.h"
#include "util/identifiers.h"

namespace quillstone {

Selection HandoffArchive::archive(const Work& work, db::Transaction& db) {
    // Checked before the first write, so a pending capture leaves nothing changed.
    if (workHasPendingCapture(work.id, db)) throw StoreError(StoreError::Code::pendingCapture);
    // Archiving the same work again only renews its time, so a work has at most one row.
    db.execute(
        "INSERT INTO handoff_archive(workID,archivedAt) VALUES(?,?) "
        "ON CONFLICT(workID) DO UPDATE SET archivedAt=excluded.archivedAt",
        work.id, nowUtc());
    const Work fresh = NotebookStore::insertWork(work.projectID, NotebookStore::defaultWorkTitle(), db);
    // The stored selection moves only if it named the archived work; a user who has since selected
    // another work stays there.
    const std::optional<Selection> saved = fetchSelection(db);
    if (saved && saved->workID == work.id) return NotebookStore::selectWork(fresh.id, db);
    return Selection{1, work.projectID, fresh.id};
}

Selection HandoffArchive::archiveLocalWork(NotebookStore& store, const QString& workID) {
    return store.database().write([&](db::Transaction& db) {
        const std::optional<Work> work = NotebookStore::activeWork(workID, db);
        if (!work || work->isTrashed) throw StoreError::notFound(workID);
        return archive(*work, db);
    });
}

Selection HandoffArchive::archiveHandedOffWork(NotebookStore& store, const WorkSharingSnapshot& snapshot) {
    return store.database().write([&](db::Transaction& db) {
        // Compared inside the write transaction, so that no other write can slip in between the
        // comparison and the archiving.
        if (readSharingSnapshot(snapshot.workID, db) != snapshot) throw StoreError(StoreError::Code::staleRevision);
        const std::optional<Work> work = NotebookStore::activeWork(snapshot.workID, db);
        if (!work) throw StoreError(StoreError::Code::staleRevision);
        return archive(*work, db);
    });
}

std::vector<Work> HandoffArchive::archivedWorks(NotebookStore& store, const QString& projectID) {
    return store.database().read([&](db::Transaction& db) {
        // The inner join leaves out works that were never archived; archivedAt serves only for the
        // order.
        db::Statement s = db.prepare(
            "SELECT w.* FROM works w JOIN handoff_archive a ON a.workID=w.id WHERE w.projectID=? AND w.isTrashed=0 "
            "ORDER BY a.archivedAt DESC");
        s.bindAll(projectID);
        return readAll(s, readWork);
    });
}

}  // namespace quillstone
