/*
 * Builds a backup in a staging folder and moves it to its target as the last step. The live
 * database is copied first, and the filtering, clean-up and checks work on that copy, so the
 * library's own rows stay as they are. The asset files follow, chosen by the copy's tickets for a
 * one-project backup, and their records are compared with the images the copy names. Once the copy
 * is closed it is validated and hashed, and the manifest is written from the collected records. A
 * failure or stop before the move leaves the staging guard to remove the folder.
 */
#include "backup/notebook_backup.h"

#include "util/backup_error.h"
#include "backup/backup_files.h"
#include "backup/backup_staging_guard.h"
#include "backup/directory_listing.h"
#include "backup/recorded_images.h"
#include "db/database_error.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "store/store_error.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QSet>
#include <sqlite3.h>

#include <algorithm>

namespace quillstone {

namespace {

// The integer a PRAGMA that reads one value gives on `handle`.
std::int64_t pragmaValue(sqlite3* handle, const char* pragma) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, pragma, -1, &statement, nullptr) != SQLITE_OK)
        throw db::DatabaseError(sqlite3_errcode(handle), sqlite3_extended_errcode(handle),
                                QString::fromUtf8(sqlite3_errmsg(handle)));
    const int stepped = sqlite3_step(statement);
    const std::int64_t value = stepped == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    // Finalized before the error is thrown, so the statement is released on both paths; the
    // message is built from the result code alone and does not need it.
    sqlite3_finalize(statement);
    if (stepped != SQLITE_ROW)
        throw db::DatabaseError(stepped & 0xff, stepped, QString::fromUtf8(sqlite3_errstr(stepped)));
    return value;
}

// SQLite's online backup of `from` into `to`, a few megabytes of pages at a
// time, stopping between them when asked. The source connection is held for
// the whole copy, so no write of ours comes in between. The copy holds every
// page of the source, so a source over `maxFileBytes` is refused before any
// page is copied: its copy could not go into the backup.
void copyDatabase(db::Database& from, db::Database& to, std::int64_t maxFileBytes, const std::stop_token& stop) {
    // With pages of 4096 bytes this is 4 MiB between two looks at the stop token.
    constexpr int kPagesPerStep = 1024;
    from.withConnection([&](sqlite3* source) {
        // The product is the size of the copy in bytes. With a limit of 512 MiB and pages of 4096
        // bytes, 131,072 pages just fit and one more is refused.
        if (pragmaValue(source, "PRAGMA page_count") * pragmaValue(source, "PRAGMA page_size") > maxFileBytes)
            throw BackupError::fileTooLarge(BackupManifest::databasePath, maxFileBytes);
        to.withConnection([&](sqlite3* destination) {
            sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
            if (!backup)
                throw db::DatabaseError(sqlite3_errcode(destination), sqlite3_extended_errcode(destination),
                                        QString::fromUtf8(sqlite3_errmsg(destination)));
            // Only SQLITE_OK means that pages remain. Any other code ends the loop, so a busy or
            // locked database is a failure here and is not retried.
            int stepped = SQLITE_OK;
            while (stepped == SQLITE_OK && !stop.stop_requested()) stepped = sqlite3_backup_step(backup, kPagesPerStep);
            // Finishing comes before anything can throw, because it releases the backup object
            // even when the copy is incomplete. The stop check comes next: a stopped copy leaves
            // `stepped` at SQLITE_OK, which the test below would report as a database error.
            const int finished = sqlite3_backup_finish(backup);
            checkStop(stop);
            if (stepped != SQLITE_DONE)
                throw db::DatabaseError(stepped & 0xff, stepped, QString::fromUtf8(sqlite3_errstr(stepped)));
            if (finished != SQLITE_OK)
                throw db::DatabaseError(finished & 0xff, sqlite3_extended_errcode(destination),
                                        QString::fromUtf8(sqlite3_errmsg(destination)));
        });
    });
}

