#include "db/database.h"
#include "db/database_error.h"
#include "pipe_watchdog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace quillstone::db;
using quillstone::testing::PipeWatchdog;

namespace {

std::optional<DatabaseError> failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const DatabaseError& error) {
        return error;
    }
    return std::nullopt;
}

std::int64_t rows(Database& db) {
    return db.read([](Transaction& tx) {
        Statement s = tx.prepare("SELECT count(*) FROM t");
        s.step();
        return s.integer(0);
    });
}

void makeTable(const QString& path) {
    Database db(path);
    db.write([](Transaction& tx) { tx.executeScript("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"); });
}

mode_t kindOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

// A database, or a journal beside it, that is a pipe, a folder or a link is
// refused before SQLite opens anything: SQLite would wait for ever for a
// writer to the pipe. The entry is left as it was.
TEST(DatabaseFiles, AnEntryThatIsNoRegularFileIsRefusedBeforeSQLiteOpensIt) {
    struct Kind {
        const char* name;
        mode_t type;
        std::function<bool(const QString&, const QString&)> make;  // (entry, a regular file to link to)
    };
    const Kind kinds[] = {
        {"pipe", S_IFIFO, [](const QString& entry, const QString&) {
             return ::mkfifo(QFile::encodeName(entry).constData(), 0600) == 0;
         }},
        {"folder", S_IFDIR, [](const QString& entry, const QString&) { return QDir().mkdir(entry); }},
        {"link", S_IFLNK, [](const QString& entry, const QString& target) {
             return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(entry).constData()) == 0;
         }},
    };
    struct Opening {
        const char* name;
        OpenOptions options;
    };
    OpenOptions reading;
    reading.readOnly = true;
    OpenOptions asItStands = reading;
    asItStands.immutable = true;
    const Opening openings[] = {{"write", {}}, {"read", reading}, {"immutable", asItStands}};
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        for (const Kind& kind : kinds) {
            for (const Opening& opening : openings) {
                SCOPED_TRACE(std::string(suffix) + " " + kind.name + " " + opening.name);
                QTemporaryDir dir;
                const QString path = dir.filePath("notebook.sqlite");
                const QString target = dir.filePath("other.sqlite");
                makeTable(target);
                if (*suffix) makeTable(path);
                const QString entry = path + QLatin1String(suffix);
                ASSERT_TRUE(kind.make(entry, target));
                const PipeWatchdog watchdog({entry});
                const auto error = failure([&] { Database db(path, opening.options); });
                EXPECT_FALSE(watchdog.fired()) << "the opening waited on the pipe";
                ASSERT_TRUE(error);
                EXPECT_EQ(error->code(), SQLITE_CANTOPEN);
                EXPECT_TRUE(error->message().contains(entry)) << error->message().toStdString();
                EXPECT_EQ(kindOf(entry), kind.type);
            }
        }
    }
}

// Read as it stands, a database is read without taking a lock (another
// connection's exclusive lock does not stop it) and without looking for a
// journal; one whose journal or write-ahead log still holds changes is
// refused as busy until they are settled. Its path may hold any character.
TEST(DatabaseFiles, AReaderOfTheFileAsItStandsTakesNoLockAndWaitsForUnsettledChanges) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("a b?c#d%25e");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/notebook.sqlite";
    makeTable(path);
    OpenOptions asItStands;
    asItStands.readOnly = true;
    asItStands.immutable = true;
    OpenOptions atOnce;
    atOnce.readOnly = true;
    atOnce.waitForLocksWhileOpening = false;

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto locked = failure([&] { Database reader(path, atOnce); });
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->code(), SQLITE_BUSY);
    {
        Database reader(path, asItStands);
        EXPECT_EQ(rows(reader), 1);
    }
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // A rollback journal left beside the database.
    write(path + "-journal", QByteArray(512, 'j'));
    const auto unsettled = failure([&] { Database reader(path, asItStands); });
    ASSERT_TRUE(unsettled);
    EXPECT_EQ(unsettled->code(), SQLITE_BUSY);
    write(path + "-journal", QByteArray());
    {
        Database reader(path, asItStands);
        EXPECT_EQ(rows(reader), 1);
    }
    ASSERT_TRUE(QFile::remove(path + "-journal"));

    // Commits still in a write-ahead log: an immutable reader would not see them.
    const QString logged = folder + "/logged.sqlite";
    {
        OpenOptions wal;
        wal.writeAheadLog = true;
        Database writer(logged, wal);
        writer.withConnection([](sqlite3* handle) {
            sqlite3_exec(handle, "PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr);
        });
        writer.write([](Transaction& tx) { tx.executeScript("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"); });
        const auto pending = failure([&] { Database reader(logged, asItStands); });
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->code(), SQLITE_BUSY);
    }
    // The writer's close copied the log into the database.
    Database reader(logged, asItStands);
    EXPECT_EQ(rows(reader), 1);
}
