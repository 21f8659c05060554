/*
 * Freezes a work and its items as one comparable value and builds the checks that guard an
 * output's last step. Each read happens in a single transaction, so the title, item order and
 * sources belong to the same state of the library. The checks keep their own copy of what was
 * read, repeat the read when called, and reveal the output only if the comparison holds.
 */
#include "sharing/work_sharing_snapshot.h"

#include "store/notebook_store.h"
#include "store/store_error.h"
#include "util/document_error.h"

namespace quillstone {

bool workHasPendingCapture(const QString& workID, db::Transaction& db) {
    db::Statement s =
        db.prepare("SELECT COUNT(*) FROM capture_tickets WHERE workID=? AND status IN ('capturing','prepared')");
    s.bindAll(workID);
    // COUNT yields one row even when nothing matches, so the step result needs no test.
    s.step();
    return s.integer(0) > 0;
}

WorkSharingSnapshot readSharingSnapshot(const QString& workID, db::Transaction& db) {
    const std::optional<Work> work = NotebookStore::activeWork(workID, db);
    if (!work || work->isTrashed) throw StoreError::notFound(workID);
    // A capture that makes a new item has no item row until it is committed, so the snapshot would
    // silently lack it.
    if (workHasPendingCapture(workID, db)) throw StoreError(StoreError::Code::pendingCapture);
    std::vector<QString> itemIDs;
    {
        // The identifier breaks ties between equal positions. Without it two reads of an unchanged
        // work could differ in order, and the comparison, which is sensitive to order, would call
        // the work stale.
        db::Statement s = db.prepare("SELECT id FROM items WHERE workID=? AND isTrashed=0 ORDER BY position, id");
        s.bindAll(workID);
        while (s.step()) itemIDs.push_back(s.text(0));
    }
    if (itemIDs.empty()) throw DocumentError(DocumentError::Code::emptyWork);
    WorkSharingSnapshot snapshot{work->id, work->title, {}};
    snapshot.sources.reserve(itemIDs.size());
    // One item that cannot be shared, for example an unreviewed one, refuses the whole work.
    for (const QString& itemID : itemIDs) snapshot.sources.push_back(readSharingSource(itemID, db));
    return snapshot;
}

WorkSharingSnapshot sharingSnapshot(NotebookStore& store, const QString& workID) {
    return store.database().read([&](db::Transaction& db) { return readSharingSnapshot(workID, db); });
}

void validateSharingSnapshot(NotebookStore& store, const WorkSharingSnapshot& snapshot) {
    if (sharingSnapshot(store, snapshot.workID) != snapshot) throw StoreError(StoreError::Code::staleRevision);
}

PublishCheck snapshotCheck(NotebookStore& store, const WorkSharingSnapshot& snapshot) {
    // The snapshot is copied into the check, but the store is held by reference and must outlive
    // it.
    return [&store, snapshot](const std::function<void()>& reveal) {
        store.database().read([&](db::Transaction& db) {
            if (readSharingSnapshot(snapshot.workID, db) != snapshot) throw StoreError(StoreError::Code::staleRevision);
            // An exception from reveal leaves through the read transaction to the caller of the
            // check.
            reveal();
        });
    };
}

PublishCheck sourceCheck(NotebookStore& store, const SharingSource& source) {
    return [&store, source](const std::function<void()>& reveal) {
        store.database().read([&](db::Transaction& db) {
            requireSameSource(source, readSharingSource(source.item.id, db));
            reveal();
        });
    };
}

PublishCheck imageCheck(NotebookStore& store, const SharingSource& source) {
    return [&store, source](const std::function<void()>& reveal) {
        store.database().read([&](db::Transaction& db) {
            // The full read still runs first, so an item trashed or in need of review since then
            // is refused before the images are compared.
            requireSameImage(source, readSharingSource(source.item.id, db));
            reveal();
        });
    };
}

}  // namespace quillstone
