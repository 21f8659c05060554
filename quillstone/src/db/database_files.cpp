#include "db/database_files.h"

#include "db/database_error.h"

#include <QFile>
#include <sqlite3.h>

#include <sys/stat.h>

namespace quillstone::db {

namespace {

constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// The entry's lstat, or none when it does not exist (or cannot be judged).
std::optional<struct stat> entry(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

}  // namespace

std::optional<QString> firstIrregularDatabaseFile(const QString& databasePath) {
    if (databasePath == QStringLiteral(":memory:")) return std::nullopt;
    QStringList paths{databasePath};
    for (const char* suffix : kJournalSuffixes) paths << databasePath + QLatin1String(suffix);
    for (const QString& path : paths) {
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
    for (const char* suffix : {"-journal", "-wal"}) {
        const auto st = entry(databasePath + QLatin1String(suffix));
        if (st && st->st_size > 0) return true;
    }
    return false;
}

}  // namespace quillstone::db
