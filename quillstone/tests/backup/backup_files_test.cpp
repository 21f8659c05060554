/*
 * Runs the file-level steps of a backup on real files: recording size and digest, copying, staging
 * and publishing, and opening files beneath a folder that is already open. Refusals are mostly
 * compared as whole BackupError values, while file system failures are expected as FileError, in
 * places with its errno. Each test makes its own temporary folder, so no state passes between
 * tests.
 */
#include "util/backup_error.h"
#include "backup/backup_files.h"
#include "util/fs.h"
#include "util/sha256.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillstone;

namespace {

// ASSERT_TRUE leaves just this helper, not the test that called it. The QFile destructor closes
// the file, so the bytes are written out before the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// An exception of another type passes through and fails the test, so it cannot be taken for a call
// that succeeded.
std::optional<BackupError> backupErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const BackupError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

TEST(BackupFiles, RecordsAndCopiesRegularFilesOnly) {
    QTemporaryDir dir;
    // Three mebibytes and five bytes, 3,145,733 in all, so a reader that works in chunks of a
    // power of two ends on a short one. The single 'y' keeps the content from being uniform.
    QByteArray bytes(3 * (1 << 20) + 5, 'x');
    bytes[12345] = 'y';
    writeFile(dir.filePath("a"), bytes);

    const BackupManifest::File record = backupFileRecord(dir.filePath("a"), "assets/originals/a", {});
    EXPECT_EQ(record, (BackupManifest::File{"assets/originals/a", bytes.size(), Sha256::hex(bytes)}));
    const BackupManifest::File copied = copyBackupFile(dir.filePath("a"), dir.filePath("b"), "p", {});
    EXPECT_EQ(copied.sha256, record.sha256);
    // Both records carry the path "p", so this equality covers size and digest too, read back from
    // the copy on disk.
    EXPECT_EQ(backupFileRecord(dir.filePath("b"), "p", {}), copied);
    struct stat st {};
    // lstat describes the entry itself and would not follow a link. The mask 0777 drops the file
    // type bits, which leaves read and write for the owner alone.
    ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath("b")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A copy never replaces an existing file.
    EXPECT_THROW(copyBackupFile(dir.filePath("a"), dir.filePath("b"), "p", {}), FileError);

    // Symbolic links, folders and FIFOs are refused (a FIFO without blocking).
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("a")).constData(), QFile::encodeName(dir.filePath("link")).constData()), 0);
    // An ordinary open of a FIFO for reading waits for a writer. Nothing writes to this one, so a
    // blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));
    for (const char* name : {"link", "fifo", "folder"}) {
        EXPECT_EQ(backupErrorOf([&] { backupFileRecord(dir.filePath(name), "p", {}); }),
                  BackupError(BackupError::Code::unsafePath)) << name;
        EXPECT_EQ(backupErrorOf([&] { copyBackupFile(dir.filePath(name), dir.filePath("c"), "p", {}); }),
                  BackupError(BackupError::Code::unsafePath)) << name;
    }
    // The three refused copies shared this target, so a file left behind by one of them would show
    // up here.
    EXPECT_EQ(entryKind(dir.filePath("c")), EntryKind::none);
    try {
        backupFileRecord(dir.filePath("missing"), "p", {});
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }

    // Over 512 MiB (a sparse file) is a damaged file.
    {
        QFile big(dir.filePath("big"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // One byte past the limit: 536,870,912 + 1. resize sets the length without writing the
        // data, and the block closes the file before it is examined.
        ASSERT_TRUE(big.resize(512LL * 1024 * 1024 + 1));
    }
    EXPECT_EQ(backupErrorOf([&] { backupFileRecord(dir.filePath("big"), "assets/pending/big", {}); }),
              BackupError::damagedFile("assets/pending/big"));

    // Cancellation between chunks.
    std::stop_source stop;
    // The stop is requested before the call, so the result does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(backupFileRecord(dir.filePath("a"), "p", stop.get_token()), Cancelled);
}

TEST(BackupFiles, StagingBesideTargetAndPublishingWithoutReplacing) {
    QTemporaryDir dir;
    // None of these ends in a name of its own that a new folder could take: empty, the root, "."
    // and "..".
    for (const QString& bad : {QString(), QStringLiteral("/"), dir.filePath("."), dir.filePath("..")})
        EXPECT_EQ(backupErrorOf([&] { newBackupStaging(bad); }), BackupError(BackupError::Code::unsafePath));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("taken")));
    EXPECT_EQ(backupErrorOf([&] { newBackupStaging(dir.filePath("taken")); }),
              BackupError(BackupError::Code::targetExists));
    // The staging folder goes into the target's parent, so a missing parent surfaces as a file
    // system error and not as a refused target.
    EXPECT_THROW(newBackupStaging(dir.filePath("missing/target")), FileError);

    const QString staging = newBackupStaging(dir.filePath("target"));
    EXPECT_TRUE(QFileInfo(staging).fileName().startsWith(".capture-backup-"));
    // Sharing the target's parent matters for the final move, because a rename cannot cross file
    // systems.
    EXPECT_EQ(parentFolder(staging), dir.path());

    // A target that appeared just before the final move is not replaced.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("target")));
    EXPECT_EQ(backupErrorOf([&] { publishBackupStaging(staging, dir.filePath("target")); }),
              BackupError(BackupError::Code::targetExists));
    // A refused publish keeps the staging folder, which is why the same one can go out under
    // another name below.
    EXPECT_EQ(entryKind(staging), EntryKind::directory);
    publishBackupStaging(staging, dir.filePath("target2"));
    EXPECT_EQ(entryKind(dir.filePath("target2")), EntryKind::directory);
}

