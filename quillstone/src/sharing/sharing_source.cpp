/*
 * Reads one item with its image record and annotations, refuses it unless it may be shared, and
 * renders its image from verified bytes. The read needs a transaction but the render does not, so
 * callers read, render without holding the database, and then compare a second read with the
 * first. The compare functions differ in how much of the item has to be unchanged.
 */
#include "sharing/sharing_source.h"

#include "annotation/annotation_error.h"
#include "annotation/annotation_renderer.h"
#include "annotation/annotation_store.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "store/store_error.h"
#include "util/fs.h"

namespace quillstone {

QString SharingSource::note() const {
    if (item.hasRedaction) return item.sharedNote.value_or(QString());
    return item.note;
}

SharingSource readSharingSource(const QString& itemID, db::Transaction& db) {
    const std::optional<CaptureItem> item = NotebookStore::activeItem(itemID, db);
    if (!item || item->isTrashed) throw StoreError::notFound(itemID);
    // Any later revision voids the review: an item reviewed at revision 4 and now at 5 is refused.
    if (item->hasRedaction && item->reviewedRevision != item->revision)
        throw StoreError(StoreError::Code::reviewRequired);

    SharingSource source{*item, std::nullopt, std::nullopt};
    if (item->assetID) {
        source.asset = CaptureJournal::fetchAsset(*item->assetID, db);
        // A pending asset belongs to a capture not yet committed, and a missing one has lost its
        // file, so only a ready one passes.
        if (!source.asset || source.asset->status != AssetStatus::ready)
            throw StoreError(StoreError::Code::missingImage);
    }
    if (const std::optional<AnnotationDocument> document = fetchAnnotations(itemID, db)) {
        source.scene = document->scene();
        // The note is chosen by the item's flag while the image is drawn from the scene. If the
        // two disagreed, a marked image could go out with the private note, or a flagged item with
        // an unmarked image.
        if (source.scene->hasRedaction() != item->hasRedaction)
            throw AnnotationError(AnnotationError::Code::invalidScene);
    } else if (item->hasRedaction) {
        throw AnnotationError(AnnotationError::Code::invalidScene);
    }
    return source;
}

SharingSource sharingSource(NotebookStore& store, const QString& itemID) {
    return store.database().read([&](db::Transaction& db) { return readSharingSource(itemID, db); });
}

std::optional<QByteArray> renderSharingSource(const CaptureStorage& storage, const SharingSource& source) {
    if (!source.asset) return std::nullopt;
    const ImageAsset& asset = *source.asset;
    const QString path = storage.originalPath(asset.id);
    switch (entryKind(path)) {
    case EntryKind::none: throw ImageStorageError(ImageStorageError::Code::missingFile);
    // Only a regular file goes on to be read. Something else at the path, such as a folder, counts
    // as a mismatch rather than as a missing file.
    case EntryKind::file: break;
    default: throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    }
    // One read: the bytes that were checked are the bytes that are rendered.
    const QByteArray original = imagefiles::readBounded(path);
    // Hash, byte count and dimensions are worked out again from the bytes and must all equal the
    // record. The status is left out because the bytes do not determine it.
    const ImageAsset seen = CaptureStorage::inspect(original, asset.id);
    if (seen.sha256 != asset.sha256 || seen.byteCount != asset.byteCount || seen.width != asset.width ||
        seen.height != asset.height)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    // An image without annotations takes the same path through the renderer, so the stored
    // original is not handed out as it is.
    const AnnotationScene scene = source.scene ? *source.scene : AnnotationScene(asset.width, asset.height);
    return AnnotationRenderer::png(original, scene);
}

void requireSameSource(const SharingSource& before, const SharingSource& after) {
    if (before.item != after.item || before.scene != after.scene || before.asset != after.asset)
        throw StoreError(StoreError::Code::staleRevision);
}

void requireSameImage(const SharingSource& before, const SharingSource& after) {
    // The revision is not compared, so a move from 3 to 4 alone does not refuse the image.
    if (before.item.id != after.item.id || before.item.assetID != after.item.assetID ||
        before.item.hasRedaction != after.item.hasRedaction || before.scene != after.scene || before.asset != after.asset)
        throw StoreError(StoreError::Code::staleRevision);
}

PreparedSharingItem prepareSharing(const CaptureStorage& storage, const QString& itemID) {
    const SharingSource first = sharingSource(storage.store(), itemID);
    std::optional<QByteArray> png = renderSharingSource(storage, first);
    // The second read has to follow the render, because no transaction is held while rendering and
    // an edit may land then. Once the reads agree, the revision and note of the first are still
    // current.
    requireSameSource(first, sharingSource(storage.store(), itemID));
    return PreparedSharingItem{first.item.id, first.item.revision, first.note(), std::move(png)};
}

}  // namespace quillstone
