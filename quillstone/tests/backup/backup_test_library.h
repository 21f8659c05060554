/*
 * Builds small notebook libraries and backups on disk for the backup tests and helps to alter and
 * compare them. The fixture fills a library with two projects and three captures; a test can then
 * back it up, change the backup's database or manifest, and compare outcomes as short strings.
 * Changing a listed file makes its recorded size and digest stale, so changeDatabase ends by
 * listing it again, which lets a test reach the checks behind the digest. The fixture keeps its
 * libraries and backups beneath one temporary folder.
 */
#pragma once

#include "util/backup_error.h"
#include "backup/backup_files.h"
#include "backup/backup_manifest.h"
#include "backup/notebook_backup.h"
#include "store/store_error.h"
#include "db/database.h"
#include "util/fs.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"
#include "util/sha256.h"
#include "test_images.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QDirIterator>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace backuptest {

using namespace quillstone;

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a caller cannot tell a missing file from an
// empty one here.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// A library folder with its store and image store, filled through the store
// and plain rows where the capture journal's own operations are not needed.
class TestLibrary {
public:
    // The folder must exist before the store opens, because SQLite creates a database file but not
    // the folder around it.
    explicit TestLibrary(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder);
        store_ = std::make_unique<NotebookStore>(folder + "/notebook.sqlite");
        for (const char* name : {"pending", "originals", "imports", "quarantine"})
            makeDirectories(root() + "/" + name);
    }

    NotebookStore& store() { return *store_; }
    QString root() const { return folder_ + "/assets"; }

    // A ready capture item with its ticket, asset row and original file.
    CaptureItem addCapture(const QString& workID, const QByteArray& png, const QString& note = "note") {
        // This one identifier serves as ticket id, asset id and file name, which ties the rows to
        // the image on disk.
        const QString id = newIdentifier();
        const QImage image = QImage::fromData(png);
        // The item does not exist yet, so the ticket first gets a made-up itemID. Once addItem has
        // returned, the second write puts in the real one.
        store_->database().write([&](db::Transaction& db) {
            db.execute(
                "INSERT INTO capture_tickets (id, itemID, workID, destinationJSON, attachesToNote, status, createdAt, "
                "failure, source) VALUES (?, ?, ?, NULL, 0, 'ready', ?, NULL, 'capture')",
                id, newIdentifier(), workID, nowUtc());
            // Digest and byte count come from the same bytes that go into the file below, so the
            // row and the file agree.
            db.execute("INSERT INTO image_assets (id, sha256, width, height, byteCount, status) VALUES (?, ?, ?, ?, ?, 'ready')",
                       id, Sha256::hex(png), std::int64_t(image.width()), std::int64_t(image.height()),
                       std::int64_t(png.size()));
        });
        writeFile(root() + "/originals/" + id + ".png", png);
        CaptureItem item = store_->addItem(workID, SourceKind::capture, note, id);
        store_->database().write([&](db::Transaction& db) {
            db.execute("UPDATE capture_tickets SET itemID = ? WHERE id = ?", item.id, id);
        });
        return item;
    }

    // Each call is a write of its own, and the arguments are passed on in the order of the
    // question marks in the SQL.
    template <class... Args>
    void exec(const char* sql, const Args&... args) {
        store_->database().write([&](db::Transaction& db) { db.execute(sql, args...); });
    }

    // Reads the first column of the first row, so the query should be one that gives a row in any
    // case, such as SELECT COUNT(*).
    std::int64_t count(const char* sql) {
        return store_->database().read([&](db::Transaction& db) {
            db::Statement s = db.prepare(sql);
            s.step();
            return s.integer(0);
        });
    }

private:
    QString folder_;
    std::unique_ptr<NotebookStore> store_;
};

// A short name for what a call threw, to compare in tables.
inline QString outcomeOf(const std::function<void()>& fn) {
    // The first matching handler wins, so the specific types must stand before Error and
    // std::exception. The last two use typeid, whose names differ between compilers, so they serve
    // for messages better than for fixed expectations.
    try {
        fn();
    } catch (const BackupError& e) {
        return QString("BackupError:%1:%2").arg(int(e.code())).arg(e.path());
    } catch (const StoreError& e) {
        return QString("StoreError:%1").arg(int(e.code()));
    } catch (const FileError& e) {
        return QString("FileError:%1").arg(e.errorNumber());
    } catch (const Error& e) {
        return QString("Error:") + typeid(e).name();
    } catch (const std::exception& e) {
        return QString("other:") + typeid(e).name();
    }
    return "ok";
}

