// The store operations of annotations, on the library's one connection.
#include "annotation/annotation_store.h"

#include "annotation/annotation_error.h"
#include "db/database.h"
#include "storage/capture_journal.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "store/store_error.h"

namespace quillstone {

AnnotationScene AnnotationDocument::scene() const {
    AnnotationScene decoded = AnnotationScene::fromJson(sceneJSON.toUtf8());
    // Decoding checks keys and types but not the scene's rules, so this call is what stops a
    // well-formed but rule-breaking row from reaching a caller.
    decoded.validate();
    return decoded;
}

std::optional<AnnotationDocument> fetchAnnotations(const QString& itemID, db::Transaction& db) {
    // The column order here must match the indices 0, 1 and 2 read below.
    db::Statement s = db.prepare("SELECT itemID, revision, sceneJSON FROM annotations WHERE itemID = ?");
    s.bindAll(itemID);
    if (!s.step()) return std::nullopt;
    return AnnotationDocument{s.text(0), s.integer(1), s.text(2)};
}

std::optional<AnnotationDocument> annotations(NotebookStore& store, const QString& itemID) {
    return store.database().read([&](db::Transaction& db) { return fetchAnnotations(itemID, db); });
}

CaptureItem saveAnnotations(NotebookStore& store, const QString& itemID, std::int64_t expectedRevision,
                            const AnnotationScene& scene) {
    scene.validate();
    const QString sceneJSON = QString::fromUtf8(scene.toJson());

    return store.database().write([&](db::Transaction& db) {
        const std::optional<CaptureItem> item = NotebookStore::activeItem(itemID, db);
        if (!item) throw StoreError::notFound(itemID);
        // If a caller loaded the item at revision 4 and something else has since moved it to 5,
        // the save stops here instead of overwriting that newer state.
        if (item->revision != expectedRevision) throw StoreError(StoreError::Code::staleRevision);
        if (!item->assetID) throw StoreError(StoreError::Code::missingImage);
        const std::optional<ImageAsset> asset = CaptureJournal::fetchAsset(*item->assetID, db);
        if (!asset || asset->status != AssetStatus::ready) throw StoreError(StoreError::Code::missingImage);
        // Marks and crop are in pixels of the original, so a scene of another size would land in
        // the wrong places.
        if (asset->width != scene.width || asset->height != scene.height)
            throw AnnotationError(AnnotationError::Code::imageMismatch);

        // Only a saved row can make a save a no-op: the first save of an item,
        // even of the blank scene, writes a row and a new revision.
        if (const std::optional<AnnotationDocument> saved = fetchAnnotations(itemID, db)) {
            // The decoded scenes are compared, not their text, and the item goes back with its
            // revision unchanged. A saved row that cannot be decoded throws here, before anything
            // is written.
            if (saved->scene() == scene) return *item;
        }

        CaptureItem changed = *item;
        // The item and its annotation row get the same number: an item at revision 4 becomes 5,
        // and the row is stored with 5.
        changed.revision = item->revision + 1;
        changed.isFinalized = false;
        changed.hasRedaction = scene.hasRedaction();
        changed.reviewedRevision.reset();
        db.execute("INSERT INTO annotations (itemID, revision, sceneJSON) VALUES (?, ?, ?) "
                   "ON CONFLICT (itemID) DO UPDATE SET revision = excluded.revision, sceneJSON = excluded.sceneJSON",
                   itemID, changed.revision, sceneJSON);
        // The item's redaction flag must be committed together with the scene, because
        // previewSource refuses an item whose flag and saved scene disagree.
        updateRecord(changed, db);
        NotebookStore::pauseUnsent(itemID, db);
        return changed;
    });
}

}  // namespace quillstone
