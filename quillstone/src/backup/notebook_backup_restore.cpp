#include "backup/notebook_backup.h"

#include "annotation/annotation_scene.h"
#include "util/backup_error.h"
#include "backup/backup_files.h"
#include "backup/backup_staging_guard.h"
#include "backup/delivery_json_reading.h"
#include "backup/library_locations.h"
#include "backup/recorded_images.h"
#include "db/database_error.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QFile>
#include <QSet>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <sys/statvfs.h>

namespace quillstone {

namespace {

// ---- Restore's database checks.

const QStringList& migrationOrder() {
    static const QStringList ids{"v1_notebook",          "v2_capture_journal",   "v3_annotations",
                                 "v4_image_import",      "v5_library_search",    "v6_store_identity",
                                 "v7_linear_connections", "v8_delivery_outbox",  "v9_ocr_index",
                                 "v10_project_trash",    "v11_work_organization", "v12_handoff_archive"};
    return ids;
}

// Every schema object but the constraint indexes SQLite makes itself. "_" is
// a LIKE wildcard and LIKE ignores case, so the prefix is matched literally
// through ESCAPE; otherwise an object named like "sqliteXevil" would hide
// from the comparison. The prefix alone is not enough either: a crafted file
// may hold a trigger or view named "sqlite_..." (SQLite loads it). SQLite's
// own tables (the AUTOINCREMENT counters, the statistics of ANALYZE) may be
// present or not, but only with the definitions SQLite gives them: those are
// left out, any other definition stays in the listing and fails it.
QStringList schemaListing(db::Transaction& db) {
    static const QStringList sqliteOwnTables{
        QStringLiteral("table:sqlite_sequence:CREATE TABLE sqlite_sequence(name,seq)"),
        QStringLiteral("table:sqlite_stat1:CREATE TABLE sqlite_stat1(tbl,idx,stat)"),
        QStringLiteral("table:sqlite_stat4:CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)"),
    };
    QStringList listing;
    db::Statement statement = db.prepare(
        "SELECT type || ':' || name || ':' || coalesce(sql, '') FROM sqlite_master "
        "WHERE NOT (name LIKE 'sqlite\\_%' ESCAPE '\\' AND "
        "type = 'index' AND sql IS NULL AND name GLOB 'sqlite_autoindex_*') "
        "ORDER BY type, name");
    while (statement.step()) {
        QString text = statement.text(0);
        if (!sqliteOwnTables.contains(text)) listing.append(std::move(text));
    }
    return listing;
}

// The level (6 to 12) whose expected listing equals `listing`, or 0.
int schemaLevel(const QStringList& listing, QStringList expected) {
    struct Drop {
        int level;  // the level that lacks these
        QStringList prefixes;
    };
    const std::vector<Drop> drops = {
        {11, {"table:handoff_archive:"}},
        {10, {"table:work_details:", "trigger:work_details_"}},
        {9, {"table:project_trash:"}},
        {8, {"table:ocr_results:", "trigger:ocr_"}},
        {7, {"table:delivery_records:", "table:delivery_members:"}},
        {6, {"table:linear_connections:"}},
    };
    if (listing == expected) return 12;
    for (const Drop& drop : drops) {
        expected.removeIf([&](const QString& text) {
            return std::any_of(drop.prefixes.begin(), drop.prefixes.end(),
                               [&](const QString& prefix) { return text.startsWith(prefix); });
        });
        if (listing == expected) return drop.level;
    }
    return 0;
}

std::int64_t count(db::Transaction& db, const char* sql) {
    db::Statement statement = db.prepare(sql);
    statement.step();
    return statement.integer(0);
}

void checkRows(db::Transaction& db, int level, const QString& expectedStoreID) {
    {
        QStringList applied;
        db::Statement statement = db.prepare("SELECT identifier FROM applied_migrations ORDER BY identifier");
        while (statement.step()) applied.append(statement.text(0));
        QStringList expected = migrationOrder().mid(0, level);
        expected.sort();
        if (applied != expected) throw BackupError(BackupError::Code::unsupportedVersion);
    }
    {
        db::Statement statement = db.prepare("PRAGMA integrity_check");
        if (!statement.step() || statement.isNull(0) || statement.text(0) != QLatin1String("ok"))
            throw BackupError(BackupError::Code::invalidArchive);
    }
    {
        db::Statement statement = db.prepare("PRAGMA foreign_key_check");
        if (statement.step()) throw BackupError(BackupError::Code::invalidArchive);
    }
    {
        const std::optional<StoreIdentity> identity = fetchIdentity(db);
        if (!identity || identity->storeID != expectedStoreID) throw BackupError(BackupError::Code::invalidArchive);
    }
    if (NotebookBackup::hasUnfinishedCapture(db)) throw BackupError(BackupError::Code::invalidArchive);
    {
        db::Statement projects = db.prepare("SELECT * FROM projects");
        while (projects.step()) readProject(projects);
        db::Statement works = db.prepare("SELECT * FROM works");
        while (works.step()) readWork(works);
        db::Statement items = db.prepare("SELECT * FROM items");
        while (items.step()) readItem(items);
        db::Statement jobs = db.prepare("SELECT * FROM transfer_jobs");
        while (jobs.step()) readJob(jobs);
    }
    if (level >= 11
        && count(db, "SELECT count(*) FROM work_details") != count(db, "SELECT count(*) FROM works"))
        throw BackupError(BackupError::Code::invalidArchive);
    if (level >= 8) {
        db::Statement records = db.prepare("SELECT jobID, planJSON, uploadsJSON FROM delivery_records");
        while (records.step()) {
            const auto entries = decodeDeliveryPlanEntries(records.text(1));
            decodeDeliveryUploads(records.text(2));
            if (entries.empty() || !isCanonicalUuid(records.text(0)))
                throw BackupError(BackupError::Code::invalidArchive);
        }
    }
    {
        db::Statement scenes = db.prepare("SELECT sceneJSON FROM annotations");
        while (scenes.step()) AnnotationScene::fromJson(scenes.text(0).toUtf8()).validate();
    }
    for (const char* sql : {"SELECT id FROM image_assets", "SELECT id FROM import_sources"}) {
        db::Statement ids = db.prepare(sql);
        while (ids.step())
            if (!isCanonicalUuid(ids.text(0))) throw BackupError(BackupError::Code::unsafePath);
    }
}

// A manifest that is not JSON of the expected shape is no backup of ours.
BackupManifest decodeManifest(const QByteArray& json) {
    try {
        return BackupManifest::decode(json);
    } catch (const ManifestDecodingError&) {
        throw BackupError(BackupError::Code::invalidArchive);
    }
}

// The decoded, checked manifest of the backup folder open at `folder`. A
// folder without one is no backup of ours, not a failure to read a file.
BackupManifest readManifest(int folder) {
    QByteArray json;
    {
        // One descriptor for the size check and the read, so the file cannot change in between.
        UniqueFd fd = [folder] {
            try {
                return openBackupFileBeneath(folder, BackupManifest::manifestName);
            } catch (const FileError& error) {
                if (error.errorNumber() == ENOENT) throw BackupError(BackupError::Code::invalidArchive);
                throw;
            }
        }();
        json = readAtMost(fd.get(), BackupManifest::maxManifestBytes);
        BackupManifest::validateManifestSize(json.size());
    }
    BackupManifest manifest = decodeManifest(json);
    manifest.validate();
    return manifest;
}

// A listed file that is absent (or under a folder that is) is a damaged
// backup, named by its path, not a bare file-system error.
UniqueFd openListedFile(int folder, const QString& path) {
    try {
        return openBackupFileBeneath(folder, path);
    } catch (const FileError& error) {
        if (error.errorNumber() == ENOENT) throw BackupError::damagedFile(path);
        throw;
    }
}

// Copies one listed file into the staging folder: the file as read must match
// its entry, and so must the copy when read back.
void copyListedFile(int folder, const BackupManifest::File& entry, const QString& staging,
                    const std::stop_token& stop) {
    checkStop(stop);
    const QString copy = staging + QLatin1Char('/') + entry.path;
    UniqueFd listed = openListedFile(folder, entry.path);
    makeDirectories(parentFolder(copy));
    const BackupManifest::File read = copyOpenedBackupFile(std::move(listed), copy, entry.path, stop);
    if (read != entry) throw BackupError::damagedFile(entry.path);
    if (backupFileRecord(copy, entry.path, stop) != entry) throw BackupError::damagedFile(entry.path);
}

// Reads one listed file where it is: it must match its entry.
void readListedFile(int folder, const BackupManifest::File& entry, const std::stop_token& stop) {
    checkStop(stop);
    if (openedBackupFileRecord(openListedFile(folder, entry.path), entry.path, stop) != entry)
        throw BackupError::damagedFile(entry.path);
}

// The space `files` take once written: each size rounded up to a whole 4 KiB
// block, the allocation unit of the usual file systems.
std::int64_t spaceFor(const QList<BackupManifest::File>& files) {
    constexpr std::int64_t kBlock = 4096;
    std::int64_t total = 0;
    for (const BackupManifest::File& file : files) total += (file.byteCount + kBlock - 1) / kBlock * kBlock;
    return total;
}

void requireSpace(const FreeSpaceProbe& freeSpace, const QString& folder, const QList<BackupManifest::File>& files) {
    const std::int64_t available = freeSpace ? freeSpace(folder) : availableBytes(folder);
    if (spaceFor(files) > available) throw BackupError(BackupError::Code::notEnoughSpace);
}

// The title of the work whose capture holds the image at `path` ("assets/
// originals/<id>.png" or "assets/imports/<id>.source") in the judged database
// of a backup; none when no capture names it or the database cannot tell.
std::optional<QString> workOfImage(const QString& databasePath, const QString& path) {
    const QString name = path.section(QLatin1Char('/'), -1);
    if (!path.startsWith(QLatin1String("assets/")) || !name.contains(QLatin1Char('.'))) return std::nullopt;
    const QString assetID = name.section(QLatin1Char('.'), 0, 0);
    try {
        db::Database copied(databasePath, db::OpenOptions{true});
        return copied.read([&](db::Transaction& db) -> std::optional<QString> {
            db::Statement s = db.prepare(
                "SELECT w.title FROM items i JOIN works w ON w.id = i.workID WHERE i.assetID = ? "
                "ORDER BY i.isTrashed, w.isTrashed, i.position LIMIT 1");
            s.bindAll(assetID);
            if (!s.step()) return std::nullopt;
            return s.text(0);
        });
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::int64_t availableBytes(const QString& folder) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) throw FileError(FileError::Code::io, errno);
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

void NotebookBackup::validateDatabase(const QString& path, const QString& expectedStoreID) {
    try {
        db::Database backup(path, db::OpenOptions{true});
        QStringList reference;
        {
            NotebookStore current(QStringLiteral(":memory:"));
            reference = current.database().read([](db::Transaction& db) { return schemaListing(db); });
        }
        backup.read([&](db::Transaction& db) {
            const int level = schemaLevel(schemaListing(db), reference);
            if (level == 0) throw BackupError(BackupError::Code::unsupportedVersion);
            checkRows(db, level, expectedStoreID);
        });
    } catch (const db::DecodingError&) {
        throw;
    } catch (const db::DatabaseError& error) {
        // A damaged file is not a consistent backup.
        if (error.code() == SQLITE_CORRUPT || error.code() == SQLITE_NOTADB)
            throw BackupError(BackupError::Code::invalidArchive);
        throw;
    }
}

std::optional<QString> NotebookBackup::restoredLibrary(const QString& source, const LibraryLocations& locations) {
    QString backupID;
    QList<LibraryLocation> libraries;
    try {
        backupID = readManifest(openBackupFolder(source).get()).backupID;
        libraries = locations.all();
    } catch (...) {
        return std::nullopt;
    }
    for (const LibraryLocation& library : libraries) {
        if (library.id == LibraryLocations::defaultID) continue;
        try {
            db::Database database(library.directory + QStringLiteral("/notebook.sqlite"), db::OpenOptions{true});
            const std::optional<StoreIdentity> identity =
                database.read([](db::Transaction& db) { return fetchIdentity(db); });
            if (identity && identity->restoredFromBackupID == backupID) return library.id;
        } catch (...) {
        }
    }
    return std::nullopt;
}

namespace {

// Judges the backup open at `folder`, whose manifest is `manifest`, in the
// staging folder `staging`: the database is copied there and judged first (it
// alone says which other files the library needs, so nothing else is read
// before it), then every file its records name must match its entry, copied
// into `staging` when `copy`, else read where it is. Returns the count of the
// other listed files, which are left out. A damaged file is refused naming
// the work whose capture it held.
int judgeBackup(int folder, const BackupManifest& manifest, const QString& staging, bool copy,
                const std::stop_token& stop, const FreeSpaceProbe& freeSpace) {
    const auto databaseEntry = std::find_if(manifest.files.begin(), manifest.files.end(), [](const auto& file) {
        return file.path == BackupManifest::databasePath;
    });
    requireSpace(freeSpace, staging, {*databaseEntry});
    const QString databasePath = staging + QLatin1Char('/') + BackupManifest::databasePath;
    bool judged = false;
    int leftOutFiles = 0;
    try {
        copyListedFile(folder, *databaseEntry, staging, stop);
        checkStop(stop);
        NotebookBackup::validateDatabase(databasePath, manifest.sourceStoreID);
        judged = true;
        QSet<QString> recorded;
        {
            // The journal replay of a restore would record an image the backup
            // lacks as missing and report success; the backup must vouch for
            // every one.
            db::Database copied(databasePath, db::OpenOptions{true});
            copied.read([&](db::Transaction& db) {
                requireRecordedImages(db, manifest.files);
                recorded = recordedImagePaths(db);
            });
        }

        QList<BackupManifest::File> needed;
        for (const BackupManifest::File& entry : manifest.files) {
            if (entry.path == BackupManifest::databasePath) continue;
            if (recorded.contains(entry.path)) needed.append(entry);
            else ++leftOutFiles;
        }
        if (copy) {
            requireSpace(freeSpace, staging, needed);
            for (const BackupManifest::File& entry : needed) copyListedFile(folder, entry, staging, stop);
        } else {
            for (const BackupManifest::File& entry : needed) readListedFile(folder, entry, stop);
        }
    } catch (const BackupError& error) {
        if (error.code() != BackupError::Code::damagedFile) throw;
        throw error.refusingRestore(judged ? workOfImage(databasePath, error.path()) : std::nullopt);
    }
    return leftOutFiles;
}

}  // namespace

void NotebookBackup::verify(const QString& source, const QString& target, std::stop_token stop,
                            const FreeSpaceProbe& freeSpace) {
    const QString staging = newBackupStaging(target);
    BackupStagingGuard guard(staging);
    const UniqueFd folder = openBackupFolder(source);
    judgeBackup(folder.get(), readManifest(folder.get()), staging, false, stop, freeSpace);
}

BackupRestoration NotebookBackup::restore(const QString& source, const QString& target, std::stop_token stop,
                                          const FreeSpaceProbe& freeSpace) {
    const QString staging = newBackupStaging(target);
    BackupStagingGuard guard(staging);
    // Every file is opened beneath this one descriptor of the backup folder,
    // one real folder at a time, so a folder or file swapped for a symbolic
    // link after a check can never redirect a read.
    const UniqueFd folder = openBackupFolder(source);
    const BackupManifest manifest = readManifest(folder.get());
    BackupRestoration result;
    result.leftOutFiles = judgeBackup(folder.get(), manifest, staging, true, stop, freeSpace);
    const QString databasePath = staging + QLatin1Char('/') + BackupManifest::databasePath;

    {
        NotebookStore restored(databasePath);
        restored.markRestored(manifest.backupID, manifest.sourceStoreID);
        result.identity = restored.identity();
        CaptureStorage storage(staging + QStringLiteral("/assets"), restored);
        storage.recover();
    }
    checkStop(stop);
    publishBackupStaging(staging, target);
    return result;
}

}  // namespace quillstone
