/*
 * Checks the image files a database records against the files a backup lists, and separately names
 * the paths the database records. The check gathers what it requires from three queries into one
 * ordered map, then looks up each path and stops at the first mismatch. The path listing ignores
 * image status, so it can name files the check does not demand.
 */
#include "backup/recorded_images.h"

#include "util/backup_error.h"
#include "db/database.h"

#include <QHash>

#include <map>

namespace quillstone {

namespace {

QString originalPath(const QString& id) { return QStringLiteral("assets/originals/") + id + QStringLiteral(".png"); }

QString importedSourcePath(const QString& id) {
    return QStringLiteral("assets/imports/") + id + QStringLiteral(".source");
}

}  // namespace

void requireRecordedImages(db::Transaction& db, const QList<BackupManifest::File>& files) {
    QHash<QString, const BackupManifest::File*> listed;
    // The pointers refer into `files`, which must stay unchanged during the call. If a path is
    // listed twice, the later entry counts.
    for (const BackupManifest::File& file : files) listed.insert(file.path, &file);

    // Every path that must be listed, with the record it must match (none: the
    // item names no image at all, so nothing can match).
    std::map<QString, std::optional<BackupManifest::File>> required;
    // Columns are read by position, so each query must select identifier, digest and size in that
    // order.
    const auto requireRows = [&](const char* sql, QString (*pathOf)(const QString&)) {
        db::Statement s = db.prepare(sql);
        while (s.step()) {
            const QString path = pathOf(s.text(0));
            required.emplace(path, BackupManifest::File{path, s.integer(2), s.text(1)});
        }
    };
    requireRows("SELECT id, sha256, byteCount FROM image_assets WHERE status = 'ready'", originalPath);
    requireRows("SELECT s.id, s.sha256, s.byteCount FROM import_sources s JOIN image_assets a ON a.id = s.id "
                "WHERE a.status = 'ready'",
                importedSourcePath);
    {
        // An item naming an unknown asset gets a path without a record, which fails below even if
        // the backup lists a file there.
        db::Statement s = db.prepare(
            "SELECT DISTINCT assetID FROM items WHERE assetID IS NOT NULL AND assetID != '' "
            "AND assetID NOT IN (SELECT id FROM image_assets)");
        while (s.step()) required.emplace(originalPath(s.text(0)), std::nullopt);
    }

    for (const auto& [path, record] : required) {
        const BackupManifest::File* file = listed.value(path);
        if (!record || !file || file->byteCount != record->byteCount || file->sha256 != record->sha256)
            throw BackupError::damagedFile(path);
    }
}

QSet<QString> recordedImagePaths(db::Transaction& db) {
    QSet<QString> paths;
    {
        db::Statement s = db.prepare("SELECT id FROM image_assets");
        while (s.step()) paths.insert(originalPath(s.text(0)));
    }
    {
        db::Statement s = db.prepare("SELECT id FROM import_sources");
        while (s.step()) paths.insert(importedSourcePath(s.text(0)));
    }
    return paths;
}

}  // namespace quillstone
