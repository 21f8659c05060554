/*
 * Exercises Database, Transaction, Statement and the Migrator on top of them against real SQLite,
 * in memory where one connection is enough and in a temporary folder where a second connection, a
 * reopening or file modes matter. Work is handed to read or write as a callable that receives a
 * Transaction; when a write's callable throws, its changes are undone and the exception reaches
 * the test. Raw sqlite3 handles and second threads create the contention, and the migration tests
 * share a fixture whose log tells which bodies ran. Two tests touch process-wide state, the umask
 * and the lock-wait counters, and restore or clear it in their last line.
 */
#include "db/database.h"
#include "db/database_error.h"
#include "db/migrator.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>
#include <thread>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace quillstone::db;

namespace {

// The result of step is not checked, so sql must be a query that yields a row even for an empty
// table, as count(*) does.
std::int64_t count(Database& db, const char* sql) {
    return db.read([&](Transaction& tx) {
        Statement s = tx.prepare(sql);
        s.step();
        return s.integer(0);
    });
}

// Also passed by name as a migration body, so it must stay callable with just a Transaction.
// REFERENCES without a column means the primary key of parent. RESTRICT refuses to remove a
// referenced parent at once, even where other constraints are deferred, which gives the table
// rebuild further down its point.
void createParentChild(Transaction& tx) {
    tx.executeScript(
        "CREATE TABLE parent (id TEXT PRIMARY KEY);"
        "CREATE TABLE child (id TEXT PRIMARY KEY, parentID TEXT NOT NULL REFERENCES parent ON DELETE RESTRICT);");
}

}  // namespace

TEST(Database, WriteRollsBackCompletelyOnException) {
    Database db(":memory:");
    db.write([](Transaction& tx) { tx.executeScript("CREATE TABLE t (v INTEGER NOT NULL)"); });
    // Both inserts succeed before the throw, so the count of 0 below can only come from a
    // rollback. The exception has to arrive with its own type, not wrapped in a DatabaseError.
    EXPECT_THROW(db.write([](Transaction& tx) {
        tx.execute("INSERT INTO t (v) VALUES (?)", 1);
        tx.execute("INSERT INTO t (v) VALUES (?)", 2);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 0);

    // A failing statement rolls back what came before it, as a database error.
    try {
        db.write([](Transaction& tx) {
            tx.execute("INSERT INTO t (v) VALUES (?)", 3);
            // nullptr is bound as NULL, which the NOT NULL column refuses; the valid row with 3
            // before it must go too.
            tx.execute("INSERT INTO t (v) VALUES (?)", nullptr);
        });
        FAIL();
    } catch (const DatabaseError& error) {
        // The extended code carries the primary one in its low byte: SQLITE_CONSTRAINT is 19, and
        // the NOT NULL variant is 19 + 5 * 256 = 1299.
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_NOTNULL);
    }
    EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 0);
}

TEST(Database, TypedValuesRoundTrip) {
    Database db(":memory:");
    // Parsed as local time, but only its date and time parts are used; they are put together again
    // as UTC, so the test does not depend on the machine's time zone.
    const QDateTime when = QDateTime::fromString("2026-03-04 05:06:07.089", "yyyy-MM-dd HH:mm:ss.zzz");
    db.write([&](Transaction& tx) {
        tx.executeScript("CREATE TABLE t (s TEXT, i INTEGER, b BOOLEAN, o TEXT, d DATETIME)");
        // 1 << 40 is beyond 32 bits, so a binding or reading narrowed to int would show. The empty
        // optional is stored as NULL.
        tx.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", QStringLiteral("한글 é"), std::int64_t{1} << 40, true,
                   std::optional<QString>(), QDateTime(when.date(), when.time(), Qt::UTC));
    });
    db.read([&](Transaction& tx) {
        // The last two columns look at the stored form rather than at what Statement converts
        // back: a boolean must be an integer, and a date must be text in exactly this layout,
        // milliseconds included.
        Statement s = tx.prepare("SELECT s, i, b, o, d, typeof(b), d = '2026-03-04 05:06:07.089' FROM t");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.text(0), QStringLiteral("한글 é"));
        EXPECT_EQ(s.integer(1), std::int64_t{1} << 40);
        EXPECT_TRUE(s.boolean(2));
        EXPECT_FALSE(s.optionalText(3).has_value());
        // NULL is an error for text, while optionalText reports it as an empty optional.
        EXPECT_THROW(s.text(3), DecodingError);
        EXPECT_EQ(s.date(4).toMSecsSinceEpoch(), QDateTime(when.date(), when.time(), Qt::UTC).toMSecsSinceEpoch());
        EXPECT_EQ(s.text(5), "integer");
        EXPECT_EQ(s.integer(6), 1);
    });
}

