#include "model/notebook/library_ownership.h"

#include "util/text.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerpad {

namespace {

// How a sentence names an entry: the library folder itself, its path inside
// that folder, or (the data root's entries, seen from a restored library) its
// whole path.
QString label(const QString& path, const QString& base)
{
    if (path == base)
        return QStringLiteral("폴더");
    const QString shown = path.startsWith(base + QLatin1Char('/')) ? path.mid(base.size() + 1) : path;
    return QStringLiteral("‘") + quillstone::isolatedName(shown) + QStringLiteral("’");
}

// Whether an entry of this user that others may reach is narrowed while it is
// judged, or only once it has been accepted (the database and its journals:
// a file refused as no library keeps its mode).
enum class Narrowing { now, once_accepted };

std::optional<QString> judge(const QString& path, const QString& base, Narrowing narrowing = Narrowing::now)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return std::nullopt;
    if (st.st_uid != ::geteuid())
        return label(path, base) + QStringLiteral("의 소유자가 다른 사용자입니다.");
    const bool folder = S_ISDIR(st.st_mode);
    const mode_t open = folder ? (st.st_mode & 022) : (st.st_mode & 077);
    if (open == 0 || S_ISLNK(st.st_mode) || narrowing == Narrowing::once_accepted)
        return std::nullopt;
    // On a read-only file system nobody writes it either.
    if (::chmod(name.constData(), (st.st_mode & 07777) & ~open) == 0 || (st.st_mode & 022) == 0 || errno == EROFS)
        return std::nullopt;
    return QStringLiteral("다른 사용자도 ") + label(path, base) +
           QStringLiteral("에 쓸 수 있는데 권한을 좁히지 못했습니다.");
}

std::optional<QString> firstCause(const QStringList& paths, const QString& base)
{
    for (const QString& path : paths)
        if (auto cause = judge(path, base))
            return cause;
    return std::nullopt;
}

QStringList rootEntries(const QString& root)
{
    const QDir dir(root);
    return {root, dir.filePath(QStringLiteral("library-selection.json")), dir.filePath(QStringLiteral("restored"))};
}

// The library's own entries: its database, the files beside it and its images.
QStringList libraryEntries(const QString& directory)
{
    const QDir dir(directory);
    const QString database = dir.filePath(QStringLiteral("notebook.sqlite"));
    QStringList paths{database};
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        paths << database + QLatin1String(suffix);
    return paths << dir.filePath(QStringLiteral("assets"));
}

}  // namespace

std::optional<QString> foreignControlOfRoot(const QString& root)
{
    return firstCause(rootEntries(root), root);
}

std::optional<QString> foreignControlOfLibrary(const QString& root, const QString& directory)
{
    if (auto cause = judge(directory, directory))
        return cause;
    for (const QString& path : libraryEntries(directory))
        if (auto cause = judge(path, directory, Narrowing::once_accepted))
            return cause;
    return firstCause(rootEntries(root), directory);
}

void narrowAcceptedLibrary(const QString& directory)
{
    for (const QString& path : libraryEntries(directory))
        judge(path, directory);
}

}  // namespace glimmerpad
