/*
 * Unpacks an update archive held in memory and makes it the current version under the install
 * root. install() first judges every entry, then unpacks into a fresh staging folder, moves that
 * folder to versions/<version> and last switches the "current" link, so the link changes only once
 * the new files are complete. A Cleanup object removes the staging folder when a step throws.
 * Faults of the archive leave as unsafeArchive or tooLarge, faults of the local file system mostly
 * as install, and a requested stop as Cancelled.
 */
#include "platform/update/update_installer.h"

#include "platform/update/update_error.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

namespace glimmerpad {

namespace {

[[noreturn]] void unsafe() { throw UpdateError(UpdateError::Code::unsafeArchive); }
[[noreturn]] void failed() { throw UpdateError(UpdateError::Code::install); }

// A relative path of plain components, or nothing.
bool isSafeName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0))) return false;
    QString trimmed = name;
    // One trailing slash marks a folder entry, so "lib/" is judged as "lib". "a//b" leaves an
    // empty part and "a/../b" a "..", and both are refused.
    if (trimmed.endsWith(u'/')) trimmed.chop(1);
    for (const QString& part : trimmed.split(u'/')) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) return false;
    }
    return true;
}

// Several entries may share a parent, so an existing folder is fine; anything else already at that
// name is refused.
void makeFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) failed();
    if (quillstone::entryKind(path) != quillstone::EntryKind::directory) unsafe();
}

void removeTree(const QString& path) { QDir(path).removeRecursively(); }

// Compares device and inode, so two spellings of a path, or one that leads through a link, still
// match. A path that cannot be read counts as different.
bool sameEntry(const QString& a, const QString& b) {
    struct stat first {}, second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Puts the folder `staged` at `target`, which already exists, and leaves what
// was there at `staged`: one atomic exchange where the file system offers
// it, else the old folder is moved aside first.
void exchange(const QString& staged, const QString& target) {
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
#ifdef SYS_renameat2
    constexpr unsigned exchangeFlag = 1u << 1;  // RENAME_EXCHANGE
    if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), exchangeFlag) == 0) return;
    // These two values mean that the kernel or file system lacks the exchange; any other error is
    // a real failure and must not reach the two-step way below.
    if (errno != EINVAL && errno != ENOSYS) failed();
#endif
    const QString aside = staged + QStringLiteral(".old");
    const QByteArray away = QFile::encodeName(aside);
    if (::rename(to.constData(), away.constData()) != 0) failed();
    // The target name is empty at this moment, so on failure the old folder is put back before
    // giving up.
    if (::rename(from.constData(), to.constData()) != 0) {
        ::rename(away.constData(), to.constData());
        failed();
    }
    // The old folder goes to the staging name, where the caller's cleanup removes it. If that
    // rename fails it is deleted here, because the caller does not know the ".old" name.
    if (::rename(away.constData(), from.constData()) != 0) removeTree(aside);
}

}  // namespace

UpdateInstaller::UpdateInstaller(QString installRoot, QString runningExecutable, std::int64_t unpackedLimit)
    : root_(std::move(installRoot)), running_(std::move(runningExecutable)), unpackedLimit_(unpackedLimit) {}

