#pragma once

#include "annotation/annotation_scene.h"
#include "storage/image_asset.h"

#include <QString>

namespace quillstone {

// What recognition reads for one item. Computed, never stored.
struct OCRSource {
    QString itemID;
    ImageAsset asset;       // the item's stored image, in status ready
    AnnotationScene scene;  // its validated scene, or the blank scene of the image's size
    // SHA-256 (lower-case hex) of the scene's canonical JSON followed by the
    // asset's identifier, ":" and its digest: equal keys mean the same image
    // with the same annotations.
    QString key;

    bool operator==(const OCRSource&) const = default;

    static QString keyOf(const AnnotationScene& scene, const ImageAsset& asset);
};

}  // namespace quillstone
