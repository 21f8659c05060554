#pragma once

// A notebook model over a temporary data root, with fake controllers.

#include "model/notebook/notebook_model.h"
#include "notebook_fakes.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "time_scale.h"
#include "util/identifiers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace modeltest {

using namespace glimmerpad;
using quillstone::NotebookStore;

struct Fixture {
    QTemporaryDir temp;
    QString root = QDir(temp.path()).filePath(QStringLiteral("data"));
    std::shared_ptr<fakes::FakeControllerFactory> factory = std::make_shared<fakes::FakeControllerFactory>();
    std::shared_ptr<fakes::IdleRecognizer> recognizer = std::make_shared<fakes::IdleRecognizer>();
    std::shared_ptr<fakes::FakeInputCommit> input = std::make_shared<fakes::FakeInputCommit>();
    QStringList arguments{QStringLiteral("glimmerpad")};
    bool overrideRoot = true;
    // Pretends the library folder takes no writes (the tests run as root,
    // whom the file system lets write anywhere).
    bool readOnlyFolder = false;
    fakes::FakeQuickNotePanel* panel = nullptr;

    NotebookServices services() {
        NotebookServices s;
        if (overrideRoot) s.directoryOverride = root;
        s.arguments = arguments;
        if (readOnlyFolder) s.folderWritable = [](const QString&) { return false; };
        s.textRecognizer = recognizer;
        s.controllers = factory;
        s.inputCommit = input;
        s.makeQuickNotePanel = [this](ShellModel& model) {
            auto made = std::make_unique<fakes::FakeQuickNotePanel>(model);
            panel = made.get();
            return made;
        };
        return s;
    }

    std::unique_ptr<NotebookModel> open() { return std::make_unique<NotebookModel>(services()); }

    QStringList& log() { return *factory->log; }
};

// Writes one file, replacing what is there.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Makes every write of `operation` ("INSERT", "UPDATE", "DELETE") on `table`
// fail on this connection, as a full disk or a broken file would.
inline void failWrites(NotebookStore& store, const char* table, const char* operation) {
    const std::string sql = std::string("CREATE TEMP TRIGGER fail_") + operation + "_" + table + " BEFORE " +
                            operation + " ON " + table + " BEGIN SELECT RAISE(ABORT, 'blocked'); END;";
    store.database().write([&](quillstone::db::Transaction& tx) { tx.executeScript(sql); });
}

inline void allowWrites(NotebookStore& store, const char* table, const char* operation) {
    const std::string sql = std::string("DROP TRIGGER fail_") + operation + "_" + table + ";";
    store.database().write([&](quillstone::db::Transaction& tx) { tx.executeScript(sql); });
}

// Adds `count` note items with the same note to a work in one transaction.
inline std::vector<quillstone::CaptureItem> addNotes(NotebookStore& store, const QString& workID, const QString& note,
                                                     int count) {
    std::vector<quillstone::CaptureItem> items;
    std::int64_t position = static_cast<std::int64_t>(store.items(workID).size());
    store.database().write([&](quillstone::db::Transaction& tx) {
        for (int i = 0; i < count; ++i) {
            quillstone::CaptureItem item;
            item.id = quillstone::newIdentifier();
            item.workID = workID;
            item.position = position++;
            item.source = quillstone::SourceKind::note;
            item.note = note;
            item.searchText = NotebookStore::searchable(note);
            quillstone::insertRecord(item, tx);
            items.push_back(item);
        }
    });
    return items;
}

// Waits until the trash lists shown are read (they are read in the background).
inline bool trashRead(const NotebookModel& model) {
    return QTest::qWaitFor([&] { return !model.readingTrash(); }, quillstone::testing::scaled(10000));
}

inline QString text(NotebookStore& store, const char* sql, const QString& argument) {
    return store.database().read([&](quillstone::db::Transaction& tx) {
        quillstone::db::Statement s = tx.prepare(sql);
        s.bindAll(argument);
        return s.step() ? s.text(0) : QString();
    });
}

}  // namespace modeltest