// A write waits while another connection to the same file reads, instead of
// failing with "database is locked".
TEST(Database, AWriteWaitsForAnotherConnectionsRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.sqlite");
    Database db(path);
    db.write([](Transaction& tx) { tx.executeScript("CREATE TABLE t (v INTEGER)"); });

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The SELECT takes a shared lock, and the open transaction keeps it after the statement has
    // finished, until COMMIT.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
    // From here until the join only this thread uses the reader handle. The write below has to be
    // willing to wait longer than these 300 ms.
    std::thread release([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_NO_THROW(db.write([](Transaction& tx) { tx.execute("INSERT INTO t (v) VALUES (?)", 1); }));
    // The write can go ahead as soon as the lock is gone, while the COMMIT call is still
    // returning, so the thread is joined before its handle is closed.
    release.join();
    sqlite3_close(reader);
    EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 1);
}

// contains_text answers as instr(...) > 0 does, NULL included.
TEST(Database, ContainsTextAnswersAsInstr) {
    Database db(":memory:");
    // The columns have no type, so the numbers inserted below stay integers instead of being
    // turned into text.
    db.write([](Transaction& tx) { tx.executeScript("CREATE TABLE t (h, n)"); });
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {"abc", "b"},       {"abc", ""},         {"", ""},        {"", "a"},          {"abc", "abcd"},
        {"Abc", "a"},       {"가나다", "나다"},  {"가나다", "다가"}, {"100% x_y", "%"}, {"100% x_y", "x_y"},
        {"😀가", "가"},     {std::nullopt, "a"}, {"a", std::nullopt},
    };
    db.write([&](Transaction& tx) {
        for (const auto& [h, n] : cases) tx.execute("INSERT INTO t (h, n) VALUES (?, ?)", h, n);
        tx.execute("INSERT INTO t (h, n) VALUES (42, 2)");
    });
    // IS NOT compares NULL like a value. With <>, a row where just one side is NULL would give
    // NULL and drop out of the count unnoticed.
    EXPECT_EQ(count(db, "SELECT count(*) FROM t WHERE contains_text(h, n) IS NOT (instr(h, n) > 0)"), 0);
    // Seven text pairs match, the two with an empty second value among them, and so does 42 with
    // 2, compared as text. The rows holding NULL give NULL, which WHERE drops. This count also
    // shows that the agreement above was not reached on an empty table.
    EXPECT_EQ(count(db, "SELECT count(*) FROM t WHERE contains_text(h, n)"), 8);
}

// A mapped read sees what was written before it, also after a mapped read,
// and leaves the connection unmapped.
TEST(Database, ContentVersionMovesWithEveryChangeAndOnlyThen) {
    QTemporaryDir dir;
    const QString path = dir.filePath("v.sqlite");
    Database db(path);
    // A second connection to the same file, open throughout, so that its later commit reaches db
    // from outside.
    Database other(path);
    db.write([](Transaction& tx) { tx.executeScript("CREATE TABLE t (v INTEGER)"); });
    // Each call is a read transaction of its own, so it can see commits made since the call
    // before.
    const auto version = [&] { return db.read([](Transaction& tx) { return tx.contentVersion(); }); };

    ContentVersion before = version();
    count(db, "SELECT count(*) FROM t");
    EXPECT_EQ(version(), before);
    // Rows changed here, an update that finds nothing aside.
    db.write([](Transaction& tx) { tx.execute("INSERT INTO t (v) VALUES (1)"); });
    EXPECT_NE(version(), before);
    before = version();
    // The only row holds 1, so this write commits without changing a row and the version must
    // stand still.
    db.write([](Transaction& tx) { tx.execute("UPDATE t SET v = 2 WHERE v = 5"); });
    EXPECT_EQ(version(), before);
    // A commit of another connection.
    other.write([](Transaction& tx) { tx.execute("DELETE FROM t"); });
    // A tally of the rows db itself changed would miss this commit; the version has to depend on
    // other connections too.
    EXPECT_NE(version(), before);
}

TEST(Database, ReadTransactionRefusesWrites) {
    Database db(":memory:");
    db.write([](Transaction& tx) { tx.executeScript("CREATE TABLE t (v INTEGER)"); });
    // The connection could write; it is the read transaction that refuses, with a
    // std::logic_error. A write on a read-only connection fails differently, as a DatabaseError
    // with SQLITE_READONLY, in a test further down.
    EXPECT_THROW(db.read([](Transaction& tx) { tx.execute("INSERT INTO t VALUES (1)"); }), std::logic_error);
}

