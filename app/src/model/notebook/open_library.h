#pragma once

#include "util/error.h"

#include <QString>

#include <memory>

namespace quillstone {
class CaptureStorage;
class NotebookStore;
class OCRStore;
namespace db {
class DatabaseError;
}
}  // namespace quillstone

namespace glimmerpad {

// A library whose database could not be opened: one Korean sentence naming
// its folder and the cause (a read-only folder, a full disk, a file that is
// not a library, a lock held by another program).
// Whether another connection held the database locked (it may be free later).
bool heldByAnother(const quillstone::db::DatabaseError& error);

class LibraryOpeningError : public quillstone::Error {
public:
    LibraryOpeningError(const QString& directory, const QString& cause, bool busy = false);
    QString description() const override { return text_; }
    // Another program held the database locked: opening again later may work.
    bool isBusy() const { return busy_; }

private:
    QString text_;
    bool busy_ = false;
};

// One opened library: its folder, database, recognition store and image store.
// The notebook model holds it through a shared pointer and so does every
// background task started on it, so a task keeps the library it began on even
// after a switch. The model destroys the controllers made over it (joining
// their workers) before it lets its own reference go.
class OpenLibrary {
public:
    // Opens (creating and migrating when needed) "notebook.sqlite" in
    // `directory`. Throws LibraryOpeningError. The image store is opened by
    // openStorage(), so that a failure there leaves the database open.
    // With `readOnly` the existing database is opened for reading only and
    // the image store creates and writes nothing: the library is never written.
    // It is read as it stands (no journal looked for; see
    // db::OpenOptions::immutable). A database or journal that is no regular
    // file (a pipe would make the opening wait for ever) is refused first.
    // Without `waitForLocks` a lock another program holds fails the opening at
    // once (isBusy) instead of after seconds: the GUI thread opens so, and the
    // lock wait checks off the GUI thread with it.
    explicit OpenLibrary(QString directory, bool readOnly = false, bool waitForLocks = false);

    // Whether `directory` and its database file (when there is one) take
    // writes, as the file system answers.
    static bool takesWrites(const QString& directory);
    bool isReadOnly() const { return readOnly_; }
    ~OpenLibrary();
    OpenLibrary(const OpenLibrary&) = delete;
    OpenLibrary& operator=(const OpenLibrary&) = delete;

    // Opens the image store "assets" (folders 0700). Throws.
    void openStorage();

    const QString& directory() const { return directory_; }
    quillstone::NotebookStore& store() { return *store_; }
    quillstone::OCRStore& ocrStore() { return *ocrStore_; }
    // None until openStorage() succeeded.
    quillstone::CaptureStorage* storage() { return storage_.get(); }

private:
    QString directory_;
    bool readOnly_ = false;
    std::unique_ptr<quillstone::NotebookStore> store_;
    std::unique_ptr<quillstone::OCRStore> ocrStore_;
    std::unique_ptr<quillstone::CaptureStorage> storage_;
};

}  // namespace glimmerpad
