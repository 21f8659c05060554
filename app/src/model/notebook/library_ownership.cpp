#include "model/notebook/library_ownership.h"

#include "db/database_files.h"
#include "util/fs.h"
#include "util/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Takes `bits` off the mode of the entry that lstat judged as `judged`,
// through a descriptor opened without following a link (a folder only as a
// folder): an entry put in its place since (a link to another folder, another
// file) is left alone, and the entry counts as not narrowed.
bool narrowJudged(const QByteArray& name, const struct stat& judged, mode_t bits)
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(judged.st_mode) ? O_DIRECTORY : 0);
    const int fd = ::open(name.constData(), flags);
    if (fd < 0)
        return false;
    struct stat st {};
    bool narrowed = false;
    if (::fstat(fd, &st) == 0) {
        if (st.st_dev == judged.st_dev && st.st_ino == judged.st_ino && st.st_uid == ::geteuid())
            narrowed = ::fchmod(fd, (st.st_mode & 07777) & ~bits) == 0;
        else
            errno = ESTALE;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return narrowed;
}

std::optional<QString> judge(const QString& path, const QString& base, const BeforeNarrowing& beforeNarrowing,
                             Narrowing narrowing = Narrowing::now)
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
    if (beforeNarrowing)
        beforeNarrowing(path);
    // On a read-only file system nobody writes it either.
    if (narrowJudged(name, st, open) || (st.st_mode & 022) == 0 || errno == EROFS)
        return std::nullopt;
    return QStringLiteral("다른 사용자도 ") + label(path, base) +
           QStringLiteral("에 쓸 수 있는데 권한을 좁히지 못했습니다.");
}

std::optional<QString> firstCause(const QStringList& paths, const QString& base, const BeforeNarrowing& beforeNarrowing)
{
    for (const QString& path : paths)
        if (auto cause = judge(path, base, beforeNarrowing))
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
    return quillstone::db::databaseFiles(dir.filePath(QStringLiteral("notebook.sqlite")))
        << dir.filePath(QStringLiteral("assets"));
}

// Whether users other than this one may belong to group `gid`: any group but
// the user's own, or the user's own with other members named.
bool groupHasOthers(gid_t gid)
{
    if (gid != ::getegid())
        return true;
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    passwd self {};
    passwd* me = nullptr;
    std::vector<char> own(16384);
    const bool named = ::getpwuid_r(::geteuid(), &self, own.data(), own.size(), &me) == 0 && me;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (!named || qstrcmp(*member, me->pw_name) != 0)
            return true;
    return false;
}

enum class ParentControl { none, owner, writers };

// A folder above the data root is not this user's to narrow: it is judged
// only. Another user who may rename its entries (write it without the sticky
// bit, or own it, unless that is root) may move the library away or put
// another in its place.
ParentControl parentControlOf(const struct stat& st)
{
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return ParentControl::owner;
    if (!S_ISDIR(st.st_mode) || (st.st_mode & S_ISVTX) != 0)
        return ParentControl::none;
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && groupHasOthers(st.st_gid)))
        return ParentControl::writers;
    return ParentControl::none;
}

ParentControl parentControl(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return ParentControl::none;
    return parentControlOf(st);
}

std::optional<QString> judgeParent(const QString& path)
{
    const QString shown = QStringLiteral("상위 폴더 ‘") + quillstone::isolatedName(path) + QStringLiteral("’");
    switch (parentControl(path)) {
    case ParentControl::owner: return shown + QStringLiteral("의 소유자가 다른 사용자입니다.");
    case ParentControl::writers: return QStringLiteral("다른 사용자도 ") + shown + QStringLiteral("에 쓸 수 있습니다.");
    case ParentControl::none: break;
    }
    return std::nullopt;
}

// Every folder above the data root, as written and as the links in it
// resolve, nearest first.
QStringList parentsOf(const QString& root)
{
    QStringList parents;
    for (const QString& start : {QDir::cleanPath(root), QFileInfo(root).canonicalFilePath()}) {
        if (start.isEmpty())
            continue;
        for (QString path = start; path != QLatin1String("/");) {
            path = QFileInfo(path).path();
            if (!parents.contains(path))
                parents << path;
        }
    }
    return parents;
}

// The folders above the data root first: nothing is narrowed under one that
// another user controls.
std::optional<QString> rootCause(const QString& root, const QString& base, const BeforeNarrowing& beforeNarrowing)
{
    for (const QString& parent : parentsOf(root))
        if (auto cause = judgeParent(parent))
            return cause;
    return firstCause(rootEntries(root), base, beforeNarrowing);
}

}  // namespace

std::optional<QString> foreignControlOfRoot(const QString& root, const BeforeNarrowing& beforeNarrowing)
{
    return rootCause(root, root, beforeNarrowing);
}

std::optional<QString> foreignControlOfLibrary(const QString& root, const QString& directory,
                                               const BeforeNarrowing& beforeNarrowing)
{
    if (auto cause = rootCause(root, directory, beforeNarrowing))
        return cause;
    if (auto cause = judge(directory, directory, beforeNarrowing))
        return cause;
    for (const QString& path : libraryEntries(directory))
        if (auto cause = judge(path, directory, beforeNarrowing, Narrowing::once_accepted))
            return cause;
    return std::nullopt;
}