TEST(Database, OpeningSomethingThatIsNotADatabaseFails) {
    QTemporaryDir dir;
    QFile file(dir.filePath("bad.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing flushes QFile's buffer, so the opening below meets all 4096 bytes.
    file.close();
    EXPECT_THROW(Database(dir.filePath("bad.sqlite")), DatabaseError);
    // SQLite creates a missing file but not the folders above it.
    EXPECT_THROW(Database(dir.filePath("missing/dir/x.sqlite")), DatabaseError);
}

// What a person reads of a failure is Korean and names the cause; SQLite's
// English message ("unable to open database file", "attempt to write a
// readonly database") never comes through.
TEST(Database, FailuresAreDescribedInKoreanByTheirCause) {
    QTemporaryDir dir;
    // Catches DatabaseError alone: another exception escapes and fails the test, and an empty
    // result means that nothing was thrown.
    auto failure = [](const std::function<void()>& run) -> std::optional<DatabaseError> {
        try {
            run();
        } catch (const DatabaseError& error) {
            return error;
        }
        return std::nullopt;
    };
    {
        Database created(dir.filePath("notebook.sqlite"));
        created.write([](Transaction& tx) { tx.executeScript("CREATE TABLE t (v INTEGER)"); });
    }
    QFile junk(dir.filePath("junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    struct Case {
        const char* name;
        std::function<void()> run;
        int code;
        const char* words;
    };
    const Case cases[] = {
        {"no folder", [&] { Database(dir.filePath("missing/notebook.sqlite")); }, SQLITE_CANTOPEN, "열 수 없습니다"},
        {"not a library", [&] { Database(dir.filePath("junk.sqlite")); }, SQLITE_NOTADB, "보관함이 아닙니다"},
        {"read-only",
         [&] {
             // OpenOptions is filled by position, and its first member is readOnly. The opening
             // succeeds here; it is the write on the next line that fails.
             Database reading(dir.filePath("notebook.sqlite"), OpenOptions{true});
             reading.write([](Transaction& tx) { tx.execute("INSERT INTO t VALUES (1)"); });
         },
         SQLITE_READONLY, "읽기 전용"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DatabaseError> error = failure(c.run);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_TRUE(error->description().contains(QString::fromUtf8(c.words))) << error->description().toStdString();
    }
    // Causes that a test cannot provoke cheaply, by their result code.
    const std::pair<int, const char*> codes[] = {{SQLITE_FULL, "디스크 공간"},
                                                 {SQLITE_BUSY, "다른 프로그램"},
                                                 {SQLITE_LOCKED, "다른 프로그램"},
                                                 {SQLITE_IOERR, "디스크"},
                                                 {SQLITE_CORRUPT, "손상"},
                                                 {SQLITE_ERROR, "오류"}};
    for (const auto& [code, words] : codes) {
        // Every code gets the same English message, so the differing words can only be chosen by
        // the code.
        const DatabaseError error(code, code, QStringLiteral("database or disk is full"));
        EXPECT_TRUE(error.description().contains(QString::fromUtf8(words))) << code;
    }
    // The two cases run a second time here; the loop above has already asserted that each of them
    // yields an error.
    for (const QString& text : {failure(cases[0].run)->description(), failure(cases[2].run)->description(),
                                DatabaseError(SQLITE_ERROR, 1, QStringLiteral("no such table: t")).description()}) {
        // Digits, punctuation and Hangul pass, Latin letters do not. That also keeps file names
        // out of the description, since notebook.sqlite would fail here.
        for (const QChar ch : text) EXPECT_FALSE(ch.isLetter() && ch.unicode() < 0x80) << text.toStdString();
    }
}

// A library's database and its journals are readable by their owner alone,
// whatever the umask; a database opened only to be read keeps its mode.
TEST(Database, FilesArePrivateToTheirOwnerWhateverTheUmask) {
    QTemporaryDir dir;
    // Gives -1 for a missing entry, which no real mode can be, so the checks below can tell
    // absence from a mode.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    // With a umask of 0 no permission bits are masked off, so a mode of 0600 cannot be owed to the
    // environment. The old value is put back at the end, because the umask belongs to the whole
    // process.
    const mode_t previous = ::umask(0);
    struct Case {
        const char* name;
        bool writeAheadLog;
    };
    for (const Case& c : {Case{"rollback", false}, Case{"wal", true}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".sqlite");
        Database db(path, OpenOptions{false, c.writeAheadLog});
        EXPECT_EQ(mode(path), 0600);
        db.write([&](Transaction& tx) {
            tx.executeScript("CREATE TABLE t (v INTEGER)");
            tx.execute("INSERT INTO t VALUES (1)");
            // Looked at inside the transaction, since a rollback journal is normally gone after
            // the commit. A journal that does not exist gives -1 and is passed over.
            for (const char* journal : {"-journal", "-wal"}) {
                const int journalMode = mode(path + journal);
                if (journalMode != -1) {
                    EXPECT_EQ(journalMode, 0600) << journal;
                }
            }
        });
        // In this mode both files outlast the commit while db is open, so here they must exist as
        // well as be private.
        if (c.writeAheadLog) {
            EXPECT_EQ(mode(path + "-wal"), 0600);
            EXPECT_EQ(mode(path + "-shm"), 0600);
        }
    }

    // A database (and a journal beside it) left 0644 by an older version is
    // narrowed when opened for writing; a read-only connection changes nothing.
    const QString old = dir.filePath("old.sqlite");
    { Database create(old); }
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(old + "-wal").open(QIODevice::WriteOnly);
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(old + "-wal").constData(), 0664), 0);
    { Database reader(old, OpenOptions{true}); }
    EXPECT_EQ(mode(old), 0644);
    { Database writer(old); }
    EXPECT_EQ(mode(old), 0600);
    EXPECT_EQ(mode(old + "-wal"), 0600);

    // A file refused as no database is left exactly as it was.
    const QString junk = dir.filePath("junk.sqlite");
    const QByteArray bytes(8192, 'x');
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(junk).constData(), 0644), 0);
    EXPECT_THROW(Database{junk}, DatabaseError);
    // The extra parentheses keep the macro from splitting its argument at the commas within the
    // braces.
    EXPECT_THROW((Database{junk, OpenOptions{false, true}}), DatabaseError);
    EXPECT_EQ(mode(junk), 0644);
    QFile reread(junk);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(reread.readAll(), bytes);
    // -1 means that the refused openings left no journal behind, with or without a write-ahead log
    // asked for.
    for (const char* journal : {"-journal", "-wal", "-shm"}) EXPECT_EQ(mode(junk + journal), -1) << journal;
    ::umask(previous);
}

