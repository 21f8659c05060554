/*
 * Finds captures whose stored image files are missing, damaged or unfinished, and restores them
 * from a copy in the library or a file the user picks. Inspection walks the journal's tickets and
 * describes what is wrong as problems. Repair takes one problem back but relies only on its ticket
 * identifier and kind, reading the rest from the journal afresh. Inspection, repair and export
 * share one search for a usable copy, and repair places files through one staging routine. The
 * public operations hold the mutex for their whole run, so the private helpers must not lock it
 * again.
 */
#include "backup/storage_repair_service.h"

#include "backup/backup_staging_guard.h"
#include "backup/directory_listing.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_import.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"
#include "util/text.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone {

namespace {

const QString kLostWorkTitle = QStringLiteral("원래 작업");

[[noreturn]] void storageFailure(ImageStorageError::Code code) { throw ImageStorageError(code); }

// A regular file (no symbolic link, no FIFO) of 1 to 268,435,456 bytes, read
// whole from one descriptor.
QByteArray readRegular(const QString& path) {
    if (path.isEmpty()) throw DocumentError(DocumentError::Code::invalidTarget);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) throw FileError(FileError::Code::io, errno);
    if (!S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size > kMaxImageBytes)
        storageFailure(ImageStorageError::Code::invalidImage);
    UniqueFd fd;
    try {
        fd = openRegularForReading(path);
    } catch (const FileError& error) {
        // The path can change between lstat and open; translating this error gives callers the
        // same invalidImage either way.
        if (error.code() == FileError::Code::notRegularFile) storageFailure(ImageStorageError::Code::invalidImage);
        throw;
    }
    const QByteArray bytes = readAtMost(fd.get(), kMaxImageBytes);
    // The size is tested again on the bytes actually read, since the file may have grown or shrunk
    // after lstat.
    if (bytes.isEmpty() || bytes.size() > kMaxImageBytes) storageFailure(ImageStorageError::Code::invalidImage);
    return bytes;
}

// The bytes must inspect as the expected image (status not compared).
void match(const QByteArray& bytes, const ImageAsset& expected) {
    const ImageAsset found = CaptureStorage::inspect(bytes, expected.id);
    if (found.sha256 != expected.sha256 || found.width != expected.width || found.height != expected.height
        || found.byteCount != expected.byteCount)
        storageFailure(ImageStorageError::Code::hashMismatch);
}

