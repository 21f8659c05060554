#pragma once

#include "backup/backup_manifest.h"

#include <QList>
#include <QSet>
#include <QString>

namespace quillstone {

namespace db {
class Transaction;
}

// What a library's database vouches for in its image store, checked against
// the files a backup holds: every image recorded as present (a ready image's
// original, and the kept original of an imported one) must be among `files`
// with the record's exact size and digest, and every item's asset identifier
// must name an image record or be empty. Images recorded missing are not
// required. The first path that fails (in path order) throws
// BackupError::damagedFile with the path the file has, or would have, in the
// backup. Reads inside the caller's transaction.
void requireRecordedImages(db::Transaction& db, const QList<BackupManifest::File>& files);

// The backup paths of every file the database records: the original of each
// image record, whatever its status, and the kept original of each imported
// one. Reads inside the caller's transaction.
QSet<QString> recordedImagePaths(db::Transaction& db);

}  // namespace quillstone
