#include "db/database_files.h"

#include "db/database_error.h"

#include <QFile>
#include <sqlite3.h>

#include <sys/stat.h>

namespace quillstone::db {

namespace {

// The entry's lstat, or none when it does not exist (or cannot be judged).
std::optional<struct stat> entry(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

}  // namespace

QStringList databaseFiles(const QString& databasePath) {
    return {databasePath, databasePath + QStringLiteral("-journal"), databasePath + QStringLiteral("-wal"),
            databasePath + QStringLiteral("-shm")};
}

std::optional<QString> firstIrregularDatabaseFile(const QString& databasePath) {
    if (databasePath == QStringLiteral(":memory:")) return std::nullopt;
    for (const QString& path : databaseFiles(databasePath)) {
        const auto st = entry(path);
        if (st && !S_ISREG(st->st_mode)) return path;
    }
    return std::nullopt;
}

void requireRegularDatabaseFiles(const QString& databasePath) {
    if (const auto irregular = firstIrregularDatabaseFile(databasePath))
        throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, *irregular + QStringLiteral(" is not a regular file"));
}

bool hasUnsettledJournal(const QString& databasePath) {
    // The rollback journal and the log; the shared-memory index holds no commit.
    const QStringList files = databaseFiles(databasePath);
    for (const QString& journal : {files[1], files[2]}) {
        const auto st = entry(journal);
        if (st && st->st_size > 0) return true;
    }
    return false;
}

}  // namespace quillstone::db
