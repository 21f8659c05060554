#pragma once

#include "db/statement.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;

namespace quillstone::db {

class Database;

// Where a database's content stands: rows changed through this connection and
// commits of other connections seen by it. Two equal values read on the same
// connection mean that nothing changed in between.
struct ContentVersion {
    std::int64_t ownChanges = 0;
    std::int64_t othersCommits = 0;

    bool operator==(const ContentVersion&) const = default;
};

// The open transaction handed to the lambda of Database::read/write. Static
// store operations that must run inside a caller's transaction take it as
// their `db` parameter.
class Transaction {
public:
    // A cached prepared statement for `sql`. In a read transaction only
    // statements that do not write are accepted.
    Statement prepare(std::string_view sql);

    // Prepares, binds and runs one statement; returns the number of changed rows.
    template <class... Args>
    int execute(std::string_view sql, const Args&... args) {
        Statement statement = prepare(sql);
        statement.bindAll(args...);
        return statement.run();
    }

    // Runs SQL text that may hold several statements and takes no parameters
    // (schema scripts).
    void executeScript(std::string_view sql);

    bool isWrite() const { return write_; }
    std::int64_t lastInsertRowId() const;
    ContentVersion contentVersion();
    sqlite3* handle() const;

private:
    friend class Database;
    Transaction(Database& database, bool write) : database_(database), write_(write) {}

    Database& database_;
    bool write_;
};

struct OpenOptions {
    bool readOnly = false;
    // Write-ahead logging instead of SQLite's default rollback journal: one
    // append per commit instead of creating, syncing and deleting a journal
    // file, which keeps small frequent writes fast on a busy disk. Ignored for
    // read-only connections and ":memory:". The file then carries the WAL flag
    // in its header (online-backup copies inherit it) and has "-wal" and
    // "-shm" files beside it while open.
    bool writeAheadLog = false;
    // With readOnly: the file is read as it stands ("immutable"), for a
    // library this user does not write. SQLite then takes no lock and never
    // opens a journal, write-ahead log or shared-memory file, so nothing
    // planted beside the database can make the opening wait. What a journal
    // still holds would go unseen: a database beside an unsettled journal is
    // refused as busy (it may be read once its writer is done). Changes others
    // make while the connection is open are not seen by it.
    bool immutable = false;
    // Whether the opening waits (up to five seconds) for a lock another
    // connection holds. Without, such a lock fails the opening at once with
    // SQLITE_BUSY, for a caller that waits elsewhere; the open connection
    // waits as usual (see waitForLocks).
    bool waitForLocksWhileOpening = true;
};

// One SQLite connection, serialised: every access holds one mutex for the
// length of one read or one write transaction, so callers on several threads
// run one at a time. Foreign keys are enforced and the schema is not trusted.
// The connection is opened without SQLite's own mutex, so the Transaction, its
// Statements and the handle given to withConnection must not outlive the call
// that handed them out nor be used from another thread meanwhile.
class Database {
public:
    // `path` is a file (created unless read-only) or ":memory:". Links in the
    // folders of its path are followed (resolvedDatabasePath). The file and
    // its journals must be regular files where they exist (else
    // SQLITE_CANTOPEN; see requireRegularDatabaseFiles, also checked as SQLite
    // opens each one), and a file that is not empty must begin as a database
    // (else SQLITE_NOTADB, with nothing beside it touched). A writable
    // file and its journals are private to their owner: a new database is
    // created 0600 whatever the umask, and an existing one (or a journal
    // beside it) that others could read is narrowed to 0600 first.
    // `afterChecks` is called once the files were checked, just before SQLite
    // opens them (for tests that change them there as another user might).
    explicit Database(const QString& path, OpenOptions options = {}, const std::function<void()>& afterChecks = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }

    // From now on a statement meeting another connection's lock waits up to
    // five seconds for it before failing with SQLITE_BUSY.
    void waitForLocks();

    // Runs `fn(Transaction&)` in one read transaction and returns its result.
    // `caller` names the store operation in the lock-wait record (see
    // guiThreadLockWaits()); it is filled in by the compiler.
    template <class F>
    decltype(auto) read(F&& fn, std::source_location caller = std::source_location::current()) {
        return run(false, std::forward<F>(fn), caller);
    }

    // Runs `fn(Transaction&)` in one write transaction; any exception rolls the
    // whole transaction back and propagates.
    template <class F>
    decltype(auto) write(F&& fn, std::source_location caller = std::source_location::current()) {
        return run(true, std::forward<F>(fn), caller);
    }

    // Runs `fn(sqlite3*)` with the connection held but no transaction open
    // (online backup, pragmas that cannot run inside a transaction).
    template <class F>
    decltype(auto) withConnection(F&& fn, std::source_location caller = std::source_location::current()) {
        Hold hold(*this, caller);
        return fn(db_);
    }

private:
    friend class Transaction;

    class Hold {
    public:
        Hold(Database& database, const std::source_location& caller);
        ~Hold();

    private:
        Database& database_;
    };

    class Scope {
    public:
        Scope(Database& database, bool write, const std::source_location& caller);
        ~Scope();
        void commit();
        Transaction& transaction() { return transaction_; }

    private:
        Hold hold_;
        Transaction transaction_;
        bool open_ = true;
    };

    template <class F>
    decltype(auto) run(bool write, F&& fn, const std::source_location& caller) {
        Scope scope(*this, write, caller);
        if constexpr (std::is_void_v<std::invoke_result_t<F, Transaction&>>) {
            fn(scope.transaction());
            scope.commit();
        } else {
            auto result = fn(scope.transaction());
            scope.commit();
            return result;
        }
    }

    void exec(const char* sql);
    sqlite3_stmt* cached(std::string_view sql);

    QString path_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    // The thread holding the mutex, for the nested-access check. Read without
    // the lock by other threads, so atomic; relaxed order is enough because a
    // thread only ever compares it with its own identifier.
    std::atomic<std::thread::id> owner_{};
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// Waits for a connection's lock on the application's main (GUI) thread that
// lasted longer than kLongLockWait, by the function that asked for the
// connection (the store operation). Kept for the whole process, for
// benchmarks and tests; recording one costs nothing when the lock is free.
struct LockWaits {
    std::string caller;
    std::int64_t count = 0;
    double longestMs = 0;
    double totalMs = 0;
};
inline constexpr double kLongLockWaitMs = 1.0;
std::vector<LockWaits> guiThreadLockWaits();
void resetGuiThreadLockWaits();

}  // namespace quillstone::db