// Cuts the copy down to one project, children before parents; cascades take
// the delivery records and members, recognition rows, work details, hand-off
// archive and project trash rows of what goes.
void filterProject(const QString& projectID, db::Transaction& db) {
    if (!fetchProject(projectID, db)) throw StoreError::notFound(projectID);
    // Picks rows whose identifier is that of a ticket in another project. It finds them through
    // the tickets and works, so the statements using it must run before those tables are cut down.
    const char* const assetCondition =
        " WHERE id IN (SELECT capture_tickets.id FROM capture_tickets JOIN works ON "
        "capture_tickets.workID=works.id WHERE works.projectID != ?)";
    // The deletions below judge a ticket by its work, so a ticket first takes over the work of its
    // item. If a ticket says work A but its item is in work B, it is kept or dropped with B.
    // Tickets without an item keep their own work.
    db.execute(
        "UPDATE capture_tickets SET workID = (SELECT workID FROM items WHERE items.id = capture_tickets.itemID) "
        "WHERE itemID IN (SELECT id FROM items)");
    db.execute("DELETE FROM selection");
    // One member from another project is enough to remove the whole job, even if its other members
    // belong to the project that is kept.
    db.execute(
        "DELETE FROM transfer_jobs WHERE id IN (SELECT m.jobID FROM delivery_members m JOIN items i ON "
        "i.id=m.itemID JOIN works w ON w.id=i.workID WHERE w.projectID != ?)",
        projectID);
    db.execute(
        "DELETE FROM transfer_jobs WHERE itemID IN (SELECT items.id FROM items JOIN works ON "
        "items.workID=works.id WHERE works.projectID != ?)",
        projectID);
    db.execute(
        "DELETE FROM annotations WHERE itemID IN (SELECT items.id FROM items JOIN works ON "
        "items.workID=works.id WHERE works.projectID != ?)",
        projectID);
    db.execute("DELETE FROM items WHERE workID IN (SELECT id FROM works WHERE projectID != ?)", projectID);
    db.execute(std::string("DELETE FROM import_sources") + assetCondition, projectID);
    db.execute(std::string("DELETE FROM image_assets") + assetCondition, projectID);
    db.execute("DELETE FROM capture_tickets WHERE workID IN (SELECT id FROM works WHERE projectID != ?)",
               projectID);
    db.execute("DELETE FROM works WHERE projectID != ?", projectID);
    db.execute("DELETE FROM projects WHERE id != ?", projectID);

    // The old selection may have pointed into a deleted project. A new one is made only if the
    // project and its last active work are both still active; otherwise the copy has no selection.
    const std::optional<Project> project = NotebookStore::activeProject(projectID, db);
    if (project && project->lastActiveWorkID && NotebookStore::activeWork(*project->lastActiveWorkID, db))
        db.execute("INSERT INTO selection (id, projectID, workID) VALUES (1, ?, ?)", projectID,
                   *project->lastActiveWorkID);
}

QSet<QString> ticketIdentifiers(db::Transaction& db) {
    QSet<QString> ids;
    db::Statement statement = db.prepare("SELECT id FROM capture_tickets");
    while (statement.step()) ids.insert(statement.text(0));
    return ids;
}

// Only the last extension is cut: "a.b.png" gives "a.b", and a name without a dot is its own stem.
// Asset files are matched to tickets by this stem.
QString stemOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

}  // namespace

bool NotebookBackup::hasUnfinishedCapture(db::Transaction& db) {
    db::Statement statement =
        db.prepare("SELECT EXISTS(SELECT 1 FROM capture_tickets WHERE status IN ('capturing', 'prepared'))");
    // EXISTS yields one row whether or not a ticket matches, so the answer is in the value and not
    // in the presence of a row.
    statement.step();
    return statement.boolean(0);
}

