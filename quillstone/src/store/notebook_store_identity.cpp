// The store identity of a library and the marking of a restored library.
#include "store/notebook_store.h"

#include "util/backup_error.h"
#include "db/database_error.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"

#include <sqlite3.h>

namespace quillstone {

StoreIdentity NotebookStore::identity() {
    return database_->read([](db::Transaction& db) {
        std::optional<StoreIdentity> identity = fetchIdentity(db);
        // A library database always has its identity row; without it the file is damaged.
        if (!identity) throw BackupError(BackupError::Code::invalidArchive);
        return *identity;
    });
}

void NotebookStore::markRestored(const QString& backupID, const QString& sourceStoreID) {
    database_->write([&](db::Transaction& db) {
        if (!fetchIdentity(db))
            throw db::DatabaseError(SQLITE_NOTFOUND, SQLITE_NOTFOUND, QStringLiteral("store identity row missing"));
        updateRecord(StoreIdentity{1, newIdentifier(), backupID, sourceStoreID}, db);
        db.execute("UPDATE items SET restoredFromBackup = 1");
        db.execute("UPDATE transfer_jobs SET state = ?, restored = 1 WHERE state NOT IN (?, ?)",
                   rawValue(TransferState::restoredReview), rawValue(TransferState::completed),
                   rawValue(TransferState::cancelled));
    });
}

}  // namespace quillstone
