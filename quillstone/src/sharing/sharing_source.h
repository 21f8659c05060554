#pragma once

#include "annotation/annotation_scene.h"
#include "storage/image_asset.h"
#include "store/records.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace quillstone {

class CaptureStorage;
class NotebookStore;
namespace db {
class Transaction;
}

// One item read for output: the stored row, its ready image asset and its
// decoded annotation scene. Every output of the program starts from it.
struct SharingSource {
    CaptureItem item;
    std::optional<ImageAsset> asset;       // none for an item without an image
    std::optional<AnnotationScene> scene;  // none when the item has no annotations row

    // The text the item may share: an item with a privacy effect shares only
    // its reviewed shared note (empty when none), never its private note.
    QString note() const;

    friend bool operator==(const SharingSource&, const SharingSource&) = default;
};

// One item rendered for sharing between two identical reads.
struct PreparedSharingItem {
    QString itemID;
    std::int64_t revision = 0;
    QString note;
    std::optional<QByteArray> png;

    friend bool operator==(const PreparedSharingItem&, const PreparedSharingItem&) = default;
};

// Reads an item for sharing inside the caller's transaction. Throws
// StoreError::notFound (missing, trashed or inactive), StoreError::reviewRequired
// (a privacy effect not reviewed at the current revision), StoreError::missingImage
// (asset row missing or not ready) and AnnotationError::invalidScene (the scene's
// privacy marks and the item's flag disagree, or a redacted item has no scene);
// scene decoding errors pass through.
SharingSource readSharingSource(const QString& itemID, db::Transaction& db);
// The same in a read transaction of its own.
SharingSource sharingSource(NotebookStore& store, const QString& itemID);

// The shareable PNG of a source: the stored original is read once, checked
// against its asset record (ImageStorageError::missingFile, hashMismatch,
// invalidImage) and those very bytes are rendered with the scene (an empty
// scene of the image's size when there is none). None without an asset.
std::optional<QByteArray> renderSharingSource(const CaptureStorage& storage, const SharingSource& source);

// Reads, renders and reads again; a change in between (item, scene or asset)
// is StoreError::staleRevision.
PreparedSharingItem prepareSharing(const CaptureStorage& storage, const QString& itemID);

// Throws StoreError::staleRevision unless the two reads of one item agree.
void requireSameSource(const SharingSource& before, const SharingSource& after);

// Throws StoreError::staleRevision unless the two reads of one item give the
// same shareable image: the same item, image asset and annotation scene. The
// note, which the image does not hold, may have changed in between (the
// privacy review it asks for is enforced by the read itself).
void requireSameImage(const SharingSource& before, const SharingSource& after);

}  // namespace quillstone
