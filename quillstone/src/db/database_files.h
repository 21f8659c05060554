#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillstone::db {

// The database file and the files SQLite keeps beside it: "-journal", "-wal"
// and "-shm". Each is judged with lstat (no link followed); a missing one is
// fine.

// The database file and those beside it, in that order.
QStringList databaseFiles(const QString& databasePath);

// The first of them that exists but is no regular file (a pipe, a device, a
// socket, a folder, a symbolic link). SQLite would wait for ever opening a
// pipe, or follow a link; a database with such a file beside it is not opened.
std::optional<QString> firstIrregularDatabaseFile(const QString& databasePath);

// Throws DatabaseError (SQLITE_CANTOPEN) naming the first irregular file.
void requireRegularDatabaseFiles(const QString& databasePath);

// Whether a rollback journal or write-ahead log beside the database holds
// anything: a write under way, a transaction left by a crash, or commits not
// yet copied into the database. A reader that looks at the database file
// alone would see it without them.
bool hasUnsettledJournal(const QString& databasePath);

}  // namespace quillstone::db
