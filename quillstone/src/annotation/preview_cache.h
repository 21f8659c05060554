#pragma once

#include "annotation/annotation_scene.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace quillstone {

// The cache of annotated previews: one PNG per asset, scene and size bound,
// named by a digest of all three, in the asset's preview folder. A file's
// modification time is its last use (retention cleaning reads it), so a hit
// refreshes it.
class PreviewCache {
public:
    PreviewCache() = delete;

    static constexpr int kMinDimension = 64;
    static constexpr int kMaxDimension = 4096;

    // The file name stem: lower-case hexadecimal SHA-256 of the scene's
    // canonical JSON followed by "<asset id>:<asset sha256>:<maxDimension>".
    static QString key(const AnnotationScene& scene, const QString& assetID, const QString& assetSha256,
                       int maxDimension);

    // The cached bytes at `path` when they are a usable preview: a regular
    // file (never a symbolic link) holding a complete, intact PNG. A hit sets
    // the file's modification time to now (a failure there is ignored).
    // Anything else is a miss, never an error.
    static std::optional<QByteArray> readHit(const QString& path);

    // Renders the original with the scene and scales the result so that its
    // longer side is at most `maxDimension` (never enlarging), as PNG.
    // Throws the renderer's errors, or AnnotationError::renderingFailed.
    static QByteArray render(const QByteArray& original, const AnnotationScene& scene, int maxDimension);

    // The whole request for one asset whose preview folder already exists:
    // the bound is checked (AnnotationError::invalidScene outside 64…4096),
    // a hit is served without calling `readOriginal`; on a miss the verified
    // original is read through it, rendered, written durably over any
    // previous file at the path (mode 0600) and returned, and the folder's
    // previews of other scenes (earlier edits, which may show what a later
    // redaction hides) are removed; those of this scene at other bounds stay.
    static QByteArray preview(const QString& folder, const AnnotationScene& scene, const QString& assetID,
                              const QString& assetSha256, int maxDimension,
                              const std::function<QByteArray()>& readOriginal);

    // Removes from `folder` every preview file (a regular file named by a key)
    // that is not of `scene` at some bound. Failures are ignored.
    static void dropOtherScenes(const QString& folder, const AnnotationScene& scene, const QString& assetID,
                                const QString& assetSha256);

    // Throws AnnotationError::invalidScene when the bound is outside 64…4096.
    static void checkBound(int maxDimension);

    // The cache folder of the image store at `root`: root/"thumbnails";
    // creates nothing.
    static QString cacheDirectory(const QString& root);
    // The preview folder of one asset, root/"thumbnails"/<assetID>, both
    // folders made (0700) when missing and required to be plain folders
    // (ImageStorageError::invalidID otherwise, and for an identifier that is
    // not a UUID). Called before a preview is written.
    static QString cacheDirectory(const QString& root, const QString& assetID);

    // Throws ImageStorageError::invalidID unless `path` is a folder, judged
    // without following a link (the file system's error when it is missing).
    static void requirePlainDirectory(const QString& path);
};

}  // namespace quillstone