struct DataRootWalk::Folder {
    quillstone::UniqueFd fd;
    QString path;
};

namespace {

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A link met on the way, opened as `st`: one of another user (root excepted)
// chose where the library is; one in a folder that another user owns or may
// write could be swapped for another. The folders above it are the ones the
// walk opened to reach it, nearest last.
template <class Folders>
std::optional<QString> judgeLink(const QString& path, const struct stat& st, const Folders& folders)
{
    const QString shown = QStringLiteral("링크 ‘") + quillstone::isolatedName(path) + QStringLiteral("’");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return shown + QStringLiteral("의 소유자가 다른 사용자입니다.");
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        struct stat above {};
        if (::fstat(folder->fd.get(), &above) != 0)
            continue;
        const QString named = shown + QStringLiteral("의 상위 폴더 ‘") + quillstone::isolatedName(folder->path) +
                              QStringLiteral("’");
        switch (parentControlOf(above)) {
        case ParentControl::owner: return named + QStringLiteral("의 소유자가 다른 사용자입니다.");
        case ParentControl::writers: return named + QStringLiteral("에 다른 사용자도 쓸 수 있습니다.");
        case ParentControl::none: break;
        }
    }
    return std::nullopt;
}

quillstone::UniqueFd openRootFolder()
{
    quillstone::UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        throw quillstone::FileError(quillstone::FileError::Code::io, errno);
    return fd;
}

}  // namespace

DataRootWalk::DataRootWalk(const QString& path)
{
    constexpr int kMostLinks = 40;
    chain_.push_back({openRootFolder(), QStringLiteral("/")});
    QStringList rest = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int links = 0;
    while (!rest.isEmpty()) {
        const QString name = rest.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (chain_.size() > 1)
                chain_.pop_back();
            continue;
        }
        quillstone::UniqueFd entry(
            ::openat(chain_.back().fd.get(), QFile::encodeName(name).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!entry.valid() || ::fstat(entry.get(), &st) != 0) {
            rest.prepend(name);
            break;
        }
        const QString at = joined(chain_.back().path, name);
        if (S_ISDIR(st.st_mode)) {
            chain_.push_back({std::move(entry), at});
            continue;
        }
        if (!S_ISLNK(st.st_mode) || links == kMostLinks) {
            rest.prepend(name);
            break;
        }
        ++links;
        if (!linkCause_)
            linkCause_ = judgeLink(at, st, chain_);
        // The text of the link that was judged, read through its descriptor.
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlinkat(entry.get(), "", target.data(), static_cast<std::size_t>(target.size()));
        if (length <= 0) {
            rest.prepend(name);
            break;
        }
        target.truncate(length);
        const QString text = QFile::decodeName(target);
        if (text.startsWith(QLatin1Char('/'))) {
            chain_.clear();
            chain_.push_back({openRootFolder(), QStringLiteral("/")});
        }
        rest = text.split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
    }
    missing_ = rest;
}

DataRootWalk::DataRootWalk(DataRootWalk&&) noexcept = default;
DataRootWalk& DataRootWalk::operator=(DataRootWalk&&) noexcept = default;
DataRootWalk::~DataRootWalk() = default;

QString DataRootWalk::path() const
{
    if (missing_.isEmpty())
        return chain_.back().path;
    return QDir::cleanPath(joined(chain_.back().path, missing_.join(QLatin1Char('/'))));
}

void DataRootWalk::createMissing()
{
    using quillstone::FileError;
    while (!missing_.isEmpty()) {
        const QString name = missing_.front();
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            if (name == QLatin1String("..") && chain_.size() > 1)
                chain_.pop_back();
            missing_.removeFirst();
            continue;
        }
        const int above = chain_.back().fd.get();
        const QByteArray native = QFile::encodeName(name);
        const bool made = ::mkdirat(above, native.constData(), 0700) == 0;
        if (!made && errno != EEXIST)
            throw FileError(FileError::Code::io, errno);
        // Opened without following a link: one put in its place is refused.
        quillstone::UniqueFd folder(::openat(above, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid())
            throw FileError(errno == ELOOP ? FileError::Code::symbolicLink
                                           : errno == ENOTDIR ? FileError::Code::exists : FileError::Code::io,
                            errno);
        // mkdir is subject to the umask; the folder made here is exactly 0700.
        if (made && ::fchmod(folder.get(), 0700) != 0)
            throw FileError(FileError::Code::io, errno);
        chain_.push_back({std::move(folder), joined(chain_.back().path, name)});
        missing_.removeFirst();
    }
}

bool DataRootWalk::pathNamesTheFolder() const
{
    if (!reached())
        return false;
    struct stat opened {};
    struct stat named {};
    return ::fstat(chain_.back().fd.get(), &opened) == 0 &&
           ::stat(QFile::encodeName(chain_.back().path).constData(), &named) == 0 && S_ISDIR(named.st_mode) &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void narrowAcceptedLibrary(const QString& directory)
{
    const QStringList folders = QStringList(directory) << parentsOf(directory);
    for (const QString& folder : folders)
        if (judgeParent(folder))
            return;
    for (const QString& path : libraryEntries(directory))
        judge(path, directory, {});
}

}  // namespace glimmerpad
