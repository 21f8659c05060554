#pragma once

#include "storage/capture_ticket.h"
#include "storage/image_asset.h"
#include "store/records.h"

#include <QByteArray>
#include <QString>

namespace quillstone {

class NotebookStore;

// The image store of one library: its "assets" folder and the library's
// store. Copies are interchangeable; it holds no open file and caches nothing.
class CaptureStorage {
public:
    // Creates root, "pending", "originals", "quarantine" and "imports" with mode
    // 0700 (existing folders keep their permissions); over a read-only store
    // it creates nothing and only reads.
    CaptureStorage(const QString& root, NotebookStore& store);

    const QString& root() const { return root_; }
    // Over a read-only store: images are read, and nothing (not even a
    // preview) is written.
    bool isReadOnly() const;
    NotebookStore& store() const { return *store_; }

    QString pendingPath(const QString& id) const;
    QString originalPath(const QString& id) const;
    QString importedSourcePath(const QString& id) const;
    QString quarantineFolder() const;

    // The single gate for every image that is stored, compared or rendered:
    // 1 to 268,435,456 bytes, exactly one PNG image, sides 1 to 32,768, at most
    // 100,000,000 pixels, complete decode. Throws ImageStorageError::invalidImage.
    static ImageAsset inspect(const QByteArray& bytes, const QString& id);

    // Inspects the bytes for an open ticket and places them at
    // pending/<ticketID>.png (an identical file already there is accepted).
    ImageAsset stage(const QByteArray& png, const QString& ticketID) const;

    // Moves the staged file of `asset` into "originals" after verifying it; an
    // original already there is verified instead.
    void promote(const ImageAsset& asset) const;

    // Checks the file at `path` against `metadata` (digest, sides, byte count).
    static void verify(const QString& path, const ImageAsset& metadata);

    // The one road by which PNG bytes become a capture item: stage, record the
    // asset, promote, commit. Every step accepts being repeated; a save repeated
    // after its commit returns the item when the bytes are the stored ones.
    CaptureItem save(const QByteArray& png, const CaptureTicket& ticket) const;

    // Finishes or closes the tickets an earlier run left open, re-checks every
    // stored image against its record, and moves files that belong to no ticket
    // into "quarantine". The checks of stored images run on `workers` threads
    // (0: one per core); their results are applied in table order.
    CaptureRecovery recover(int workers = 0) const;

    // Imports one PNG or JPEG file for an import ticket: normalises it, records
    // and keeps its untouched bytes, then saves the PNG.
    CaptureItem saveImported(const QByteArray& fileBytes, const CaptureTicket& ticket) const;
    // Writes the untouched bytes to imports/<id>.source (an intact file already
    // there is accepted).
    void writeImportedSource(const QByteArray& fileBytes, const ImportedSource& source) const;
    // Reads the kept original back, checking its size and digest.
    QByteArray readImportedSource(const ImportedSource& source) const;

    // Writes a recovery copy of a capture to `target` (never replacing
    // anything), visible only after a staged copy was synchronised and checked.
    static void exportRecoveryImage(const QByteArray& png, const QString& target);
    // Succeeds when `path` is a regular file holding exactly `png`.
    static void verifyRecoveryImage(const QByteArray& png, const QString& path);

    // The file part of staging: places `bytes` (already inspected as `asset`)
    // at pending/<id>.png, or accepts an identical file already there.
    static void placeStaged(const QString& pendingFolder, const ImageAsset& asset, const QByteArray& bytes);

private:
    QString root_;
    NotebookStore* store_;
};

}  // namespace quillstone
