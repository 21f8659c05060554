/*
 * Lists and deletes folders through directory descriptors. Deletion recurses with each child named
 * relative to its open parent and swallows errors, while listing reports failures as FileError
 * with the errno at hand. In both, a stream opened with fdopendir owns its descriptor and closes
 * it.
 */
#include "backup/directory_listing.h"

#include "util/fs.h"

#include <QFile>

#include <cerrno>
#include <memory>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

void removeAt(int parent, const char* name) noexcept {
    if (::unlinkat(parent, name, 0) == 0) return;
    // A folder answers a plain unlinkat with EISDIR or EPERM, depending on the platform. Other
    // errors end the attempt; a symbolic link was already removed as itself above.
    if (errno != EISDIR && errno != EPERM) return;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::unique_ptr<DIR, DirCloser> owned(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        removeAt(::dirfd(dir), entry->d_name);
    }
    owned.reset();
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

QStringList listDirectory(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileError(FileError::Code::io, errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved first because close may change errno.
        const int error = errno;
        ::close(fd);
        throw FileError(FileError::Code::io, error);
    }
    std::unique_ptr<DIR, DirCloser> owned(dir);
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared before each
        // call to tell them apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) throw FileError(FileError::Code::io, errno);
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.append(QFile::decodeName(entry->d_name));
    }
    return names;
}

void removeTreeQuietly(const QString& path) noexcept {
    try {
        const QByteArray native = QFile::encodeName(path);
        removeAt(AT_FDCWD, native.constData());
    } catch (...) {
    }
}

}  // namespace quillstone