BackupCreation NotebookBackup::create(NotebookStore& store, const QString& storageRoot, const QString& target,
                                      const std::optional<QString>& projectID, std::stop_token stop,
                                      std::int64_t maxFileBytes) {
    const BackupFileLimit limit{maxFileBytes, true};
    const QString staging = newBackupStaging(target);
    // Declared before the database connections, so that when an exception unwinds they are closed
    // before the folder is removed.
    BackupStagingGuard guard(staging);
    BackupCreation result;
    QList<BackupManifest::File> files;
    QString sourceStoreID;
    {
        const QString databasePath = staging + QLatin1Char('/') + BackupManifest::databasePath;
        db::Database copy(databasePath);
        copyDatabase(store.database(), copy, maxFileBytes, stop);
        NotebookStore copyStore(databasePath);
        // Rows the copy drops (other projects, recognised text) must not linger
        // in freed pages of the file, whatever SQLite's build default is.
        copyStore.database().withConnection([](sqlite3* handle) {
            if (sqlite3_exec(handle, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw db::DatabaseError(sqlite3_errcode(handle), sqlite3_extended_errcode(handle),
                                        QString::fromUtf8(sqlite3_errmsg(handle)));
        });
        QSet<QString> tickets;
        // The check reads the copy, whose state is what would be backed up. It runs before the
        // filter, so an unfinished capture in another project also stops a one-project backup.
        copyStore.database().write([&](db::Transaction& db) {
            if (NotebookBackup::hasUnfinishedCapture(db)) throw BackupError(BackupError::Code::activeCapture);
            if (projectID) filterProject(*projectID, db);
        });
        // Recognised text is dropped from whole-library backups too, not only from those of one
        // project.
        copyStore.database().write([](db::Transaction& db) { db.execute("DELETE FROM ocr_results"); });
        sourceStoreID = copyStore.identity().storeID;
        // Read after the filter, so for a one-project backup the set holds only that project's
        // tickets. A whole-library backup does not consult it.
        copyStore.database().read([&](db::Transaction& db) { tickets = ticketIdentifiers(db); });

        for (const QString& folderName : BackupManifest::assetDirectories()) {
            const QString source = storageRoot + QLatin1Char('/') + folderName;
            requireBackupDirectory(source);
            const QString copyFolder = staging + QStringLiteral("/assets/") + folderName;
            makeDirectories(copyFolder);
            const bool quarantine = folderName == QLatin1String("quarantine");
            for (const QString& name : listDirectory(source)) {
                checkStop(stop);
                // The test covers the quarantine folder too. Files whose stem matches no ticket in
                // the filtered copy are passed over without being counted as skipped.
                if (projectID && !tickets.contains(stemOf(name))) continue;
                const QString relative = QStringLiteral("assets/") + folderName + QLatin1Char('/') + name;
                const QString entry = source + QLatin1Char('/') + name;
                if (quarantine && !projectID) {
                    // What the program itself moved aside must not fail a whole-library backup.
                    bool usable = true;
                    // A name the manifest would refuse, or an entry that is not a regular file, is
                    // counted and skipped. Only BackupError is caught, so other failures still end
                    // the backup.
                    try {
                        BackupManifest::validatePath(relative);
                        usable = entryKind(entry) == EntryKind::file;
                    } catch (const BackupError&) {
                        usable = false;
                    }
                    if (!usable) {
                        ++result.skippedQuarantineEntries;
                        continue;
                    }
                }
                // Outside that exception a bad name fails the whole backup: "a b.png" contains a
                // space, which no manifest path may have.
                BackupManifest::validatePath(relative);
                files.append(copyBackupFile(entry, copyFolder + QLatin1Char('/') + name, relative, stop, limit));
            }
        }
        // Copying hashed every file: a damaged or lost image fails the backup
        // now, while the library can still be repaired.
        copyStore.database().read([&](db::Transaction& db) { requireRecordedImages(db, files); });
    }
    // The copy is judged as a restore will judge it: a backup that could not
    // be restored is never reported as made.
    checkStop(stop);
    // The block above has closed both connections to the copy. Its size and hash are taken after
    // the filter, the deletions and this validation, since a later change to the file would make
    // its manifest entry wrong.
    validateDatabase(staging + QLatin1Char('/') + BackupManifest::databasePath, sourceStoreID);
    files.append(backupFileRecord(staging + QLatin1Char('/') + BackupManifest::databasePath,
                                  BackupManifest::databasePath, stop, limit));

    BackupManifest& manifest = result.manifest;
    manifest.backupID = newIdentifier();
    manifest.sourceStoreID = sourceStoreID;
    manifest.projectID = projectID;
    manifest.createdAt = nowUtc();
    // Files arrive in folder and listing order, with the database last. Sorting by path makes the
    // manifest independent of that order; "assets/..." comes before "notebook.sqlite".
    std::stable_sort(files.begin(), files.end(),
                     [](const BackupManifest::File& a, const BackupManifest::File& b) { return a.path < b.path; });
    manifest.files = files;
    // Written after the list is complete, so the manifest has no entry for itself.
    writeFileDurably(staging + QLatin1Char('/') + BackupManifest::manifestName, manifest.encode(), false);
    checkStop(stop);
    // Until here the target has not been given the backup. After the move the guard finds nothing
    // left at the staging path.
    publishBackupStaging(staging, target);
    return result;
}

}  // namespace quillstone