TEST(Database, ForeignKeysAreEnforced) {
    Database db(":memory:");
    db.write(createParentChild);
    // SQLite normally leaves foreign keys unenforced until a connection turns them on, so this
    // insert would succeed if Database did not do so.
    EXPECT_THROW(db.write([](Transaction& tx) { tx.execute("INSERT INTO child VALUES ('c', 'nobody')"); }),
                 DatabaseError);
}

// googletest builds a new fixture for each test, so every test starts with an empty folder, while
// path() names the same file throughout one test and lets it close and reopen the database.
class MigratorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("m.sqlite"); }

    // Each body appends its identifier when it runs, so the log shows what was executed
    // independently of what migrate returns. The bodies keep the pointer, so the list must outlive
    // each migrate call.
    static Migrator standard(QStringList* log) {
        Migrator m;
        m.registerMigration("a", [log](Transaction& tx) {
            *log << "a";
            createParentChild(tx);
        });
        m.registerMigration("b", [log](Transaction& tx) {
            *log << "b";
            // SQLite refuses to add a NOT NULL column without a default that is not NULL.
            tx.executeScript("ALTER TABLE parent ADD COLUMN name TEXT NOT NULL DEFAULT ''");
        });
        m.registerMigration("c", [log](Transaction& tx) {
            *log << "c";
            tx.executeScript("CREATE TABLE extra (id INTEGER PRIMARY KEY)");
        });
        return m;
    }
};

