/*
 * Keeps SQLite to regular files, at two moments. The path checks judge the database and its
 * companion files by name, its header and its leftover journals, and can be run before a
 * connection exists. The hook that refuseIrregularFilesInSQLite installs works later, inside
 * SQLite's own opening, on the descriptor it is about to use. The path ":memory:" names no file,
 * so the irregular-file, path and header functions let it through untouched.
 */
#include "db/database_files.h"

#include "db/database_error.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone::db {

namespace {

// The entry's lstat, or none when it does not exist (or cannot be judged).
std::optional<struct stat> entry(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

using OpenCall = int (*)(const char*, int, int);
// SQLite's previous "open", set once by refuseIrregularFilesInSQLite before openRegularOnly is
// installed; the hook calls through it, so it must not be null by then.
OpenCall sqliteOpen = nullptr;

// SQLite's "open" system call, as every file of its unix layer is opened.
int openRegularOnly(const char* path, int flags, int mode) {
    // With O_NOFOLLOW a final symbolic link makes the open fail, and with O_NONBLOCK opening a
    // pipe for reading returns at once, so that fstat can judge it.
    const int fd = sqliteOpen(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close() may overwrite errno, which the caller reads to learn why the open failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const bool folderToSync = S_ISDIR(st.st_mode) && (flags & O_ACCMODE) == O_RDONLY;
    // SQLite fills closed standard descriptors with /dev/null.
    const bool placeholder = S_ISCHR(st.st_mode) && std::strcmp(path, "/dev/null") == 0;
    if (!S_ISREG(st.st_mode) && !folderToSync && !placeholder) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    // The flag was added for the opening alone. It is taken off again unless the caller asked for
    // it, so SQLite gets the descriptor mode it requested.
    if ((flags & O_NONBLOCK) == 0) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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
    // Indexes 1 and 2 rely on the order databaseFiles returns: "-journal", then "-wal". A file cut
    // to zero bytes counts as settled.
    for (const QString& journal : {files[1], files[2]}) {
        const auto st = entry(journal);
        if (st && st->st_size > 0) return true;
    }
    return false;
}

QString resolvedDatabasePath(const QString& databasePath) {
    if (databasePath == QStringLiteral(":memory:")) return databasePath;
    const QFileInfo info(databasePath);
    // Only the folder is resolved: if /home/lib links to /data, "/home/lib/a.db" becomes
    // "/data/a.db". With a null buffer realpath allocates the result, which must be freed here.
    char* real = ::realpath(QFile::encodeName(info.path()).constData(), nullptr);
    if (!real) return databasePath;
    QString folder = QFile::decodeName(real);
    std::free(real);
    // The root folder already ends in a slash; adding another would give "//a.db".
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + info.fileName();
}

void requireDatabaseHeader(const QString& databasePath) {
    if (databasePath == QStringLiteral(":memory:")) return;
    // Closing any descriptor of a file drops the process's POSIX locks on it, so this check
    // belongs before SQLite opens the same database.
    const int fd = ::open(QFile::encodeName(databasePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A missing file is created by the opening; one that cannot be read is
    // reported by SQLite.
    if (fd < 0) return;
    static constexpr char kHeader[] = "SQLite format 3";  // and its terminating zero: 16 bytes
    char head[sizeof kHeader] = {};
    struct stat st {};
    const bool judged = ::fstat(fd, &st) == 0;
    const ssize_t read = judged && S_ISREG(st.st_mode) && st.st_size > 0 ? ::pread(fd, head, sizeof head, 0) : 0;
    ::close(fd);
    if (!judged) return;
    if (!S_ISREG(st.st_mode))
        throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, databasePath + QStringLiteral(" is not a regular file"));
    // An empty file passes, since SQLite treats it as a new database. A file of 5 bytes gives read
    // = 5 instead of 16 and is refused without comparing.
    if (st.st_size > 0 && (read != static_cast<ssize_t>(sizeof head) || std::memcmp(head, kHeader, sizeof head) != 0))
        throw DatabaseError(SQLITE_NOTADB, SQLITE_NOTADB, QStringLiteral("file is not a database"));
}

void refuseIrregularFilesInSQLite() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        // The system-call table exists from version 3 of the VFS structure on; with an older or
        // different layer nothing is replaced.
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return;
        sqliteOpen = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
        if (sqliteOpen)
            vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openRegularOnly));
    });
}

}  // namespace quillstone::db
