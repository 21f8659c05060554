#pragma once

#include <QString>

#include <memory>

namespace quillstone {
class CaptureStorage;
class NotebookStore;
class OCRStore;
}  // namespace quillstone

namespace glimmerpad {

// One opened library: its folder, database, recognition store and image store.
// The notebook model holds it through a shared pointer and so does every
// background task started on it, so a task keeps the library it began on even
// after a switch. The model destroys the controllers made over it (joining
// their workers) before it lets its own reference go.
class OpenLibrary {
public:
    // Opens (creating and migrating when needed) "notebook.sqlite" in
    // `directory`. Throws the database's error. The image store is opened by
    // openStorage(), so that a failure there leaves the database open.
    explicit OpenLibrary(QString directory);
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
    std::unique_ptr<quillstone::NotebookStore> store_;
    std::unique_ptr<quillstone::OCRStore> ocrStore_;
    std::unique_ptr<quillstone::CaptureStorage> storage_;
};

}  // namespace glimmerpad