TEST_F(MigratorTest, RunsInOrderOnceAndIgnoresUnknownIdentifiers) {
    QStringList log;
    {
        Database db(path());
        EXPECT_EQ(standard(&log).migrate(db), QStringList({"a", "b", "c"}));
        EXPECT_EQ(Migrator::appliedIdentifiers(db), QStringList({"a", "b", "c"}));
        // Stands for a migration that this Migrator does not know; the next run must neither fail
        // on it nor run anything because of it.
        db.write([](Transaction& tx) { tx.execute("INSERT INTO applied_migrations VALUES ('from-the-future')"); });
    }
    // Without this the three entries of the first run would hide whether the second ran a body.
    log.clear();
    Database db(path());
    EXPECT_TRUE(standard(&log).migrate(db).isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(MigratorTest, RunsOnlyWhatIsMissing) {
    QStringList log;
    {
        Database db(path());
        Migrator first;
        // Applied migrations are matched by identifier, not by body: standard's "a" counts as done
        // although this one was registered separately. Running it again would fail on the existing
        // parent table.
        first.registerMigration("a", createParentChild);
        first.migrate(db);
    }
    Database db(path());
    EXPECT_EQ(standard(&log).migrate(db), QStringList({"b", "c"}));
    EXPECT_EQ(log, QStringList({"b", "c"}));
}

TEST_F(MigratorTest, BodyMayBreakReferencesOnlyIfItRepairsThem) {
    Database db(path());
    Migrator m;
    m.registerMigration("a", createParentChild);
    // With enforcement on, DROP TABLE deletes the rows of parent first, and RESTRICT would stop
    // that because 'c' refers to 'p'. The body can pass only if enforcement is off while it runs.
    // By its end 'p' is back under the old table name, so a check of the references finds nothing
    // broken.
    m.registerMigration("rebuild", [](Transaction& tx) {
        tx.execute("INSERT INTO parent VALUES ('p')");
        tx.execute("INSERT INTO child VALUES ('c', 'p')");
        // A table rebuild: the parent disappears for a moment.
        tx.executeScript(
            "CREATE TABLE parent_new (id TEXT PRIMARY KEY, extra TEXT);"
            "INSERT INTO parent_new (id) SELECT id FROM parent;"
            "DROP TABLE parent;"
            "ALTER TABLE parent_new RENAME TO parent;");
    });
    EXPECT_EQ(m.migrate(db).size(), 2);
}

TEST_F(MigratorTest, ForeignKeyViolationFailsAndKeepsEarlierMigrations) {
    Database db(path());
    Migrator m;
    m.registerMigration("a", createParentChild);
    m.registerMigration("broken", [](Transaction& tx) {
        tx.executeScript("CREATE TABLE leftover (id INTEGER)");
        // Nothing in the body itself throws; the missing parent has to be found by the check of
        // the references that follows it.
        tx.execute("INSERT INTO child VALUES ('c', 'missing')");
    });
    m.registerMigration("after", [](Transaction& tx) { tx.executeScript("CREATE TABLE later (id INTEGER)"); });
    try {
        m.migrate(db);
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
    // "a" stays recorded although a later migration failed, so migrations are committed one by one
    // and not as a whole.
    EXPECT_EQ(Migrator::appliedIdentifiers(db), QStringList({"a"}));
    // leftover was created by the failing body and must be rolled back; later belongs to the
    // migration after it, which must not run.
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_schema WHERE name IN ('leftover', 'later')"), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM child"), 0);
    // Enforcement is back on after the failure.
    EXPECT_THROW(db.write([](Transaction& tx) { tx.execute("INSERT INTO child VALUES ('x', 'nobody')"); }),
                 DatabaseError);
}

// The lock-wait probe: a wait of the main thread over 1 ms is counted under
// the function that asked for the connection; waits of other threads and an
// uncontended lock are not.
TEST(Database, TheMainThreadsLongWaitsForTheLockAreCountedByCaller) {
    Database db(":memory:");
    // The counters are shared by the whole process, so waits from tests run earlier are cleared
    // first.
    resetGuiThreadLockWaits();
    db.read([](Transaction&) {});
    std::thread([&] { db.read([](Transaction&) {}); }).join();
    EXPECT_TRUE(guiThreadLockWaits().empty());

    std::atomic<bool> holding{false};
    std::thread writer([&] {
        // The flag is set inside the body, when the writer already has the connection. The main
        // thread spins until then; otherwise its read could come first and find nothing to wait
        // for.
        db.write([&](Transaction&) {
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
    });
    while (!holding) std::this_thread::yield();
    db.read([](Transaction&) {});
    writer.join();
    const std::vector<LockWaits> waits = guiThreadLockWaits();
    ASSERT_EQ(waits.size(), 1u);
    // Searched for rather than compared, because googletest makes the test's name part of a longer
    // class name.
    EXPECT_NE(waits[0].caller.find("TheMainThreadsLongWaitsForTheLockAreCountedByCaller"), std::string::npos)
        << waits[0].caller;
    EXPECT_EQ(waits[0].count, 1);
    // Compared with the 1 ms threshold and not with the 200 ms of the sleep, since the length of
    // the wait depends on when the threads are scheduled.
    EXPECT_GT(waits[0].longestMs, 1.0);
    resetGuiThreadLockWaits();
}
