#pragma once

#include "annotation/annotation_scene.h"
#include "storage/image_asset.h"

#include <QByteArray>
#include <QString>

namespace quillstone {

class CaptureStorage;
class NotebookStore;

// What a preview of an item depends on: its ready image asset and its saved
// scene (or the blank scene of the asset's size when it has none).
struct PreviewSource {
    ImageAsset asset;
    AnnotationScene scene;
};

// One read transaction. Throws StoreError::missingImage when the item is not
// active, has no image or its asset is missing or not ready; the saved
// scene's decoding error; AnnotationError::invalidScene when the scene's
// redaction state disagrees with the item's (a redacted item never shows
// its plain capture).
PreviewSource previewSource(NotebookStore& store, const QString& itemID);

// The preview folder of an asset, <root>/thumbnails/<asset id>: the
// identifier must be a UUID and the root a plain folder, else
// ImageStorageError::invalidID. "thumbnails" and the asset's folder are made
// (mode 0700, no intermediate folders) when missing and must be plain folders.
QString previewCacheDirectory(const QString& storageRoot, const QString& assetID);

// The annotated preview of an item with its longer side at most
// `maxDimension` (64 to 4096) pixels, from the cache when it can be served
// from there; otherwise the original is verified against its record,
// rendered, scaled, cached and returned.
QByteArray previewPNG(const CaptureStorage& storage, const QString& itemID, int maxDimension);

}  // namespace quillstone