// Returns the path of the installed program. The work blocks, and `stop` is honoured only while
// unpacking, never once the folders are being switched.
QString UpdateInstaller::install(const QByteArray& zip, const QString& version, std::stop_token stop) const {
    // The version becomes a single folder name. Refusing a leading dot rules out "." and ".." and
    // keeps clear of the ".staging-" names used below.
    if (version.isEmpty() || version.contains(u'/') || version.startsWith(u'.')) failed();
    try {
        quillstone::makeDirectories(root_ + QStringLiteral("/versions"));
    } catch (const quillstone::Error&) {
        failed();
    }
    const QString versions = root_ + QStringLiteral("/versions");
    const QString target = versions + u'/' + version;
    // A leftover of this version is replaced below; the running one never.
    const quillstone::EntryKind existing = quillstone::entryKind(target);
    // The running version is recognised by the folder of its executable: while
    // versions/1.5/glimmerpad runs, installing 1.5 again fails. With no running executable given,
    // this comparison is skipped.
    if (existing != quillstone::EntryKind::none &&
        (existing != quillstone::EntryKind::directory ||
         (!running_.isEmpty() && sameEntry(target, QFileInfo(running_).absolutePath())))) {
        failed();
    }
    // Staging lies inside the versions folder because a rename works only within one file system.
    const QString staging = versions + QStringLiteral("/.staging-") + quillstone::newIdentifier();
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) failed();
    struct Cleanup {
        QString path;
        bool keep = false;
        ~Cleanup() {
            if (!keep) removeTree(path);
        }
    } cleanup{staging};

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads from `zip` directly, so those bytes must
    // outlive the archive.
    zip_source_t* source = zip_source_buffer_create(zip.constData(), static_cast<zip_uint64_t>(zip.size()), 0, &error);
    if (!source) unsafe();
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open_from_source(source, ZIP_RDONLY, &error),
                                                           zip_discard);
    zip_error_fini(&error);
    if (!archive) {
        // libzip takes over the source only when opening succeeds; after a failure it must be
        // freed here.
        zip_source_free(source);
        unsafe();
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // The whole archive is judged before anything is unpacked.
    std::int64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) unsafe();
        const QString name = QString::fromUtf8(stat.name);
        if (!isSafeName(name)) unsafe();
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), static_cast<zip_uint64_t>(i), 0, &system, &attributes) != 0) {
            unsafe();
        }
        // For entries made on Unix the upper 16 bits hold the file mode. A symbolic link, type
        // 0120000, is refused; a mode without type bits is let through.
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        if (system == ZIP_OPSYS_UNIX && (mode & S_IFMT) != 0 && !S_ISREG(mode) && !S_ISDIR(mode)) unsafe();
        const QString path = QDir::cleanPath(staging + u'/' + name);
        if (!path.startsWith(staging + u'/')) unsafe();
        total += static_cast<std::int64_t>(stat.size);
        if (total > unpackedLimit_) throw UpdateError(UpdateError::Code::tooLarge);
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        // Checked once per entry, so an entry already begun is written to its end. The exception
        // makes the cleanup remove the staging folder.
        if (stop.stop_requested()) throw quillstone::Cancelled();
        zip_stat_t stat;
        zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat);
        const QString name = QString::fromUtf8(stat.name);
        const QString path = QDir::cleanPath(staging + u'/' + name);
        // Parent folders are made one component at a time, never through a link.
        QString folder = staging;
        // For "lib/a/b.so" this makes lib and then lib/a, and leaves the last part to the code
        // below. An archive may list a file without its folders or ahead of them.
        const QStringList parts = QDir::cleanPath(name).split(u'/');
        for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
            folder += u'/' + parts[p];
            makeFolder(folder);
        }
        if (name.endsWith(u'/')) {
            makeFolder(path);
            continue;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive.get(), static_cast<zip_uint64_t>(i), 0, &system, &attributes);
        // Only the owner's execute bit counts: 0755 becomes 0700 and 0644 becomes 0600. Entries
        // from other systems start as not executable.
        const bool executable = system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0100);
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0), zip_fclose);
        if (!entry) unsafe();
        try {
            quillstone::UniqueFd out = quillstone::createExclusive(path);
            char buffer[65536];
            std::int64_t written = 0;
            for (;;) {
                const zip_int64_t read = zip_fread(entry.get(), buffer, sizeof buffer);
                if (read < 0) unsafe();
                if (read == 0) break;
                written += read;
                // Holds the entry to the size counted in the first pass, before the excess is
                // written.
                if (written > static_cast<std::int64_t>(stat.size)) unsafe();
                quillstone::writeAll(out.get(), buffer, static_cast<std::size_t>(read));
            }
            // File contents are flushed before the link is switched, so that "current" does not
            // name a version whose data could be lost in a crash.
            quillstone::syncFd(out.get());
            if (::fchmod(out.get(), executable ? 0700 : 0600) != 0) failed();
        } catch (const quillstone::FileError&) {
            unsafe();  // a second entry of the same name, or a folder in the way
        }
    }
    const QString program = staging + QStringLiteral("/glimmerpad");
    if (quillstone::entryKind(program) != quillstone::EntryKind::file) unsafe();
    // Makes the program runnable even if the archive recorded no Unix mode for it.
    if (::chmod(QFile::encodeName(program).constData(), 0700) != 0) failed();

    try {
        if (existing == quillstone::EntryKind::none) {
            quillstone::moveNoReplace(staging, target);
            // The staging name is gone after the move, so the cleanup has to follow the folder;
            // otherwise a failure to create the link would leave the new version behind.
            cleanup.path = target;
        } else {
            // The staging name now holds the leftover, removed with it.
            exchange(staging, target);
        }
        quillstone::syncDirectory(versions);
        const QString link = root_ + QStringLiteral("/current.") + quillstone::newIdentifier();
        // The link gets a temporary name first, because symlink() cannot replace an existing one,
        // while rename() swaps it in atomically. Its target is relative, such as versions/1.5, so
        // it still holds if the install root is moved.
        if (::symlink(QFile::encodeName(QStringLiteral("versions/") + version).constData(),
                      QFile::encodeName(link).constData()) != 0) {
            failed();
        }
        if (::rename(QFile::encodeName(link).constData(),
                     QFile::encodeName(root_ + QStringLiteral("/current")).constData()) != 0) {
            ::unlink(QFile::encodeName(link).constData());
            failed();
        }
        quillstone::syncDirectory(root_);
    } catch (const quillstone::Error&) {
        failed();
    }
    // What stays at the staging name is the replaced leftover, if any.
    cleanup.keep = existing == quillstone::EntryKind::none;
    // Names the version's own folder and not the "current" link, so the path keeps meaning this
    // version after a later update.
    return target + QStringLiteral("/glimmerpad");
}

}  // namespace glimmerpad
