/*
 * File operations for the image store: building paths, bounded reads, new writes that never
 * replace a target, raw folder listings and moves under quarantine names. Names that come from a
 * folder stay raw bytes from listRaw through stemOf and quarantineName to moveRawNoReplace. Failed
 * system calls made here are thrown as FileError with their errno.
 */
#include "storage/image_files.h"

#include "storage/image_asset.h"
#include "storage/image_storage_error.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quillstone::imagefiles {

namespace {

// Longest name one path component may have on Linux file systems.
constexpr qsizetype kNameMax = 255;

bool safeByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

QString pathFor(const QString& folder, const QString& id, const char* extension) {
    // Whatever the UUID test accepts, an id with a slash or two dots is refused too, so the result
    // stays directly inside the folder.
    if (!isCanonicalUuid(id) || id.contains(QLatin1Char('/')) || id.contains(QLatin1String("..")))
        throw ImageStorageError(ImageStorageError::Code::invalidID);
    return folder + QLatin1Char('/') + id + QLatin1Char('.') + QLatin1String(extension);
}

QByteArray readBounded(const QString& path) {
    UniqueFd fd = openRegularForReading(path);
    return readAtMost(fd.get(), kMaxImageBytes);
}

void writeNew(const QString& folder, const QString& target, const QByteArray& bytes) {
    // The temporary file sits in the target's folder, so the move normally stays within one file
    // system, as a rename requires.
    const QString temporary = temporaryPathIn(folder);
    try {
        {
            // The inner scope closes the descriptor before the move.
            UniqueFd fd = createExclusive(temporary);
            writeAll(fd.get(), bytes);
            syncFd(fd.get());
        }
        moveNoReplace(temporary, target);
    } catch (...) {
        ::unlink(QFile::encodeName(temporary).constData());
        throw;
    }
    // Runs after the move and outside the try block: if it throws, the target already exists and
    // stays.
    syncDirectory(folder);
}

std::vector<QByteArray> listRaw(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) throw FileError(FileError::Code::io, errno);
    std::vector<QByteArray> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) break;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
    // Saved first because closedir may change errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) throw FileError(FileError::Code::io, error);
    return names;
}

QByteArray stemOf(const QByteArray& name) {
    const qsizetype dot = name.lastIndexOf('.');
    // A dot at position 0 does not start an extension: ".hidden" stays whole, while "a.b.png"
    // gives "a.b".
    return dot <= 0 ? name : name.left(dot);
}

QByteArray quarantineName(const QByteArray& name) {
    QByteArray result = newIdentifier().toLatin1() + '-';
    QByteArray safe = name;
    for (char& c : safe)
        if (!safeByte(c)) c = '_';
    // Replacement is byte for byte, so a two-byte UTF-8 letter becomes "__". With a 36-character
    // UUID and the dash, 218 bytes remain for the old name.
    result += safe.left(kNameMax - result.size());
    return result;
}

void moveRawNoReplace(const QString& folder, const QByteArray& name, const QByteArray& target) {
    const QByteArray from = QFile::encodeName(folder) + '/' + name;
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    // EINVAL and ENOSYS mean the flag or the call is unsupported and lead to the fallback below;
    // other errors end the move.
    if (errno != EINVAL && errno != ENOSYS) throw FileError(errno == EEXIST ? FileError::Code::exists : FileError::Code::io, errno);
#endif
    // No RENAME_NOREPLACE on this file system: refuse an existing target by hand.
    struct stat st {};
    // lstat does not follow links, so even a dangling symbolic link counts as an existing target.
    if (::lstat(target.constData(), &st) == 0 || errno != ENOENT) throw FileError(FileError::Code::exists, EEXIST);
    if (::rename(from.constData(), target.constData()) != 0) throw FileError(FileError::Code::io, errno);
}

}  // namespace quillstone::imagefiles