// False means only that the file could not be shown to be the expected image: a missing file or a
// read error gives the same answer as wrong content.
bool validPNG(const QString& path, const ImageAsset& expected) {
    try {
        match(readRegular(path), expected);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Something stands at the path, a dangling symbolic link included.
bool exists(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // stat fails on a dangling link, while lstat still sees it. Such a link has to count, because
    // install must clear the target before a move that does not replace.
    return ::stat(native.constData(), &st) == 0 || ::lstat(native.constData(), &st) == 0;
}

}  // namespace

QString StorageProblem::rawValue(Kind kind) {
    switch (kind) {
    case Kind::image: return QStringLiteral("image");
    case Kind::capture: return QStringLiteral("capture");
    case Kind::importedSource: return QStringLiteral("importedSource");
    }
    return {};
}

std::optional<StorageProblem::Kind> StorageProblem::kindFromRaw(const QString& text) {
    // A kind added to the enum must be added to this list too, or its text could not be read back.
    for (Kind kind : {Kind::image, Kind::capture, Kind::importedSource})
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

QString StorageProblem::title(Kind kind) {
    switch (kind) {
    case Kind::image: return QStringLiteral("보관한 이미지가 없거나 손상됨");
    case Kind::capture: return QStringLiteral("완료하지 못한 이미지 저장");
    case Kind::importedSource: return QStringLiteral("가져온 원본 파일이 없거나 손상됨");
    }
    return {};
}

StorageRepairService::StorageRepairService(CaptureStorage& storage) : storage_(storage) {}

NotebookStore& StorageRepairService::store() const { return storage_.store(); }

QString StorageRepairService::directory(const QString& name) const { return storage_.root() + QLatin1Char('/') + name; }

// Called at the start of each public operation. lstat does not follow links, so a symbolic link in
// place of one of these folders is refused before any image is touched.
void StorageRepairService::checkDirectories() const {
    for (const QString& path : {storage_.root(), directory("pending"), directory("originals"), directory("imports"),
                                directory("quarantine")}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) throw FileError(FileError::Code::io, errno);
        if (!S_ISDIR(st.st_mode)) throw DocumentError(DocumentError::Code::invalidTarget);
    }
}

QString StorageRepairService::pendingPath(const QString& ticketID) const {
    // The identifier becomes part of a file path, so its form is checked before the path is built.
    if (!isCanonicalUuid(ticketID)) storageFailure(ImageStorageError::Code::invalidID);
    return storage_.pendingPath(ticketID);
}

QByteArray StorageRepairService::checkedImported(const ImportedSource& source) const {
    const QByteArray bytes = readRegular(storage_.importedSourcePath(source.id));
    // The length is compared first, so a file of the wrong size is refused without being hashed.
    if (bytes.size() != source.byteCount || Sha256::hex(bytes) != source.sha256)
        storageFailure(ImageStorageError::Code::hashMismatch);
    return bytes;
}

// Tries the original, then the pending file, then, for an imported image, a PNG made anew from the
// kept source; the first that passes is returned. Failures of the first two are swallowed, while
// one in the import step reaches the caller. Without an expected record, any bytes that inspect as
// an image are accepted. The paths are built outside the try, so a bad identifier ends the whole
// search.
QByteArray StorageRepairService::candidatePNG(const CaptureTicket& ticket,
                                              const std::optional<ImageAsset>& expected) const {
    for (const QString& path : {storage_.originalPath(ticket.id), pendingPath(ticket.id)}) {
        try {
            const QByteArray bytes = readRegular(path);
            CaptureStorage::inspect(bytes, ticket.id);
            if (expected) match(bytes, *expected);
            return bytes;
        } catch (const std::exception&) {
        }
    }
    if (ticket.source == SourceKind::importedImage) {
        CaptureJournal journal(store());
        if (const std::optional<ImportedSource> source = journal.importedSource(ticket.id)) {
            const QByteArray png = ImageImport::normalize(checkedImported(*source)).png;
            // With a record to meet, the new PNG counts only if normalizing yields the very digest
            // that was recorded.
            if (expected) match(png, *expected);
            return png;
        }
    }
    storageFailure(ImageStorageError::Code::missingFile);
}

StorageInspection StorageRepairService::inspect(std::stop_token stop) {
    std::lock_guard lock(serial_);
    checkDirectories();
    CaptureJournal journal(store());
    StorageInspection inspection;
    for (const CaptureTicket& ticket : journal.captureTickets()) {
        checkStop(stop);
        if (ticket.status == CaptureStatus::cancelled) continue;
        std::optional<CaptureItem> item;
        // An item that cannot be loaded does not end the inspection; the problem then has an empty
        // note and uses the work named on the ticket.
        try {
            item = store().item(ticket.itemID);
        } catch (const std::exception&) {
        }
        const QString workID = item ? item->workID : ticket.workID;
        const QString workTitle = store().database().read([&](db::Transaction& db) {
            const std::optional<Work> work = fetchWork(workID, db);
            return work ? work->title : kLostWorkTitle;
        });
        StorageProblem base;
        base.ticketID = ticket.id;
        base.workTitle = workTitle;
        base.note = item ? truncateGraphemes(item->note, 100) : QString();
        base.capturedAt = ticket.createdAt;

        const std::optional<ImageAsset> asset = journal.asset(ticket.id);
        // Runs the same search repair would use and keeps only whether it succeeded. It can read
        // and inspect several whole files, so it is called only once a problem is known.
        const auto storedCopyUsable = [&](const std::optional<ImageAsset>& expected) {
            try {
                candidatePNG(ticket, expected);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
        if (ticket.status == CaptureStatus::ready && asset) {
            const QString original = storage_.originalPath(ticket.id);
            // An intact file whose record says missing is a problem too. Its own original then
            // serves as the stored copy, and repair only has to correct the record.
            if (!validPNG(original, *asset) || asset->status == AssetStatus::missing) {
                StorageProblem problem = base;
                problem.kind = StorageProblem::Kind::image;
                problem.canUseStoredCopy = storedCopyUsable(asset);
                problem.canChooseFile = true;
                inspection.problems.append(problem);
            }
        } else if (ticket.status != CaptureStatus::ready) {
            StorageProblem problem = base;
            problem.kind = StorageProblem::Kind::capture;
            problem.canUseStoredCopy = storedCopyUsable(asset);
            // A chosen file can be judged only against a record, so without an asset none is
            // offered; repair refuses one in that case as well.
            problem.canChooseFile = asset.has_value();
            inspection.problems.append(problem);
        }
        // Independent of the image check above, so one ticket can yield both an image or capture
        // problem and this one.
        if (const std::optional<ImportedSource> source = journal.importedSource(ticket.id)) {
            bool intact = true;
            try {
                checkedImported(*source);
            } catch (const std::exception&) {
                intact = false;
            }
            if (!intact) {
                StorageProblem problem = base;
                problem.kind = StorageProblem::Kind::importedSource;
                // The search for stored copies yields PNG images, not the imported file, so this
                // kind can be repaired only from a replacement.
                problem.canUseStoredCopy = false;
                problem.canChooseFile = true;
                inspection.problems.append(problem);
            }
        }
    }
    inspection.quarantineCount = static_cast<int>(listDirectory(directory("quarantine")).size());
    return inspection;
}

// The fresh identifier keeps names apart when the same file is set aside repeatedly, and the old
// file name stays readable at the end.
void StorageRepairService::quarantine(const QString& path) const {
    const QString name = path.section(QLatin1Char('/'), -1);
    moveNoReplace(path, directory("quarantine") + QStringLiteral("/repair-") + newIdentifier() + QLatin1Char('-') + name);
}

// Puts the bytes at the target without ever writing there directly: the copy is written, synced
// and read back before the old file is moved away. An interruption between the two moves leaves
// the target absent and the old file in quarantine, and a later run can install again.
void StorageRepairService::install(const QByteArray& bytes, const QString& target,
                                   const std::function<bool()>& isValid) const {
    try {
        // A target that is already valid is left alone, which makes repeating an installation
        // harmless. An exception from the test counts as not valid.
        if (isValid()) return;
    } catch (const std::exception&) {
    }
    const QString staging = directory("quarantine") + QStringLiteral("/repair-staging-") + newIdentifier();
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) throw FileError(FileError::Code::io, errno);
    BackupStagingGuard guard(staging);
    const QString copy = staging + QStringLiteral("/copy");
    {
        UniqueFd fd = createExclusive(copy);
        writeAll(fd.get(), bytes);
        syncFd(fd.get());
    }
    if (readRegular(copy) != bytes) storageFailure(ImageStorageError::Code::hashMismatch);
    if (exists(target)) quarantine(target);
    moveNoReplace(copy, target);
    // Syncing the parent folder makes the new directory entry durable, not just the file's
    // contents, which were synced earlier.
    syncDirectory(parentFolder(target));
    // The last test reads the file at its final path, so success is not inferred from the staging
    // copy.
    if (!isValid()) storageFailure(ImageStorageError::Code::hashMismatch);
}

void StorageRepairService::repair(const StorageProblem& problem, const std::optional<QString>& replacement,
                                  std::stop_token stop) {
    std::lock_guard lock(serial_);
    checkDirectories();
    CaptureJournal journal(store());
    // The ticket is read again because the problem may come from an earlier inspection and the
    // state may have changed since.
    const CaptureTicket ticket = journal.captureTicket(problem.ticketID);
    if (ticket.status == CaptureStatus::cancelled) throw StoreError(StoreError::Code::invalidTransition);
    const std::optional<ImageAsset> asset = journal.asset(ticket.id);
    checkStop(stop);

    if (problem.kind == StorageProblem::Kind::importedSource) {
        const std::optional<ImportedSource> source = journal.importedSource(ticket.id);
        if (!source || !replacement) storageFailure(ImageStorageError::Code::missingFile);
        const QByteArray bytes = readRegular(*replacement);
        if (bytes.size() != source->byteCount || Sha256::hex(bytes) != source->sha256)
            storageFailure(ImageStorageError::Code::hashMismatch);
        // Normalizing also proves that the file decodes and that its detected type is the recorded
        // one, before anything is written.
        if (ImageImport::normalize(bytes).type != source->type) storageFailure(ImageStorageError::Code::hashMismatch);
        install(bytes, storage_.importedSourcePath(ticket.id), [&] {
            try {
                return checkedImported(*source) == bytes;
            } catch (const std::exception&) {
                return false;
            }
        });
        return;
    }

    QByteArray png;
    if (!replacement) {
        // With no recorded asset, the search accepts any stored copy that inspects as an image. A
        // replacement gets no such leeway and needs a record to match.
        png = candidatePNG(ticket, asset);
    } else {
        if (!asset) storageFailure(ImageStorageError::Code::hashMismatch);
        png = readRegular(*replacement);
        match(png, *asset);
    }
    checkStop(stop);

    if (ticket.status == CaptureStatus::ready) {
        if (!asset) storageFailure(ImageStorageError::Code::missingFile);
        match(png, *asset);
        const QString original = storage_.originalPath(ticket.id);
        // Nothing is left to do, for example on a second run, so the journal is not touched.
        if (asset->status == AssetStatus::ready && validPNG(original, *asset)) return;
        // The record says missing while the file is exchanged and ready only after the new one has
        // verified. An interruption in between therefore leaves a state that inspection reports
        // and repair can take up again.
        journal.setAssetAvailability(ticket.id, false);
        install(png, original, [&] { return validPNG(original, *asset); });
        journal.setAssetAvailability(ticket.id, true);
        return;
    }

    if (ticket.source == SourceKind::importedImage) {
        const std::optional<ImportedSource> source = journal.importedSource(ticket.id);
        if (!source) storageFailure(ImageStorageError::Code::missingFile);
        // Called only for its exception: an unfinished import cannot be completed while its kept
        // source is damaged, so that problem has to be repaired first.
        checkedImported(*source);
    }
    // Taken from the chosen bytes themselves, since an unfinished capture may have no record. If
    // there is one, the match below ties the two together.
    const ImageAsset expected = CaptureStorage::inspect(png, ticket.id);
    if (asset) match(png, *asset);
    // The ticket is reopened only after the image has passed its checks, so an unsuitable
    // replacement leaves the journal as it was. The save below must use the ticket returned here,
    // not the one read at the start.
    const CaptureTicket reopened = journal.resumeCaptureForManualRepair(ticket.id);
    const QString pending = pendingPath(ticket.id);
    install(png, pending, [&] { return validPNG(pending, expected); });
    const QString original = storage_.originalPath(ticket.id);
    // Whatever stands at the original's path and is not this image is set aside before saving; a
    // matching original stays where it is.
    if (exists(original) && !validPNG(original, expected)) quarantine(original);
    storage_.save(png, reopened);
}

void StorageRepairService::exportStoredCopy(const StorageProblem& problem, const QString& target) {
    std::lock_guard lock(serial_);
    checkDirectories();
    CaptureJournal journal(store());
    const CaptureTicket ticket = journal.captureTicket(problem.ticketID);
    // Imported sources are refused because the search returns a PNG, which would not be the file
    // that problem is about.
    if (ticket.status == CaptureStatus::cancelled || problem.kind == StorageProblem::Kind::importedSource)
        throw StoreError(StoreError::Code::invalidTransition);
    CaptureStorage::exportRecoveryImage(candidatePNG(ticket, journal.asset(ticket.id)), target);
}

}  // namespace quillstone