TEST(BackupFiles, FilesAreOpenedBeneathTheOpenBackupFolderOnly) {
    QTemporaryDir dir;
    const auto link = [](const QString& to, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
    };
    ASSERT_TRUE(QDir().mkpath(dir.filePath("backup/assets/originals/folder")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere/assets/originals")));
    writeFile(dir.filePath("backup/assets/originals/x"), "real");
    writeFile(dir.filePath("elsewhere/assets/originals/x"), "other");
    writeFile(dir.filePath("backup/assets/file"), "not a folder");
    link(dir.filePath("backup/assets/originals"), dir.filePath("backup/assets/linked"));
    link(dir.filePath("backup/assets/originals/x"), dir.filePath("backup/assets/originals/link"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("backup/assets/originals/fifo")).constData(), 0600), 0);

    // The descriptor refers to the folder itself and not to its path, so renaming the folder and
    // putting a link in its place does not change what is read through it.
    const UniqueFd folder = openBackupFolder(dir.filePath("backup"));
    // The backup folder swapped for a link to another one after it was opened.
    ASSERT_TRUE(QDir(dir.path()).rename("backup", "moved"));
    link(dir.filePath("elsewhere"), dir.filePath("backup"));
    {
        const BackupManifest::File copied =
            copyOpenedBackupFile(openBackupFileBeneath(folder.get(), "assets/originals/x"), dir.filePath("copy"),
                                 "assets/originals/x", {});
        // "real" has four bytes and "other" has five, so the count already tells which tree was
        // read.
        EXPECT_EQ(copied.byteCount, 4);
        QFile file(dir.filePath("copy"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "real");
    }
    EXPECT_EQ(backupErrorOf([&] { openBackupFolder(dir.filePath("backup")); }),
              BackupError(BackupError::Code::unsafePath));

    // Each path breaks a different rule: a link or a plain file in the middle, then a link, a FIFO
    // and a folder at the end, a ".." that would still lead to the real x, and an empty path.
    for (const char* path : {"assets/linked/x", "assets/file/x", "assets/originals/link", "assets/originals/fifo",
                             "assets/originals/folder", "assets/../assets/originals/x", ""}) {
        EXPECT_EQ(backupErrorOf([&] { openBackupFileBeneath(folder.get(), path); }),
                  BackupError(BackupError::Code::unsafePath))
            << path;
    }
    try {
        openBackupFileBeneath(folder.get(), "assets/missing/x");
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}
