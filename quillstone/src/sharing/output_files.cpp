/*
 * Puts finished output in place without replacing anything. freeTargetPath checks a target early,
 * a StagingFolder or plain file is filled elsewhere, and moveTo or revealAt then moves it to the
 * target and synchronises the folder holding the new name. The early check holds only for its
 * moment, so the move refuses an existing target again.
 */
#include "sharing/output_files.h"

#include "util/document_error.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <stop_token>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

}  // namespace

QString freeTargetPath(const QUrl& target) {
    if (!target.isValid() || !target.isLocalFile()) throw DocumentError(DocumentError::Code::invalidTarget);
    const QString raw = target.toLocalFile();
    // Tested on the raw path, because cleanPath removes a trailing slash.
    if (raw.isEmpty() || raw.endsWith(QLatin1Char('/'))) throw DocumentError(DocumentError::Code::invalidTarget);
    const QString path = QDir::cleanPath(raw);
    const QString name = QFileInfo(path).fileName();
    // A path such as "/home/.." is cleaned to "/" and has no name left.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw DocumentError(DocumentError::Code::invalidTarget);
    if (!QFileInfo(parentFolder(path)).isDir()) throw DocumentError(DocumentError::Code::invalidTarget);
    if (entryKind(path) != EntryKind::none) throw DocumentError(DocumentError::Code::targetExists);
    return path;
}

void writeNewFile(const QString& path, const QByteArray& data, mode_t mode) {
    const int raw = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (raw < 0) {
        if (errno == EEXIST) throw FileError(FileError::Code::exists, errno);
        throw FileError(FileError::Code::io, errno);
    }
    // Owns the descriptor from here, so it is closed even when writing throws. The new file itself
    // then stays for the caller to remove.
    UniqueFd fd(raw);
    writeAll(fd.get(), data);
    syncFd(fd.get());
}

void syncFile(const QString& path, std::stop_token stop) {
    UniqueFd fd = openRegularForReading(path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(FileError::Code::io, errno);
    constexpr off_t kStep = 8 << 20;
    // A 20 MiB file takes three steps, at 0, 8 and 16 MiB.
    for (off_t offset = 0; offset < st.st_size; offset += kStep) {
        if (stop.stop_requested()) throw Cancelled();
        // Best effort: fsync below is what makes the file durable.
        ::sync_file_range(fd.get(), offset, kStep,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    if (stop.stop_requested()) throw Cancelled();
    syncFd(fd.get());
}

StagingFolder::StagingFolder(const QString& parent, const QString& prefix)
    : path_(parent + QLatin1Char('/') + prefix + newIdentifier()) {
    if (::mkdir(native(path_).constData(), 0700) != 0) throw FileError(FileError::Code::io, errno);
    // The folder is held from here on: its mode is only ever changed through
    // this descriptor, which must name a folder of this user (never a link).
    folder_ = UniqueFd(::open(native(path_).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Each step runs only while error is 0, so the first failure is the one reported. It is kept
    // in a variable because rmdir may change errno.
    int error = folder_.valid() ? 0 : errno;
    if (!error && ::fstat(folder_.get(), &st) != 0) error = errno;
    if (!error && st.st_uid != ::geteuid()) error = EPERM;
    // mkdir's mode is narrowed by the umask; this sets exactly 0700.
    if (!error && ::fchmod(folder_.get(), 0700) != 0) error = errno;
    // The destructor does not run when a constructor throws, so the empty folder is removed here.
    if (error) {
        ::rmdir(native(path_).constData());
        throw FileError(FileError::Code::io, error);
    }
}

StagingFolder::~StagingFolder() {
    // Only a real folder is emptied: a link put at its path leads elsewhere.
    if (moved_ || entryKind(path_) != EntryKind::directory) return;
    QDir(path_).removeRecursively();
}

namespace {

void moveRefusingTarget(const QString& from, const QString& target) {
    try {
        moveNoReplace(from, target);
    } catch (const FileError& error) {
        if (error.code() == FileError::Code::exists) throw DocumentError(DocumentError::Code::targetExists);
        throw;
    }
}

}  // namespace

// The descriptor follows the folder through a rename, so this also works after moveTo.
void StagingFolder::setMode(mode_t mode) {
    if (::fchmod(folder_.get(), mode) != 0) throw FileError(FileError::Code::io, errno);
}

void StagingFolder::moveTo(const QString& target) {
    moveRefusingTarget(path_, target);
    // Set before the synchronisation: if that throws, the folder already stands at its target and
    // the destructor must leave the old path alone. path() keeps naming the old place.
    moved_ = true;
    syncDirectory(parentFolder(target));
}

// When only the synchronisation fails, this throws although the target is already in place.
void revealAt(const QString& from, const QString& target) {
    moveRefusingTarget(from, target);
    syncDirectory(parentFolder(target));
}

}  // namespace quillstone
