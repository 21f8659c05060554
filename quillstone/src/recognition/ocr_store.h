#pragma once

#include "recognition/ocr_record.h"
#include "recognition/ocr_recognition.h"
#include "recognition/ocr_source.h"
#include "db/database.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quillstone {

class NotebookStore;
namespace db {
class Transaction;
}

// The recognition rows of a library and the store operations on them, over
// the library's store. Every public operation runs one read or one write
// transaction on the library's one connection and may be called from any
// thread.
class OCRStore {
public:
    // Recognised texts longer than this many UTF-8 bytes (2 MiB) are refused.
    static constexpr qsizetype kMaxTextBytes = 2'097'152;

    explicit OCRStore(NotebookStore& store);

    NotebookStore& store() const { return *store_; }

    // What recognition reads for an active item with a ready image, inside the
    // caller's transaction. Throws StoreError::missingImage when the item, its
    // work or project is gone or trashed, or it has no ready image; the saved
    // scene's decoding and validation errors pass through, and a scene whose
    // privacy marks disagree with the item's redaction flag is
    // AnnotationError::invalidScene.
    static OCRSource readOCRSource(const QString& itemID, db::Transaction& db);
    OCRSource ocrSource(const QString& itemID) const;

    // The item's row when it was made from the item's current source; none
    // when there is no row or it belongs to another source. An unreadable
    // source throws even when a row exists.
    std::optional<OCRRecord> ocrResult(const QString& itemID) const;

    // Items still to recognise: untrashed items of untrashed works of projects
    // not in the trash, with a ready image and no row in any state; newest
    // work first, then by position. `limit` is clamped to 1...500. While the
    // library's content stays as it was, the last listing is answered again
    // without reading the library through (it is listed every half second).
    QStringList ocrCandidates(std::int64_t limit) const;

    // Opens the row of a run (state recognizing, new generation). Throws
    // StoreError::staleRevision when the source changed since it was read,
    // invalidTransition when the item already has a row.
    OCRRecord beginOCR(const OCRSource& source) const;

    // Stores the result of the run `record` opened. Throws
    // DocumentError::tooLarge (nothing written) for a text over 2 MiB,
    // StoreError::staleRevision when the row is no longer this run's
    // recognizing row or the source changed.
    void finishOCR(const OCRRecord& record, const OCRRecognition& recognition) const;

    // Marks this run's row failed ("recognitionFailed") or cancelled
    // ("cancelled"); does nothing unless the row is still this run's and
    // recognizing.
    void failOCR(const OCRRecord& record, bool cancelled) const;

    // Deletes the item's row: the item becomes a candidate again.
    void resetOCR(const QString& itemID) const;

    // A recognizing row becomes cancelled; without a row a cancelled row of
    // the current source is inserted, so the item is not picked up again
    // until the user retries or its image or annotations change.
    void cancelOCR(const QString& itemID) const;

    // Deletes this run's row while it is still recognizing.
    void interruptOCR(const OCRRecord& record) const;

    // Deletes every row still recognizing (runs cut short by a quit or crash).
    void recoverOCR() const;

    // The text of the item's ready row of that generation, for copying.
    // Throws StoreError::staleRevision otherwise.
    QString validatedOCRText(const QString& itemID, const QString& generationID) const;

    // For a candidate whose source cannot be read: records a failed row with
    // errorCode "sourceUnreadable" (and no source key), so that the item stops
    // being listed and no longer holds back the items behind it. Writes only
    // while the item still has no row and reading its source still fails with
    // something other than StoreError or a database error (those mean the item
    // is no candidate any more, or the failure may pass). Returns whether a
    // row was written.
    bool failUnreadableOCR(const QString& itemID) const;

private:
    struct CandidateListing {
        db::ContentVersion version;
        std::int64_t limit = 0;
        QStringList ids;
    };

    NotebookStore* store_;
    // Read and written only inside a transaction, under the connection's lock.
    mutable std::optional<CandidateListing> lastCandidates_;
};

}  // namespace quillstone
