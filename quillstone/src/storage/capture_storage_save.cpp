// Staging, saving and importing captures.
#include "storage/capture_storage.h"

#include "storage/capture_journal.h"
#include "storage/image_files.h"
#include "storage/image_import.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "store/store_error.h"
#include "util/fs.h"
#include "util/sha256.h"

#include <sys/stat.h>

namespace quillstone {

// The ticket is read afresh from the journal, so a caller's outdated copy cannot stage for a
// closed ticket. Inspection comes before placement, so bytes that fail it never reach "pending".
ImageAsset CaptureStorage::stage(const QByteArray& png, const QString& ticketID) const {
    const CaptureTicket ticket = CaptureJournal(*store_).captureTicket(ticketID);
    if (!ticket.isOpen()) throw StoreError(StoreError::Code::invalidTransition);
    const ImageAsset asset = inspect(png, ticketID);
    placeStaged(root_ + QStringLiteral("/pending"), asset, png);
    return asset;
}

CaptureItem CaptureStorage::save(const QByteArray& png, const CaptureTicket& ticket) const {
    CaptureJournal journal(*store_);
    const CaptureTicket current = journal.captureTicket(ticket.id);
    // A repeated save of a committed ticket writes nothing: the given bytes must hash to the
    // recorded digest and the file in "originals" must still verify before the existing item is
    // returned.
    if (current.status == CaptureStatus::ready) {
        const std::optional<ImageAsset> stored = journal.asset(current.id);
        if (!stored || stored->status != AssetStatus::ready) throw ImageStorageError(ImageStorageError::Code::hashMismatch);
        if (inspect(png, current.id).sha256 != stored->sha256)
            throw ImageStorageError(ImageStorageError::Code::hashMismatch);
        verify(originalPath(current.id), *stored);
        return store_->item(current.itemID);
    }
    const ImageAsset asset = stage(png, current.id);
    // The order matters to recover(): the file is staged before its row is recorded, and the
    // commit comes last. A run cut off in between leaves an open ticket whose file is in "pending"
    // or "originals", the two places recovery looks.
    journal.prepareCapture(current.id, asset);
    promote(asset);
    return journal.commitCapture(current.id);
}

// Normalising comes first, so a file it rejects leaves no source row or kept copy. The row
// precedes the file because recover() cancels an open import without a row, but repeats this whole
// method when both are there.
CaptureItem CaptureStorage::saveImported(const QByteArray& fileBytes, const CaptureTicket& ticket) const {
    if (ticket.source != SourceKind::importedImage) throw StoreError(StoreError::Code::invalidTransition);
    const ImageImport::Normalized normalized = ImageImport::normalize(fileBytes);
    const ImportedSource source{ticket.id, Sha256::hex(fileBytes), fileBytes.size(), normalized.type};
    CaptureJournal(*store_).prepareImportedSource(source);
    writeImportedSource(fileBytes, source);
    return save(normalized.png, ticket);
}

void CaptureStorage::writeImportedSource(const QByteArray& fileBytes, const ImportedSource& source) const {
    if (fileBytes.size() != source.byteCount || Sha256::hex(fileBytes) != source.sha256)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    const QString path = importedSourcePath(source.id);
    if (entryKind(path) != EntryKind::none) {
        // Called only for its checks; a mismatch throws and the bytes read are dropped.
        readImportedSource(source);  // an intact copy is accepted; anything else stays as it is
        return;
    }
    imagefiles::writeNew(root_ + QStringLiteral("/imports"), path, fileBytes);
}

QByteArray CaptureStorage::readImportedSource(const ImportedSource& source) const {
    const QString path = importedSourcePath(source.id);
    // The recorded count becomes the read limit below, so its range is checked before the file is
    // opened.
    if (source.byteCount < 1 || source.byteCount > kMaxImageBytes)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    UniqueFd fd = openRegularForReading(path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_size != source.byteCount)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    QByteArray bytes = readAtMost(fd.get(), source.byteCount);
    // The size is checked again because the file may change between fstat and the read.
    if (bytes.size() != source.byteCount || Sha256::hex(bytes) != source.sha256)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    return bytes;
}

}  // namespace quillstone
