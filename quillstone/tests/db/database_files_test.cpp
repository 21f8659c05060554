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
#include <utility>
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

// The links of a person's own path (a linked home, a data folder reached
// through a link) are followed; the database file itself may not be a link.
TEST(DatabaseFiles, LinksInTheFoldersAreFollowedButTheFileItselfIsNoLink) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real");
    ASSERT_TRUE(QDir().mkpath(real + "/home/data"));
    const auto link = [&](const QString& target, const QString& at) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.filePath(at)).constData()) == 0;
    };
    ASSERT_TRUE(link(real, "parent"));
    ASSERT_TRUE(link(real + "/home", "home"));
    ASSERT_TRUE(link(real + "/home/data", "data"));
    makeTable(real + "/other.sqlite");
    ASSERT_TRUE(link(real + "/other.sqlite", "data/linked.sqlite"));
    struct Case {
        const char* name;
        QString path;
        QString file;  // where the database is; empty: refused
    };
    const Case cases[] = {
        {"a link in a parent folder", dir.filePath("parent/home/data/notebook.sqlite"), real + "/home/data/notebook.sqlite"},
        {"a linked home", dir.filePath("home/data/notebook.sqlite"), real + "/home/data/notebook.sqlite"},
        {"a linked data folder", dir.filePath("data/notebook.sqlite"), real + "/home/data/notebook.sqlite"},
        {"the database itself a link", dir.filePath("data/linked.sqlite"), QString()},
    };
    OpenOptions reading;
    reading.readOnly = true;
    for (const Case& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", existing" : ", new"));
            QFile::remove(real + "/home/data/notebook.sqlite");
            if (existing && !c.file.isEmpty()) makeTable(c.file);
            const auto error = failure([&] {
                Database db(c.path, existing ? reading : OpenOptions{});
                if (existing) {
                    EXPECT_EQ(rows(db), 1);
                }
            });
            if (c.file.isEmpty()) {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->code(), SQLITE_CANTOPEN);
                EXPECT_EQ(kindOf(c.path), static_cast<mode_t>(S_IFLNK));
            } else {
                EXPECT_FALSE(error) << error->message().toStdString();
                EXPECT_EQ(kindOf(c.file), static_cast<mode_t>(S_IFREG));
            }
        }
    }
}

// Another user who puts a pipe in the place of the database or its journal
// after the checks cannot make the opening wait: SQLite's own opening of each
// file refuses what is no regular file, and the pipe is left as it is.
TEST(DatabaseFiles, APipeSwappedInAfterTheChecksIsRefusedAsSQLiteOpensIt) {
    struct Opening {
        const char* name;
        OpenOptions options;
    };
    OpenOptions reading;
    reading.readOnly = true;
    OpenOptions asItStands = reading;
    asItStands.immutable = true;
    const Opening openings[] = {{"write", {}}, {"read", reading}, {"immutable", asItStands}};
    for (const char* suffix : {"", "-journal"}) {
        for (const Opening& opening : openings) {
            if (*suffix && opening.options.immutable) continue;  // never looked for
            SCOPED_TRACE(std::string(suffix) + " " + opening.name);
            QTemporaryDir dir;
            const QString path = dir.filePath("notebook.sqlite");
            makeTable(path);
            const QString entry = path + QLatin1String(suffix);
            const auto swap = [&] {
                if (!*suffix) {
                    ASSERT_TRUE(QFile::rename(path, dir.filePath("moved.sqlite")));
                }
                ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
            };
            const PipeWatchdog watchdog({entry});
            const auto error = failure([&] { Database db(path, opening.options, swap); });
            EXPECT_FALSE(watchdog.fired()) << "the opening waited on the pipe";
            ASSERT_TRUE(error);
            // A journal that cannot be read is taken as one to settle, which a
            // reader cannot do.
            EXPECT_EQ(error->code(), *suffix && opening.options.readOnly ? SQLITE_READONLY : SQLITE_CANTOPEN)
                << error->message().toStdString();
            EXPECT_EQ(kindOf(entry), static_cast<mode_t>(S_IFIFO));
        }
    }
}

// A file that is not a database is refused before SQLite settles anything
// beside it: a journal there (a file of the person's) keeps its bytes, and so
// does the file.
TEST(DatabaseFiles, AFileRefusedAsNoDatabaseKeepsTheFilesBesideIt) {
    OpenOptions reading;
    reading.readOnly = true;
    for (const QByteArray& bytes : {QByteArray("not a library at all"), QByteArray(4096, 'x'),
                                    QByteArray("SQLite format 3")}) {
        for (const bool readOnly : {false, true}) {
            SCOPED_TRACE(bytes.left(20).toStdString() + (readOnly ? " read" : " write"));
            QTemporaryDir dir;
            const QString path = dir.filePath("notebook.sqlite");
            write(path, bytes);
            write(path + "-journal", "twenty bytes of mine");
            const auto error = failure([&] { Database db(path, readOnly ? reading : OpenOptions{}); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), SQLITE_NOTADB);
            const std::pair<QString, QByteArray> files[] = {{path, bytes}, {path + "-journal", "twenty bytes of mine"}};
            for (const auto& [file, content] : files) {
                QFile kept(file);
                ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << file.toStdString();
                EXPECT_EQ(kept.readAll(), content);
            }
        }
    }
}
