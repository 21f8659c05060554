#include "backup/backup_error.h"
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

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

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
    QByteArray bytes(3 * (1 << 20) + 5, 'x');
    bytes[12345] = 'y';
    writeFile(dir.filePath("a"), bytes);

    const BackupManifest::File record = backupFileRecord(dir.filePath("a"), "assets/originals/a", {});
    EXPECT_EQ(record, (BackupManifest::File{"assets/originals/a", bytes.size(), Sha256::hex(bytes)}));
    const BackupManifest::File copied = copyBackupFile(dir.filePath("a"), dir.filePath("b"), "p", {});
    EXPECT_EQ(copied.sha256, record.sha256);
    EXPECT_EQ(backupFileRecord(dir.filePath("b"), "p", {}), copied);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath("b")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A copy never replaces an existing file.
    EXPECT_THROW(copyBackupFile(dir.filePath("a"), dir.filePath("b"), "p", {}), FileError);

    // Symbolic links, folders and FIFOs are refused (a FIFO without blocking).
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("a")).constData(), QFile::encodeName(dir.filePath("link")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));
    for (const char* name : {"link", "fifo", "folder"}) {
        EXPECT_EQ(backupErrorOf([&] { backupFileRecord(dir.filePath(name), "p", {}); }),
                  BackupError(BackupError::Code::unsafePath)) << name;
        EXPECT_EQ(backupErrorOf([&] { copyBackupFile(dir.filePath(name), dir.filePath("c"), "p", {}); }),
                  BackupError(BackupError::Code::unsafePath)) << name;
    }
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
        ASSERT_TRUE(big.resize(512LL * 1024 * 1024 + 1));
    }
    EXPECT_EQ(backupErrorOf([&] { backupFileRecord(dir.filePath("big"), "assets/pending/big", {}); }),
              BackupError::damagedFile("assets/pending/big"));

    // Cancellation between chunks.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(backupFileRecord(dir.filePath("a"), "p", stop.get_token()), Cancelled);
}

TEST(BackupFiles, StagingBesideTargetAndPublishingWithoutReplacing) {
    QTemporaryDir dir;
    for (const QString& bad : {QString(), QStringLiteral("/"), dir.filePath("."), dir.filePath("..")})
        EXPECT_EQ(backupErrorOf([&] { newBackupStaging(bad); }), BackupError(BackupError::Code::unsafePath));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("taken")));
    EXPECT_EQ(backupErrorOf([&] { newBackupStaging(dir.filePath("taken")); }),
              BackupError(BackupError::Code::targetExists));
    EXPECT_THROW(newBackupStaging(dir.filePath("missing/target")), FileError);

    const QString staging = newBackupStaging(dir.filePath("target"));
    EXPECT_TRUE(QFileInfo(staging).fileName().startsWith(".capture-backup-"));
    EXPECT_EQ(parentFolder(staging), dir.path());

    // A target that appeared just before the final move is not replaced.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("target")));
    EXPECT_EQ(backupErrorOf([&] { publishBackupStaging(staging, dir.filePath("target")); }),
              BackupError(BackupError::Code::targetExists));
    EXPECT_EQ(entryKind(staging), EntryKind::directory);
    publishBackupStaging(staging, dir.filePath("target2"));
    EXPECT_EQ(entryKind(dir.filePath("target2")), EntryKind::directory);
}
