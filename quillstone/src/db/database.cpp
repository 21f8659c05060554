#include "db/database.h"

#include "db/database_error.h"
#include "db/database_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone::db {

namespace {
constexpr int kBusyTimeoutMs = 5000;

// contains_text(haystack, needle): whether the text holds the needle, as
// instr(haystack, needle) > 0 says (NULL when either is NULL), but with the
// C library's substring search instead of SQLite's character-by-character
// loop. Both are UTF-8, where a match of the needle's bytes always begins and
// ends on character boundaries, so the answers are the same.
void containsText(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL) return;
    const auto* needle = sqlite3_value_text(values[1]);
    const int needleBytes = sqlite3_value_bytes(values[1]);
    const auto* haystack = sqlite3_value_text(values[0]);
    const int haystackBytes = sqlite3_value_bytes(values[0]);
    if (!needle || !haystack) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_int(context, memmem(haystack, static_cast<std::size_t>(haystackBytes), needle,
                                       static_cast<std::size_t>(needleBytes)) != nullptr);
}

// Takes the group's and others' permissions off an existing regular file
// (never following a link). Best effort: where modes cannot be changed (a
// file of another owner, a file system without them) SQLite goes on as before.
void narrowToOwner(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        (void)::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
}

// SQLite creates a database file 0644 (less the umask) and gives its
// journals the mode of the database. A library holds private notes: a new
// file is made 0600 before SQLite opens it.
void createPrivate(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)::fchmod(fd, 0600);
    ::close(fd);
}

// A database or journal left readable by others (by an older version, a
// copy) is narrowed to its owner, once SQLite has read it as a database: a
// file refused as none is left exactly as it was.
void narrowWithJournals(const QString& path) {
    for (const QString& file : databaseFiles(path)) narrowToOwner(QFile::encodeName(file));
}

// The name handed to SQLite: the file's own, or a URI that reads it as
// immutable (no lock, no journal looked for).
QByteArray openName(const QString& path, bool immutable) {
    if (path == QStringLiteral(":memory:")) return QByteArray(":memory:");
    const QByteArray name = QFile::encodeName(path);
    if (!immutable) return name;
    return "file:" + name.toPercentEncoding("/") + "?immutable=1";
}

std::mutex lockWaitsMutex;
std::vector<LockWaits> lockWaits;

void recordLockWait(const std::source_location& caller, std::chrono::steady_clock::duration waited) {
    const double ms = std::chrono::duration<double, std::milli>(waited).count();
    if (ms <= kLongLockWaitMs) return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    std::lock_guard lock(lockWaitsMutex);
    const std::string name = caller.function_name();
    auto found = std::find_if(lockWaits.begin(), lockWaits.end(), [&](const LockWaits& w) { return w.caller == name; });
    if (found == lockWaits.end()) found = lockWaits.insert(lockWaits.end(), LockWaits{name});
    ++found->count;
    found->longestMs = std::max(found->longestMs, ms);
    found->totalMs += ms;
}

}  // namespace

std::vector<LockWaits> guiThreadLockWaits() {
    std::lock_guard lock(lockWaitsMutex);
    return lockWaits;
}

void resetGuiThreadLockWaits() {
    std::lock_guard lock(lockWaitsMutex);
    lockWaits.clear();
}

