/*
 * Publishes a document as a folder, or one PNG as a file, so that the target name appears only
 * after its content has been written and synchronised. Both writers resolve the target with
 * freeTargetPath, fill a staging folder in the target's parent, and make the final move inside the
 * publish check. The functions taking library objects choose that check: a snapshot comparison for
 * a document, an image comparison for one item.
 */
#include "sharing/document_bundle.h"

#include "sharing/document_drawing.h"
#include "sharing/output_files.h"
#include "storage/capture_storage.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "util/fs.h"
#include "util/sha256.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace quillstone {

void writeDocumentBundle(const DocumentBody& document, const QUrl& target, const PublishCheck& check,
                         std::stop_token stop, FileAccess access) {
    checkStop(stop);
    const QString path = freeTargetPath(target);
    StagingFolder staging(parentFolder(path), QStringLiteral(".glimmerpad-export-"));
    const QString images = staging.filePath(QStringLiteral("images"));
    // Image names start with "images/", so this folder has to exist before the loop writes its
    // first file. It is made for a document without images too.
    if (::mkdir(QFile::encodeName(images).constData(), folderMode(access)) != 0)
        throw FileError(FileError::Code::io, errno);
    for (const auto& [name, bytes] : document.bundleFiles(stop)) {
        checkStop(stop);
        writeNewFile(staging.filePath(name), bytes, fileMode(access));
    }
    syncDirectory(images);
    // The staging folder was private while it filled; the bundle it becomes
    // has the folder mode of its access.
    staging.setMode(folderMode(access));
    syncDirectory(staging.path());
    // The stop request is looked at once more inside the check, directly before the move, because
    // the check itself may take time.
    check([&] {
        checkStop(stop);
        staging.moveTo(path);
    });
}

void writeSharedPng(const QByteArray& png, const QUrl& target, const PublishCheck& check, std::stop_token stop) {
    const QString path = freeTargetPath(target);
    checkStop(stop);
    StagingFolder staging(parentFolder(path), QStringLiteral(".capture-shared-"));
    const QString file = staging.filePath(QStringLiteral("image.png"));
    {
        UniqueFd fd = createExclusive(file);
        writeAll(fd.get(), png);
        syncFd(fd.get());
    }
    makeHandedOn(file);
    // Size and hash come from the file as written, not from memory, so a damaged write throws
    // before the target name is touched.
    const FileDigest written = sha256File(file, stop, png.size());
    if (written.size != png.size() || written.hex != Sha256::hex(png)) throwImageMismatch();
    syncDirectory(staging.path());
    checkStop(stop);
    check([&] {
        checkStop(stop);
        revealAt(file, path);
    });
}

void writeDocumentBundle(const SharingDocument& document, const QUrl& target, NotebookStore& store,
                         std::stop_token stop, FileAccess access) {
    writeDocumentBundle(document.body(), target, snapshotCheck(store, document.snapshot), stop, access);
}

void exportSharedPNG(const CaptureStorage& storage, const SharingSource& source, const QUrl& target,
                     std::stop_token stop) {
    // The path is not used here; the call stands first so that a target it refuses costs no
    // rendering.
    freeTargetPath(target);
    // Compares the caller's reading with a fresh one before rendering; imageCheck compares again
    // at the move, since the item can change in between.
    requireSameImage(source, sharingSource(storage.store(), source.item.id));
    const std::optional<QByteArray> png = renderSharingSource(storage, source);
    if (!png) throw StoreError(StoreError::Code::missingImage);
    checkStop(stop);
    CaptureStorage::inspect(*png, source.item.id);
    writeSharedPng(*png, target, imageCheck(storage.store(), source), stop);
}

}  // namespace quillstone
