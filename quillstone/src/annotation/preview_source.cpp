// The store and image-store side of the preview cache.
#include "annotation/preview_source.h"

#include "backup/preview_retention.h"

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

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace quillstone {

namespace {

[[noreturn]] void missingImage() { throw StoreError(StoreError::Code::missingImage); }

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
    return PreviewRetention::cacheDirectory(storageRoot, assetID);
}

QByteArray previewPNG(const CaptureStorage& storage, const QString& itemID, int maxDimension) {
    PreviewCache::checkBound(maxDimension);
    const PreviewSource source = previewSource(storage.store(), itemID);
    const QString folder = previewCacheDirectory(storage.root(), source.asset.id);
    return PreviewCache::preview(folder, source.scene, source.asset.id, source.asset.sha256, maxDimension, [&] {
        const QString path = storage.originalPath(source.asset.id);
        CaptureStorage::verify(path, source.asset);
        return imagefiles::readBounded(path);
    });
}

}  // namespace quillstone