Database::Database(const QString& path, OpenOptions options, const std::function<void()>& afterChecks) : path_(path) {
    const bool memory = path == QStringLiteral(":memory:");
    const QString file = resolvedDatabasePath(path);
    const QByteArray name = memory ? QByteArray(":memory:") : QFile::encodeName(file);
    refuseIrregularFilesInSQLite();
    requireRegularDatabaseFiles(file);
    requireDatabaseHeader(file);
    const bool immutable = options.readOnly && options.immutable && !memory;
    if (immutable && hasUnsettledJournal(file))
        throw DatabaseError(SQLITE_BUSY, SQLITE_BUSY, QStringLiteral("a journal beside the database is unsettled"));
    // SQLite's own per-call mutex is left out: this class is the only way to
    // the connection (the handle, its statements and transactions exist only
    // inside one Hold of mutex_), so every use is already serialised, and the
    // connection mutex would only be taken again by each step and column read.
    const bool onDisk = !options.readOnly && !memory;
    if (onDisk) createPrivate(name);
    if (afterChecks) afterChecks();
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | (immutable ? SQLITE_OPEN_URI : 0);
    flags |= options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const int rc = sqlite3_open_v2(openName(memory ? path : file, immutable).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const DatabaseError error(rc & 0xff, db_ ? sqlite3_extended_errcode(db_) : rc,
                                  QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another connection to the same file (a second reader in this process, a
    // backup tool, an inspecting program) holds its lock only briefly: a write
    // waits for it rather than failing at once with "database is locked".
    sqlite3_busy_timeout(db_, options.waitForLocksWhileOpening ? kBusyTimeoutMs : 0);
    sqlite3_create_function_v2(db_, "contains_text", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               containsText, nullptr, nullptr, nullptr);
    try {
        exec("PRAGMA foreign_keys = ON");
        exec("PRAGMA trusted_schema = OFF");
        // A second lock on a read-only connection: no statement may change the file.
        if (options.readOnly) exec("PRAGMA query_only = ON");
        // Reading the schema here turns "file is not a database" into an open
        // failure, before anything changes the file or its mode.
        exec("SELECT count(*) FROM sqlite_schema");
        if (onDisk) narrowWithJournals(file);
        if (options.writeAheadLog && onDisk)
            exec("PRAGMA journal_mode = WAL");
        // A committed write is on disk before the caller goes on (a delivery
        // marks a request as started before sending it), in either journal mode.
        exec("PRAGMA synchronous = FULL");
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

void Database::waitForLocks() {
    Hold hold(*this, std::source_location::current());
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        QString text = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        throw DatabaseError(rc & 0xff, sqlite3_extended_errcode(db_), text);
    }
}

sqlite3_stmt* Database::cached(std::string_view sql) {
    std::string key(sql);
    if (auto found = statements_.find(key); found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) throwSqliteError(db_, rc);
    if (!statement) throw std::logic_error("empty SQL statement");
    statements_.emplace(std::move(key), statement);
    return statement;
}

Database::Hold::Hold(Database& database, const std::source_location& caller) : database_(database) {
    if (database.owner_.load(std::memory_order_relaxed) == std::this_thread::get_id())
        throw std::logic_error("database access nested inside another access on the same thread");
    if (!database.mutex_.try_lock()) {
        const auto asked = std::chrono::steady_clock::now();
        database.mutex_.lock();
        recordLockWait(caller, std::chrono::steady_clock::now() - asked);
    }
    database.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

Database::Hold::~Hold() {
    database_.owner_.store(std::thread::id(), std::memory_order_relaxed);
    database_.mutex_.unlock();
}

Database::Scope::Scope(Database& database, bool write, const std::source_location& caller)
    : hold_(database, caller), transaction_(database, write) {
    database.exec(write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Database::Scope::~Scope() {
    if (open_) {
        Database& database = transaction_.database_;
        sqlite3_exec(database.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Database::Scope::commit() {
    transaction_.database_.exec("COMMIT");
    open_ = false;
}

Statement Transaction::prepare(std::string_view sql) {
    sqlite3_stmt* statement = database_.cached(sql);
    if (!write_ && !sqlite3_stmt_readonly(statement))
        throw std::logic_error("a read transaction cannot run a statement that writes");
    return Statement(statement);
}

void Transaction::executeScript(std::string_view sql) {
    if (!write_) throw std::logic_error("scripts run only in write transactions");
    const std::string text(sql);
    database_.exec(text.c_str());
}

std::int64_t Transaction::lastInsertRowId() const { return sqlite3_last_insert_rowid(database_.db_); }

sqlite3* Transaction::handle() const { return database_.db_; }

ContentVersion Transaction::contentVersion() {
    Statement others = prepare("PRAGMA data_version");
    others.step();
    return ContentVersion{sqlite3_total_changes64(database_.db_), others.integer(0)};
}

}  // namespace quillstone::db
