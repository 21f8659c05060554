/*
 * Wraps the POSIX calls for creating, reading, moving and syncing files, and reports their
 * failures as FileError, mostly through fail(). Since the cause travels in errno, it has to be
 * read before another call can change it. Open descriptors are held in UniqueFd. writeFileDurably
 * joins the pieces: it fills and syncs a temporary file beside the target, moves it into place and
 * then syncs the folder.
 */
#include "util/fs.h"

#include "util/identifiers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quillstone {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// ENOTEMPTY counts as "exists" because a rename onto a folder with content may report either code.
[[noreturn]] void fail(int error) {
    if (error == EEXIST || error == ENOTEMPTY) throw FileError(FileError::Code::exists, error);
    throw FileError(FileError::Code::io, error);
}

// Calls the kernel directly, so no C library wrapper is needed. Where the call number is unknown,
// ENOSYS sends moveNoReplace to its fallback.
int renameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

QString FileError::description() const {
    switch (code_) {
    case Code::exists: return QStringLiteral("같은 이름의 파일이 이미 있습니다.");
    case Code::notRegularFile: return QStringLiteral("일반 파일이 아닙니다.");
    case Code::tooLarge: return QStringLiteral("파일이 너무 큽니다.");
    case Code::symbolicLink: return QStringLiteral("폴더 자리에 링크가 있습니다. 링크는 따라가지 않습니다.");
    case Code::io: break;
    }
    return QStringLiteral("파일을 읽거나 쓰지 못했습니다.");
}

QString Cancelled::description() const { return QStringLiteral("작업을 취소했습니다."); }

void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

EntryKind entryKind(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        // ENOTDIR means that a parent in the path is no folder, so nothing can exist at the path.
        if (errno == ENOENT || errno == ENOTDIR) return EntryKind::none;
        fail(errno);
    }
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    if (S_ISLNK(st.st_mode)) return EntryKind::symlink;
    return EntryKind::other;
}

// -1 stands for a missing or unreachable path as well as for a link, a folder or a special file;
// an empty file gives 0.
std::int64_t regularFileSize(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

UniqueFd createExclusive(const QString& path) {
    // O_EXCL refuses a name that is already taken, even by a dangling link.
    int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    UniqueFd owned(fd);
    // The umask may have narrowed the mode further; never widen beyond 0600.
    if (::fchmod(fd, 0600) != 0) fail(errno);
    return owned;
}

UniqueFd openRegularForReading(const QString& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat below then
    // rejects it as not regular. That check uses the descriptor, so it covers the file that will
    // be read, even if the path changes meanwhile.
    int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP is how O_NOFOLLOW reports a link at the end of the path.
        if (errno == ELOOP) throw FileError(FileError::Code::notRegularFile, errno);
        fail(errno);
    }
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(errno);
    if (!S_ISREG(st.st_mode)) throw FileError(FileError::Code::notRegularFile, 0);
    // Reads of a regular file never block; clear the flag for ordinary reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return owned;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void syncFd(int fd) {
    if (::fsync(fd) != 0) fail(errno);
}

// Returns up to maxBytes + 1 bytes: a result longer than maxBytes tells the caller that the file
// is over the limit.
QByteArray readAtMost(int fd, std::int64_t maxBytes) {
    const std::int64_t limit = maxBytes + 1;
    constexpr std::int64_t kStep = 1 << 16;
    // One byte beyond the reported size shows the end of the file (or that it
    // grew) without another allocation.
    struct stat st {};
    // A 10-byte file starts with 11 bytes of room: the first read fills 10 and the next returns 0.
    // Files in /proc report size 0, so they start with one byte and rely on the growth below.
    std::int64_t expected = kStep;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) expected = static_cast<std::int64_t>(st.st_size) + 1;
    QByteArray result;
    // reserve() allocates exactly what is asked; growing through resize() or
    // append() would round up past the limit.
    const auto grow = [&](std::int64_t size) {
        result.reserve(static_cast<qsizetype>(size));
        result.resize(static_cast<qsizetype>(size));
    };
    grow(std::clamp<std::int64_t>(expected, 1, limit));
    std::int64_t filled = 0;
    for (;;) {
        if (filled == result.size()) {
            if (filled >= limit) break;
            // Doubles, but adds at least 64 KiB and stops at the limit. For a pipe with maxBytes
            // 200000 the sizes are 65536, 131072 and 200001.
            grow(std::min(limit, std::max(filled * 2, filled + kStep)));
        }
        const ssize_t n = ::read(fd, result.data() + filled, static_cast<std::size_t>(result.size() - filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) break;
        filled += n;
    }
    result.resize(static_cast<qsizetype>(filled));
    return result;
}

