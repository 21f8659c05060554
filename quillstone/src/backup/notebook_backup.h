#pragma once

#include "backup/backup_manifest.h"
#include "store/records.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace quillstone {

class LibraryLocations;
class NotebookStore;
namespace db {
class Transaction;
}

// What a backup wrote.
struct BackupCreation {
    BackupManifest manifest;
    // Entries of "quarantine" that a whole-library backup left out because
    // they are not plain files with allowed names (folders and leftovers of
    // interrupted repairs, files keeping a former name with spaces...).
    int skippedQuarantineEntries = 0;
};

// What a restore made.
struct BackupRestoration {
    // The restored library's identity.
    StoreIdentity identity;
    // Listed files the restored database records nowhere (leftovers in
    // "pending" or "quarantine", images of no record): not copied.
    int leftOutFiles = 0;
};

// The bytes an unprivileged writer may still use on the file system that
// holds `folder`; throws the file system's error.
using FreeSpaceProbe = std::function<std::int64_t(const QString& folder)>;
std::int64_t availableBytes(const QString& folder);

// Backup and restore of a library. A backup is a folder with "backup.json",
// "notebook.sqlite" and the image files under "assets"; it is built in a
// hidden staging folder beside the target and moved into place in one step,
// so the target is either absent or complete. Restore verifies every listed
// file and the database before the new library becomes visible.
class NotebookBackup {
public:
    NotebookBackup() = delete;

    // Backs up the open library (`store` and its image store root
    // `storageRoot`) into the new folder `target`, the whole library or only
    // `projectID`. Only reads the open library. Every image the library
    // records as present must be copied with its recorded size and digest,
    // else damagedFile (the library needs repair first: such a backup could
    // never be restored). The copied database is then judged as restore
    // judges it (validateDatabase), and fails with the same errors. A file
    // over `maxFileBytes` (tests lower it) fails with fileTooLarge: the
    // database is measured before anything is copied, an image before it is
    // copied. Fails with BackupError (activeCapture while a capture is
    // unfinished, targetExists, unsafePath, damagedFile, fileTooLarge),
    // StoreError::notFound for an unknown project, Cancelled, or the file
    // system's and database's own errors; no staging folder and no target
    // remain after a failure.
    static BackupCreation create(NotebookStore& store, const QString& storageRoot, const QString& target,
                                 const std::optional<QString>& projectID, std::stop_token stop = {},
                                 std::int64_t maxFileBytes = BackupManifest::maxFileBytes);

    // Restores the backup folder `source` as the new library folder `target`.
    // Only reads `source`. The database is copied and judged first (and must
    // fit the free space of the target's file system); then only the files
    // its records name are copied, after their total was compared with the
    // free space again; every other listed file is left out and counted.
    // Returns the new identity (a new store identifier, the backup's
    // identifier and its source store) and the count of left-out files. A
    // manifest that does not decode is invalidArchive; a listed file that is
    // absent, and an image the backed-up database records as present but the
    // manifest does not list with the record's size and digest, are
    // damagedFile; files that do not fit are notEnoughSpace, before any of
    // them is copied. Fails with BackupError, AnnotationError or
    // AnnotationDecodingError for a stored scene, db::DecodingError or
    // DeliveryJsonError for a stored record, Cancelled, or the file system's
    // and database's own errors; after a failure no staging folder and no
    // target remain. `freeSpace` (availableBytes when empty) is asked about
    // the staging folder.
    static BackupRestoration restore(const QString& source, const QString& target, std::stop_token stop = {},
                                     const FreeSpaceProbe& freeSpace = {});

    // Judges the backup folder `source` as restore does, without making a
    // library: the database is copied into a staging folder beside `target`
    // (which must not exist) and judged there, and every file it needs is
    // read where it is. Fails with the errors of restore; nothing remains.
    static void verify(const QString& source, const QString& target, std::stop_token stop = {},
                       const FreeSpaceProbe& freeSpace = {});

    // The library of `locations` that was restored from the backup folder
    // `source` (its "backup.json" names the backup), so that restoring the same
    // backup again can open that one instead of making a copy of it. None when
    // no library was, or the backup cannot be read (restore then says why);
    // a library whose database cannot be read is passed over. Only reads.
    static std::optional<QString> restoredLibrary(const QString& source, const LibraryLocations& locations);

    // The checks restore makes of a copied database: a known schema level
    // with its migration identifiers, integrity, foreign keys, the identity
    // of `expectedStoreID`, no unfinished capture, decodable records, work
    // details in step with works, delivery records with entries, valid
    // annotation scenes and UUID file names.
    static void validateDatabase(const QString& path, const QString& expectedStoreID);

    // True while a capture ticket is capturing or prepared (inside the caller's transaction).
    static bool hasUnfinishedCapture(db::Transaction& db);
};

}  // namespace quillstone
