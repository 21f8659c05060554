/*
 * Copies, hashes and publishes the files of a backup. A new backup is gathered in a hidden staging
 * folder beside its target, then flushed and moved into place in one step. Path-based functions
 * check and open an entry, then pass the descriptor to their opened counterparts. Both kinds of
 * record come from streamHashed, so size and digest describe bytes read through a single
 * descriptor. Cleanup of abandoned staging folders relies on live operations holding a lock on
 * theirs.
 */
#include "backup/backup_files.h"

#include "util/backup_error.h"
#include "backup/directory_listing.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillstone {

namespace {

const QString kStagingPrefix = QStringLiteral(".capture-backup-");
// How much a backup copy writes before it starts that part's writeback.
constexpr std::int64_t kWritebackChunk = 4 * 1024 * 1024;

// Turns a missing entry into an error of its own, so that callers comparing kinds do not report it
// as an entry of the wrong kind.
EntryKind kindOrMissing(const QString& path) {
    const EntryKind kind = entryKind(path);
    if (kind == EntryKind::none) throw FileError(FileError::Code::io, ENOENT);
    return kind;
}

// Opens `path` for reading without following a link or blocking; refuses
// anything but a regular file with unsafePath.
UniqueFd openListedFile(const QString& path) {
    try {
        return openRegularForReading(path);
    } catch (const FileError& error) {
        // Only the wrong-kind error is translated; others keep their system error. This is needed
        // even after requireBackupRegular, because the entry may be replaced between that check
        // and the open.
        if (error.code() == FileError::Code::notRegularFile) throw BackupError(BackupError::Code::unsafePath);
        throw;
    }
}

// Measures the open descriptor, not the path, so the size belongs to the very file that is then
// read. The limit is inclusive: a file of exactly maxBytes passes.
std::int64_t sizeOf(int fd, const QString& relativePath, const BackupFileLimit& limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileError(FileError::Code::io, errno);
    if (st.st_size < 0) throw BackupError::damagedFile(relativePath);
    if (st.st_size > limit.maxBytes) {
        if (limit.creating) throw BackupError::fileTooLarge(relativePath, limit.maxBytes);
        throw BackupError::damagedFile(relativePath);
    }
    return static_cast<std::int64_t>(st.st_size);
}

// Streams `fd` to its end in 1 MiB chunks, hashing every chunk and handing it
// to `sink`; the total must stay within and end at `size`.
template <class Sink>
QString streamHashed(int fd, std::int64_t size, const QString& relativePath, const std::stop_token& stop,
                     Sink&& sink) {
    Sha256 hasher;
    std::vector<char> buffer(kHashChunkSize);
    std::int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any data arrived; nothing is lost by trying
            // again.
            if (errno == EINTR) continue;
            throw FileError(FileError::Code::io, errno);
        }
        if (n == 0) break;
        checkStop(stop);
        total += n;
        // Tested before the chunk is hashed or handed on, so a file that grows while being read
        // never sends more than `size` bytes to the sink and cannot keep the loop running.
        if (total > size) throw BackupError::damagedFile(relativePath);
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
        sink(buffer.data(), static_cast<std::size_t>(n));
    }
    // The file ended early, so it shrank after it was measured.
    if (total != size) throw BackupError::damagedFile(relativePath);
    return hasher.finishHex();
}

}  // namespace

void requireBackupDirectory(const QString& path) {
    if (kindOrMissing(path) != EntryKind::directory) throw BackupError(BackupError::Code::unsafePath);
}

void requireBackupRegular(const QString& path) {
    if (kindOrMissing(path) != EntryKind::file) throw BackupError(BackupError::Code::unsafePath);
}

QString newBackupStaging(const QString& target) {
    const QString clean = QDir::cleanPath(target);
    // Taken from the target as given, not from the cleaned path, which would already have resolved
    // it: "/a/b/.." cleans to "/a" but is refused here. A trailing slash leaves an empty name and
    // is refused too.
    const QString name = target.section(QLatin1Char('/'), -1);
    if (target.isEmpty() || clean == QLatin1String("/") || name.isEmpty() || name == QLatin1String(".")
        || name == QLatin1String(".."))
        throw BackupError(BackupError::Code::unsafePath);
    // An early answer only. The target may still appear later, which publishBackupStaging catches
    // when it moves the folder.
    if (entryKind(clean) != EntryKind::none) throw BackupError(BackupError::Code::targetExists);
    // Sharing the target's parent folder lets the final move stay within one folder.
    const QString staging = parentFolder(clean) + QLatin1Char('/') + kStagingPrefix + newIdentifier();
    const QByteArray native = QFile::encodeName(staging);
    // mkdir fails if the name exists, so a folder already there is never adopted. The umask can
    // remove bits from the mode given here, so chmod then sets it exactly. The folder is returned
    // unlocked; its user must lock it to keep removeBackupStagingLeftovers away.
    if (::mkdir(native.constData(), 0700) != 0) throw FileError(FileError::Code::io, errno);
    ::chmod(native.constData(), 0700);
    return staging;
}

void removeBackupStagingLeftovers(const QString& folder) noexcept {
    try {
        if (entryKind(folder) != EntryKind::directory) return;
        for (const QString& name : listDirectory(folder)) {
            // The rest of the name must be a UUID, so a folder called ".capture-backup-old" is
            // left alone.
            if (!name.startsWith(kStagingPrefix) || !isCanonicalUuid(name.mid(kStagingPrefix.size()))) continue;
            const QString path = folder + QLatin1Char('/') + name;
            const int fd =
                ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;  // gone, or not a real folder
            UniqueFd owned(fd);
            // A live backup or restore holds its folder locked.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
            // A lock vanishes with the process that held it, so getting it without waiting shows
            // that nobody uses the folder. `owned` keeps the lock until the removal is over.
            removeTreeQuietly(path);
        }
    } catch (...) {
    }
}