void syncDirectory(const QString& path) {
    int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno);
    UniqueFd owned(fd);
    // Syncing a folder makes new or renamed entries in it survive a crash. EINVAL comes from file
    // systems that cannot sync a folder and is let pass.
    if (::fsync(fd) != 0 && errno != EINVAL) fail(errno);
}

// Creates missing ancestors first, from the top down. An existing folder is left as it is, its
// mode included; a link at the path or at its nearest existing ancestor is refused.
void makeDirectories(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    switch (entryKind(clean)) {
    case EntryKind::directory: return;
    case EntryKind::none: break;
    case EntryKind::symlink: throw FileError(FileError::Code::symbolicLink, ELOOP);
    default: throw FileError(FileError::Code::exists, EEXIST);
    }
    const QString parent = parentFolder(clean);
    if (!parent.isEmpty() && parent != clean) makeDirectories(parent);
    if (::mkdir(native(clean).constData(), 0700) != 0) {
        // Another thread or process may have made the folder since the check above.
        if (errno == EEXIST && entryKind(clean) == EntryKind::directory) return;
        fail(errno);
    }
    // mkdir is subject to the umask; make the mode exactly 0700.
    if (::chmod(native(clean).constData(), 0700) != 0) fail(errno);
}

// realpath() needs an existing path, so trailing names are taken off until it succeeds and are
// then put back unresolved. If only /a exists, /a/b/c collects "c" and "b", and the reverse loop
// appends /b and /c to the resolved /a.
QString resolvedPath(const QString& path) {
    QString existing = QDir::cleanPath(path);
    QStringList missing;
    for (;;) {
        char* real = ::realpath(native(existing).constData(), nullptr);
        if (real) {
            QString resolved = QFile::decodeName(real);
            std::free(real);
            for (auto name = missing.crbegin(); name != missing.crend(); ++name)
                resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + *name;
            return resolved;
        }
        const QString parent = parentFolder(existing);
        if (parent.isEmpty() || parent == existing) return QDir::cleanPath(path);
        missing << QFileInfo(existing).fileName();
        existing = parent;
    }
}

void moveNoReplace(const QString& from, const QString& to) {
    const QByteArray src = native(from);
    const QByteArray dst = native(to);
    if (renameNoReplace(src.constData(), dst.constData()) == 0) return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) fail(error);
    // No RENAME_NOREPLACE here: a hard link refuses an existing target too.
    if (entryKind(from) == EntryKind::directory) {
        // Folders cannot be hard-linked, so they are renamed instead. The target is checked first
        // because rename() would silently replace an empty folder.
        if (entryKind(to) != EntryKind::none) throw FileError(FileError::Code::exists, EEXIST);
        if (::rename(src.constData(), dst.constData()) != 0) fail(errno);
        return;
    }
    if (::link(src.constData(), dst.constData()) != 0) fail(errno);
    if (::unlink(src.constData()) != 0) fail(errno);
}

void moveReplacing(const QString& from, const QString& to) {
    if (::rename(native(from).constData(), native(to).constData()) != 0) fail(errno);
}

// The name lies in the target's own folder because rename() cannot cross file systems.
QString temporaryPathIn(const QString& folder) {
    return folder + QStringLiteral("/write-") + newIdentifier();
}

void writeFileDurably(const QString& path, const QByteArray& data, bool replace) {
    const QString folder = parentFolder(path);
    const QString temporary = temporaryPathIn(folder);
    try {
        {
            UniqueFd fd = createExclusive(temporary);
            writeAll(fd.get(), data);
            // The data must reach the disk before the move; otherwise a crash could leave the
            // final name on incomplete content.
            syncFd(fd.get());
        }
        if (replace) moveReplacing(temporary, path);
        else moveNoReplace(temporary, path);
    } catch (...) {
        ::unlink(native(temporary).constData());
        throw;
    }
    // Outside the try block: by now the file is in place under its final name, so a failure here
    // is reported but removes nothing.
    syncDirectory(folder);
}

// "a" gives ".", "/a" gives "/", and "/a/b/" gives "/a" because cleanPath drops the last slash.
// "/" and "." are their own parents, which is how makeDirectories and resolvedPath know where to
// stop climbing.
QString parentFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QStringLiteral(".");
    if (slash == 0) return QStringLiteral("/");
    return clean.left(slash);
}

}  // namespace quillstone
