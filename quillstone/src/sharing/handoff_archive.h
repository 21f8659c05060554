#pragma once

#include "db/database.h"
#include "store/notebook_store.h"
#include "store/records.h"

#include <QString>
#include <vector>

namespace quillstone {

struct WorkSharingSnapshot;

// Records that a handed-off work is done and replaces it by a fresh work "새 작업"
// of the same project, in one write transaction. The archived work itself is
// left as it is; table handoff_archive remembers when it was archived.
class HandoffArchive {
public:
    // Archives an active work without a capture still being saved
    // (StoreError::notFound, StoreError::pendingCapture). Returns the selection
    // of the new work: stored when the archived work was the saved selection,
    // otherwise only returned.
    static Selection archiveLocalWork(NotebookStore& store, const QString& workID);

    // Archives the work that was handed on as `snapshot`, only when it still
    // reads exactly so (StoreError::staleRevision otherwise; reading errors of
    // the snapshot pass through).
    static Selection archiveHandedOffWork(NotebookStore& store, const WorkSharingSnapshot& snapshot);

    // The project's untrashed archived works, most recently archived first.
    static std::vector<Work> archivedWorks(NotebookStore& store, const QString& projectID);

    // Steps shared with the archive of a handed-off work: record the archive
    // row, insert the new work, move the selection when it named the work.
    static Selection archive(const Work& work, db::Transaction& db);
};

}  // namespace quillstone
