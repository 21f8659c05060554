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

// The path under which a database is opened: its folder with every symbolic
// link resolved (realpath), then the file's own name, unresolved. The links
// of a person's own path (a linked home or data folder) are followed once,
// here; the file itself and those beside it are never links. A folder that
// does not exist leaves the path as it is.
QString resolvedDatabasePath(const QString& databasePath);

// Throws DatabaseError (SQLITE_NOTADB) when the database file exists, is not
// empty and does not begin with SQLite's header: SQLite would settle (and
// delete) a journal beside it before finding out, and such a file is left
// exactly as it is with everything beside it. Read through a descriptor
// opened without following a link and without waiting on a pipe.
void requireDatabaseHeader(const QString& databasePath);

// From the first call on, every file SQLite's own file layer opens in this
// process is opened without following a final link and without waiting (a
// pipe opens at once), and is refused (SQLITE_CANTOPEN) unless it is a
// regular file, or a folder opened for reading (SQLite syncs folders). The
// check is made through the descriptor SQLite then uses, so an entry swapped
// after the checks above cannot make an opening wait or follow a link.
void refuseIrregularFilesInSQLite();

}  // namespace quillstone::db