BackupManifest::File backupFileRecord(const QString& path, const QString& relativePath, std::stop_token stop,
                                      const BackupFileLimit& limit) {
    requireBackupRegular(path);
    return openedBackupFileRecord(openListedFile(path), relativePath, stop, limit);
}

// Takes over the descriptor and closes it on return. Reading starts at its current position, so it
// must stand at the beginning; otherwise the bytes fall short of the size and the file is refused
// as damaged.
BackupManifest::File openedBackupFileRecord(UniqueFd fd, const QString& relativePath, std::stop_token stop,
                                            const BackupFileLimit& limit) {
    const std::int64_t size = sizeOf(fd.get(), relativePath, limit);
    const QString digest = streamHashed(fd.get(), size, relativePath, stop, [](const char*, std::size_t) {});
    return {relativePath, size, digest};
}

UniqueFd openBackupFolder(const QString& path) {
    requireBackupDirectory(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // These errors arise when a link or another kind of entry took the folder's place after
        // the check above.
        if (errno == ELOOP || errno == ENOTDIR) throw BackupError(BackupError::Code::unsafePath);
        throw FileError(FileError::Code::io, errno);
    }
    return UniqueFd(fd);
}

UniqueFd openBackupFileBeneath(int folder, const QString& relativePath) {
    // Empty parts are dropped, so "a//b" equals "a/b" and a leading slash cannot make the path
    // absolute. Dot parts are refused below, since ".." would climb out of the folder.
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) throw BackupError(BackupError::Code::unsafePath);
    for (const QString& part : parts)
        if (part == QLatin1String(".") || part == QLatin1String("..")) throw BackupError(BackupError::Code::unsafePath);
    const auto failed = [](int error) {
        if (error == ELOOP || error == ENOTDIR) throw BackupError(BackupError::Code::unsafePath);
        throw FileError(FileError::Code::io, error);
    };
    // Owns only the folders opened here; the caller's `folder` is never closed. For
    // "assets/imports/x.png" it holds "assets", then "imports".
    UniqueFd current;
    int at = folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int fd =
            ::openat(at, QFile::encodeName(parts[i]).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) failed(errno);
        // The previous folder is released only now, after the next one was opened through it.
        current = UniqueFd(fd);
        at = fd;
    }
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could reject it.
    const int fd =
        ::openat(at, QFile::encodeName(parts.last()).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) failed(errno);
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileError(FileError::Code::io, errno);
    if (!S_ISREG(st.st_mode)) throw BackupError(BackupError::Code::unsafePath);
    // Reads of a regular file never block; clear the flag for ordinary reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

BackupManifest::File copyBackupFile(const QString& source, const QString& target, const QString& relativePath,
                                    std::stop_token stop, const BackupFileLimit& limit) {
    requireBackupRegular(source);
    return copyOpenedBackupFile(openListedFile(source), target, relativePath, stop, limit);
}

BackupManifest::File copyOpenedBackupFile(UniqueFd in, const QString& target, const QString& relativePath,
                                          std::stop_token stop, const BackupFileLimit& limit) {
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) throw FileError(FileError::Code::io, errno);
    const std::int64_t size = sizeOf(in.get(), relativePath, limit);
    // Created after the size check, so a file over the limit leaves no target behind. A failure
    // later in the copy does not remove the target here.
    UniqueFd out = createExclusive(target);
    // Written data is sent to the disk as the copy goes, and each chunk is
    // waited for before the next but one is written: a large backup then
    // never piles up dirty pages that would stall every other writer of the
    // program (a note being saved) and the final flush of the folder.
    std::int64_t written = 0;
    std::int64_t flushed = 0;
    const QString digest = streamHashed(in.get(), size, relativePath, stop, [&](const char* data, std::size_t n) {
        writeAll(out.get(), data, n);
        written += static_cast<std::int64_t>(n);
        // With full 1 MiB reads, at 4 MiB the first chunk's writeback starts; at 8 MiB that chunk
        // is waited for and the second starts. The results are ignored because this only paces the
        // copy; publishBackupStaging does the flush that counts.
        if (written - flushed >= kWritebackChunk) {
            if (flushed >= kWritebackChunk)
                (void)::sync_file_range(out.get(), flushed - kWritebackChunk, kWritebackChunk,
                                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                            SYNC_FILE_RANGE_WAIT_AFTER);
            (void)::sync_file_range(out.get(), flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
            flushed = written;
        }
    });
    // Set after the last write, which would otherwise replace the modification time. The values
    // were read before copying began.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    return {relativePath, size, digest};
}

void publishBackupStaging(const QString& staging, const QString& target) {
    {
        const int fd = ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw FileError(FileError::Code::io, errno);
        UniqueFd owned(fd);
        // Flushes the whole file system holding the folder, so files and subfolders need no sync
        // of their own. It must come before the move, or a crash could leave a visible but
        // incomplete backup.
        if (::syncfs(fd) != 0) throw FileError(FileError::Code::io, errno);
    }
    try {
        moveNoReplace(staging, QDir::cleanPath(target));
    } catch (const FileError& error) {
        if (error.code() == FileError::Code::exists) throw BackupError(BackupError::Code::targetExists);
        throw;
    }
    // The move changes the parent folder's entries, so the parent is synchronised as well for the
    // new name to survive a crash.
    syncDirectory(parentFolder(QDir::cleanPath(target)));
}

}  // namespace quillstone
