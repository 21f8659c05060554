#include "model/notebook/open_library.h"

#include "recognition/ocr_store.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"

#include <QDir>

namespace glimmerpad {

OpenLibrary::OpenLibrary(QString directory)
    : directory_(std::move(directory))
{
    store_ = std::make_unique<quillstone::NotebookStore>(QDir(directory_).filePath(QStringLiteral("notebook.sqlite")));
    ocrStore_ = std::make_unique<quillstone::OCRStore>(*store_);
}

OpenLibrary::~OpenLibrary()
{
    // The image store and the recognition store refer to the database.
    storage_.reset();
    ocrStore_.reset();
    store_.reset();
}

void OpenLibrary::openStorage()
{
    storage_ = std::make_unique<quillstone::CaptureStorage>(QDir(directory_).filePath(QStringLiteral("assets")), *store_);
}

}  // namespace glimmerpad
