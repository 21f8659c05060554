/*
 * Gives each storage test a fresh library on disk that it can close and open again. The store is
 * built first and handed to the capture storage, so both functions that release them let the
 * storage go before the store. Tests look at rows directly through small SQL readers, and a free
 * helper turns an expected exception into its code for comparison.
 */
#pragma once

#include "fixtures.h"

#include "db/database.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

#include <gtest/gtest.h>
#include <memory>

// A library on disk: "notebook.sqlite" and "assets" in a temporary folder, with
// one project and one work.
class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() { open(); }

    void open() {
        storage.reset();
        store.reset();
        store = std::make_unique<quillstone::NotebookStore>(dir.file(QStringLiteral("notebook.sqlite")));
        storage = std::make_unique<quillstone::CaptureStorage>(assets(), *store);
        // True only on the first call: a later open() finds the project and the work in the same
        // database file, and the identifiers stay valid across close() and open().
        if (workID.isEmpty()) {
            projectID = store->createProject(QStringLiteral("프로젝트")).id;
            workID = store->createWork(projectID, QStringLiteral("작업")).id;
        }
    }
    void close() {
        storage.reset();
        store.reset();
    }

    quillstone::CaptureJournal journal() { return quillstone::CaptureJournal(*store); }
    QString assets() const { return dir.file(QStringLiteral("assets")); }
    QString folder(const char* name) const { return assets() + QLatin1Char('/') + QLatin1String(name); }

    // Gives the first column of the first row, or -1 when there is no row. A null argument binds
    // nothing, while an empty but non-null string is bound.
    std::int64_t scalar(const char* sql, const QString& arg = {}) {
        return store->database().read([&](quillstone::db::Transaction& tx) {
            quillstone::db::Statement s = tx.prepare(sql);
            if (!arg.isNull()) s.bindAll(arg);
            if (!s.step()) return std::int64_t(-1);
            return s.integer(0);
        });
    }
    QString text(const char* sql, const QString& arg = {}) {
        return store->database().read([&](quillstone::db::Transaction& tx) {
            quillstone::db::Statement s = tx.prepare(sql);
            if (!arg.isNull()) s.bindAll(arg);
            if (!s.step() || s.isNull(0)) return QString();
            return s.text(0);
        });
    }

    fixtures::TempDir dir;
    std::unique_ptr<quillstone::NotebookStore> store;
    std::unique_ptr<quillstone::CaptureStorage> storage;
    QString projectID;
    QString workID;
};

// Runs `fn` and returns the code of the error of type E it throws.
template <class E, class F>
typename E::Code errorCode(F&& fn) {
    try {
        fn();
    } catch (const E& error) {
        return error.code();
    }
    // Reached only when `fn` returns normally; an exception of another type passes through to the
    // caller.
    ADD_FAILURE() << "expected an error";
    return typename E::Code{};
}
