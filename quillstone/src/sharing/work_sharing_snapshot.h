#pragma once

#include "sharing/publish_check.h"
#include "sharing/sharing_source.h"

#include <QString>
#include <vector>

namespace quillstone {

// A work frozen for output: its title and its untrashed items in order. Read
// once when an output starts and read again, and compared, right before the
// output becomes visible.
struct WorkSharingSnapshot {
    QString workID;
    QString title;
    std::vector<SharingSource> sources;  // by position, then identifier

    friend bool operator==(const WorkSharingSnapshot&, const WorkSharingSnapshot&) = default;
};

// True while a capture of the work is still being saved (a ticket
// "capturing" or "prepared").
bool workHasPendingCapture(const QString& workID, db::Transaction& db);

// Reads the snapshot inside the caller's transaction. Throws StoreError::notFound
// (work missing, trashed or in a trashed project), StoreError::pendingCapture,
// DocumentError::emptyWork (no untrashed items) and the first item's error of
// readSharingSource.
WorkSharingSnapshot readSharingSnapshot(const QString& workID, db::Transaction& db);
WorkSharingSnapshot sharingSnapshot(NotebookStore& store, const QString& workID);

// Reads the work again; any difference is StoreError::staleRevision (reading
// errors pass through).
void validateSharingSnapshot(NotebookStore& store, const WorkSharingSnapshot& snapshot);

// The publish check of an output built from `snapshot`: inside one read
// transaction the work is read again and compared, and only then is the output
// revealed, so no edit can land between the check and the output appearing.
PublishCheck snapshotCheck(NotebookStore& store, const WorkSharingSnapshot& snapshot);

// The same for an output of one item built from `source`.
PublishCheck sourceCheck(NotebookStore& store, const SharingSource& source);

// The same for the shareable image of one item rendered from `source`: only
// what the image is made of is compared (requireSameImage), so a note typed
// meanwhile does not refuse an image that does not hold it.
PublishCheck imageCheck(NotebookStore& store, const SharingSource& source);

}  // namespace quillstone
