/*
 * Creates folders at paths the user picked and writes paths the way they are shown. Creation works
 * from the deepest existing ancestor down, and a folder that is already there is left untouched.
 */
#include "model/common/user_folders.h"

#include "util/fs.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace glimmerpad {

using quillstone::FileError;

namespace {

// Whether a folder stands at `path`, following symbolic links; false when
// nothing does, FileError when something else does.
bool folderExists(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        throw FileError(FileError::Code::exists, EEXIST);
    }
    // Any other failure, such as a parent that may not be searched, is thrown, not taken for a
    // missing folder.
    if (errno == ENOENT) return false;
    throw FileError(FileError::Code::io, errno);
}

}  // namespace

void createUserFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    if (folderExists(native)) return;
    const QString parent = quillstone::parentFolder(clean);
    // The recursion ends at the first ancestor that exists, or where no further parent is left.
    if (!parent.isEmpty() && parent != clean) createUserFolder(parent);
    if (::mkdir(native.constData(), 0700) != 0) {
        const int error = errno;
        // Something appeared at the path since the check above. A folder is as good as our own; a
        // dangling symbolic link, which stat reports as missing, ends in the throw below.
        if (error == EEXIST && folderExists(native)) return;
        throw FileError(error == EEXIST ? FileError::Code::exists : FileError::Code::io, error);
    }
    // mkdir is subject to the umask; make the mode exactly 0700.
    if (::chmod(native.constData(), 0700) != 0) throw FileError(FileError::Code::io, errno);
}

QString shownPath(const QString& path) {
    const QString home = QDir::homePath();
    // The slash keeps /home/annex from matching a home of /home/ann, and a home of "/" is never
    // shortened.
    if (home.size() > 1 && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString savedAtLabel() { return QStringLiteral("저장 위치: "); }

QString withSavedAt(const QString& done, const QString& path) {
    return done + QLatin1Char(' ') + savedAtLabel() + shownPath(path);
}

}  // namespace glimmerpad
