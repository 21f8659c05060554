/*
 * Writes PNG bytes to a path the caller chose and proves that they arrived. The bytes go into a
 * private folder beside the target, are synced and read back there, and only then move to the
 * final name. The result is checked once more at its final place by a routine that also works on
 * its own. Both steps compare the ImageAsset values that inspect returns under one fixed id, so
 * the id can't be what makes two of them differ.
 */
#include "storage/capture_storage.h"

#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "util/document_error.h"
#include "util/file_access.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace quillstone {

namespace {

const QString kRecoveryID = QStringLiteral("recovery-export");

// Takes an absolute path whose last component is a real name: "/tmp/a.png" passes, while "a.png",
// "/tmp/" and "/tmp/.." do not. Earlier components are not examined.
bool isFileTarget(const QString& target) {
    if (target.isEmpty() || !target.startsWith(QLatin1Char('/')) || target.endsWith(QLatin1Char('/'))) return false;
    const QString name = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    return name != QLatin1String(".") && name != QLatin1String("..");
}

}  // namespace

void CaptureStorage::exportRecoveryImage(const QByteArray& png, const QString& target) {
    const ImageAsset expected = inspect(png, kRecoveryID);
    if (!isFileTarget(target)) throw DocumentError(DocumentError::Code::invalidTarget);
    // Anything at the target counts, a dangling symbolic link included.
    if (entryKind(target) != EntryKind::none) throw DocumentError(DocumentError::Code::targetExists);

    const QString parent = parentFolder(target);
    // A rename can't cross file systems, so the staging folder is made in the target's own parent.
    const QString staging = parent + QStringLiteral("/.capture-recovery-") + newIdentifier();
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) throw FileError(FileError::Code::io, errno);
    // Declared only after mkdir has succeeded, so it removes a folder this call made, both on
    // success and when a later step throws.
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{staging};
    // The umask can take bits away from the mode given to mkdir; chmod sets exactly 0700.
    if (::chmod(QFile::encodeName(staging).constData(), 0700) != 0) throw FileError(FileError::Code::io, errno);

    const QString staged = staging + QStringLiteral("/capture.png");
    {
        UniqueFd fd = createExclusive(staged);
        writeAll(fd.get(), png);
        syncFd(fd.get());
    }
    // The person saves it where they chose, to keep or hand on.
    makeHandedOn(staged);
    if (inspect(imagefiles::readBounded(staged), expected.id) != expected)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    // The target may have appeared since the check above, so the move itself has to refuse an
    // existing one.
    moveNoReplace(staged, target);
    // The new name is an entry of the parent folder, which syncing the file's content does not
    // cover.
    syncDirectory(parent);
    // A failure here throws with the file already at the target, where it stays.
    verifyRecoveryImage(png, target);
}

void CaptureStorage::verifyRecoveryImage(const QByteArray& png, const QString& path) {
    const ImageAsset expected = inspect(png, kRecoveryID);
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused below even when it leads to the
    // right image. The length is compared before any content is read.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) throw FileError(FileError::Code::io, errno);
    if (!S_ISREG(st.st_mode) || st.st_size != expected.byteCount)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    if (inspect(imagefiles::readBounded(path), expected.id) != expected)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
}

}  // namespace quillstone
