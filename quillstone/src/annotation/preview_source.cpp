// The store and image-store side of the preview cache.
#include "annotation/preview_source.h"

#include "annotation/annotation_error.h"
#include "annotation/annotation_store.h"
#include "annotation/preview_cache.h"
#include "db/database.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "store/store_error.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace quillstone {

namespace {

[[noreturn]] void missingImage() { throw StoreError(StoreError::Code::missingImage); }

// The stored original, read once and checked against its record in memory,
// so that the bytes rendered are the very bytes that were checked (a file
// replaced between a check and a second read is never rendered). A missing
// file is missingFile; a link, folder or device is not the stored file
// (hashMismatch); bytes that differ from the record are hashMismatch, or
// invalidImage when they are not a readable image at all.
QByteArray readVerifiedOriginal(const QString& path, const ImageAsset& asset) {
    switch (entryKind(path)) {
    case EntryKind::none: throw ImageStorageError(ImageStorageError::Code::missingFile);
    case EntryKind::file: break;
    default: throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    }
    QByteArray bytes;
    try {
        bytes = imagefiles::readBounded(path);
    } catch (const FileError& error) {
        if (error.errorNumber() == ENOENT) throw ImageStorageError(ImageStorageError::Code::missingFile);
        if (error.code() == FileError::Code::notRegularFile) throw ImageStorageError(ImageStorageError::Code::hashMismatch);
        throw;
    }
    if (bytes.size() == asset.byteCount && Sha256::hex(bytes) == asset.sha256) return bytes;
    CaptureStorage::inspect(bytes, asset.id);
    throw ImageStorageError(ImageStorageError::Code::hashMismatch);
}

}  // namespace

PreviewSource previewSource(NotebookStore& store, const QString& itemID) {
    return store.database().read([&](db::Transaction& db) {
        const std::optional<CaptureItem> item = NotebookStore::activeItem(itemID, db);
        if (!item || item->isTrashed || !item->assetID) missingImage();
        const std::optional<ImageAsset> asset = CaptureJournal::fetchAsset(*item->assetID, db);
        if (!asset || asset->status != AssetStatus::ready) missingImage();
        PreviewSource source;
        source.asset = *asset;
        const std::optional<AnnotationDocument> saved = fetchAnnotations(itemID, db);
        source.scene = saved ? saved->scene() : AnnotationScene(source.asset.width, source.asset.height);
        if (source.scene.hasRedaction() != item->hasRedaction) throw AnnotationError(AnnotationError::Code::invalidScene);
        return source;
    });
}

QString previewCacheDirectory(const QString& storageRoot, const QString& assetID) {
    return PreviewCache::cacheDirectory(storageRoot, assetID);
}

QByteArray previewPNG(const CaptureStorage& storage, const QString& itemID, int maxDimension) {
    PreviewCache::checkBound(maxDimension);
    const PreviewSource source = previewSource(storage.store(), itemID);
    // A library open for reading is not touched: not even a cached preview's
    // time is renewed. Its previews are rendered each time.
    if (storage.isReadOnly())
        return PreviewCache::render(readVerifiedOriginal(storage.originalPath(source.asset.id), source.asset),
                                    source.scene, maxDimension);
    const QString folder = previewCacheDirectory(storage.root(), source.asset.id);
    return PreviewCache::preview(folder, source.scene, source.asset.id, source.asset.sha256, maxDimension,
                                 [&] { return readVerifiedOriginal(storage.originalPath(source.asset.id), source.asset); });
}

}  // namespace quillstone