// Gives the text that outcomeOf returns for a BackupError, so the two formats must change
// together. Without a path the text ends in a colon.
inline QString backupError(BackupError::Code code, const QString& path = {}) {
    return QString("BackupError:%1:%2").arg(int(code)).arg(path);
}

// Hidden brings in names with a leading dot, such as staging folders, and System brings in FIFOs
// and broken links, so leftovers of those kinds are seen too.
inline QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Paths come out relative to the folder, which must be given without a trailing slash: for "/t/b",
// mid(5) turns "/t/b/assets/x" into "assets/x". Sorting makes the result independent of the order
// in which the file system lists entries.
inline QStringList filesUnder(const QString& folder) {
    QStringList result;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) result << it.next().mid(folder.size() + 1);
    result.sort();
    return result;
}

// Copies a folder tree (files only, folders recreated).
inline void copyTree(const QString& from, const QString& to) {
    // The target should be a new folder, since QFile::copy does not replace a file that is already
    // there.
    QDir().mkpath(to);
    for (const QString& name : entriesOf(from)) {
        const QString a = from + "/" + name, b = to + "/" + name;
        if (QFileInfo(a).isDir()) copyTree(a, b);
        else QFile::copy(a, b);
    }
}

class NotebookBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        makeLibrary("library");
        restored = dir.path() + "/data/restored";
        QDir().mkpath(restored);
    }

    // A second call points library and all the projects, works and items at the new library, so
    // values a test still needs from the earlier one must be copied first.
    void makeLibrary(const QString& name) {
        library = std::make_unique<TestLibrary>(dir.path() + "/" + name);
        first = library->store().createProject("첫 프로젝트");
        firstWork = library->store().createWork(first.id, "작업 1");
        second = library->store().createProject("둘째");
        secondWork = library->store().createWork(second.id, "작업 2");
        // The three images differ in size and colour, so their digests differ. Two belong to the
        // first project and one to the second, which tells a backup of one project from a full
        // one.
        a = library->addCapture(firstWork.id, quillstone::testing::solidPng(40, 30, qRgb(200, 10, 10)));
        b = library->addCapture(firstWork.id, quillstone::testing::solidPng(20, 20, qRgb(10, 200, 10)));
        c = library->addCapture(secondWork.id, quillstone::testing::solidPng(10, 50, qRgb(10, 10, 200)));
        library->exec(
            "INSERT INTO ocr_results (itemID, sourceKey, generationID, state, text, searchText, languagesJSON, "
            "engineRevision, errorCode) VALUES (?, 'k', 'g', 'ready', 'text', 'text', '[]', 1, NULL)",
            a.id);
    }

    QString backupPath(const QString& name = "backup") const { return dir.path() + "/" + name; }

    BackupCreation makeBackup(const QString& name = "backup", const std::optional<QString>& project = std::nullopt) {
        return NotebookBackup::create(library->store(), library->root(), backupPath(name), project);
    }

    // Changes the backup's database with foreign keys off, then lists it again.
    static void changeDatabase(const QString& backup, const std::function<void(sqlite3*)>& change) {
        {
            // The inner block closes this connection before the file is listed again, so the
            // digest is taken after SQLite has finished with the file.
            db::Database database(backup + "/notebook.sqlite");
            database.withConnection([&](sqlite3* handle) {
                // SQLite keeps this setting per connection and ignores the change inside a
                // transaction, so it has to come before the caller's statements. With it off, a
                // change can leave rows that point at nothing.
                sqlite3_exec(handle, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
                change(handle);
            });
        }
        relist(backup, "notebook.sqlite");
    }

    static void exec(sqlite3* handle, const QString& sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
        ASSERT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in " << sql.toStdString();
    }

    // Records the file's present size and digest in the manifest.
    static void relist(const QString& backup, const QString& path) {
        // The manifest must still decode at this point, so break it after relisting and not
        // before. A path that is not listed leaves the entries as they were.
        BackupManifest manifest = BackupManifest::decode(readFile(backup + "/backup.json"));
        for (BackupManifest::File& file : manifest.files)
            if (file.path == path) file = backupFileRecord(backup + "/" + path, path, {});
        writeManifest(backup, manifest);
    }

    // Encodes without validating, so a test can write a manifest that breaks the rules.
    static void writeManifest(const QString& backup, const BackupManifest& manifest) {
        writeFile(backup + "/backup.json", manifest.encode());
    }

    // Declared before library because members are destroyed in reverse order: the store closes
    // first, and then its folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<TestLibrary> library;
    Project first, second;
    Work firstWork, secondWork;
    CaptureItem a, b, c;
    QString restored;
};

}  // namespace backuptest
