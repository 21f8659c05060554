/*
 * Checks the export of a recovery image to a chosen path and the later verification of that copy.
 * An export writes the given bytes unchanged, and only to an absolute path where nothing exists
 * yet. Verification compares bytes, not pictures, and refuses a symbolic link. The folder is
 * listed after exports to show that no other file stays behind.
 */
#include "fixtures.h"

#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "storage/png_codec.h"
#include "util/document_error.h"
#include "util/fs.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillstone;

// The person saves the copy where they choose: it gets the mode other
// programs' saved files get.
TEST(RecoveryImageExport, WritesOneVerifiedFileWithTheModeOfASavedFile) {
    // The umask belongs to the whole process, so the old one is put back before the checks. A
    // newly saved file usually asks for 0666, and 0666 without the bits of 027 is 0640.
    const mode_t old = ::umask(027);
    fixtures::TempDir dir;
    const QByteArray png = fixtures::gradientPng(25, 15);
    const QString target = dir.file(QStringLiteral("복구 사본.png"));
    CaptureStorage::exportRecoveryImage(png, target);
    ::umask(old);
    EXPECT_EQ(fixtures::readAll(target), png);
    EXPECT_EQ(fixtures::modeOf(target), 0640);
    EXPECT_EQ(fixtures::entries(dir.path()), QStringList{QStringLiteral("복구 사본.png")});
    EXPECT_NO_THROW(CaptureStorage::verifyRecoveryImage(png, target));
}

TEST(RecoveryImageExport, RefusesBadInputAndExistingTargetsLeavingNothingBehind) {
    fixtures::TempDir dir;
    const QByteArray png = fixtures::gradientPng(8, 8);
    const QString existing = dir.file(QStringLiteral("existing.png"));
    fixtures::writeFile(existing, "keep me");
    const QString dangling = dir.file(QStringLiteral("dangling.png"));
    // The link leads nowhere, so an existence test that follows links would call the name free.
    // The export has to see the link itself and report targetExists.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dangling).constData()), 0);

    // Folds the kind of error and its code into one number: document errors as they are, image
    // errors from 100 up, file errors as 200 and no error as -1. One comparison thus checks the
    // type as well.
    auto documentError = [&](const QByteArray& bytes, const QString& target) {
        try {
            CaptureStorage::exportRecoveryImage(bytes, target);
        } catch (const DocumentError& error) {
            return static_cast<int>(error.code());
        } catch (const ImageStorageError& error) {
            return 100 + static_cast<int>(error.code());
        } catch (const FileError&) {
            return 200;
        }
        return -1;
    };
    EXPECT_EQ(documentError(png, existing), static_cast<int>(DocumentError::Code::targetExists));
    EXPECT_EQ(documentError(png, dangling), static_cast<int>(DocumentError::Code::targetExists));
    EXPECT_EQ(documentError(png, QStringLiteral("relative.png")), static_cast<int>(DocumentError::Code::invalidTarget));
    // A path that ends in a slash names a folder and leaves no file name to write to.
    EXPECT_EQ(documentError(png, dir.path() + QStringLiteral("/")), static_cast<int>(DocumentError::Code::invalidTarget));
    EXPECT_EQ(documentError("not a png", dir.file(QStringLiteral("new.png"))),
              100 + static_cast<int>(ImageStorageError::Code::invalidImage));
    // The path is absolute and unused, so it passes as a target; the missing parent folder shows
    // up as a file error.
    EXPECT_EQ(documentError(png, dir.file(QStringLiteral("missing/new.png"))), 200);
    EXPECT_EQ(fixtures::readAll(existing), QByteArray("keep me"));
    EXPECT_EQ(fixtures::entries(dir.path()), (QStringList{QStringLiteral("dangling.png"), QStringLiteral("existing.png")}));
}

TEST(RecoveryImageExport, VerificationRefusesLinksAndOtherBytesOfTheSamePicture) {
    fixtures::TempDir dir;
    const QByteArray png = fixtures::gradientPng(16, 16);
    const QString copy = dir.file(QStringLiteral("copy.png"));
    CaptureStorage::exportRecoveryImage(png, copy);

    const QString link = dir.file(QStringLiteral("link.png"));
    ASSERT_EQ(::symlink(QFile::encodeName(copy).constData(), QFile::encodeName(link).constData()), 0);
    // The link leads to a good copy with the right bytes, so it is refused for being a link.
    EXPECT_THROW(CaptureStorage::verifyRecoveryImage(png, link), ImageStorageError);

    // The same picture encoded with other settings holds other bytes.
    const QByteArray reencoded = *pngcodec::encode(*pngcodec::decode(png), 0);
    // Without a difference in the bytes the refusal below would prove nothing.
    ASSERT_NE(reencoded, png);
    const QString other = dir.file(QStringLiteral("other.png"));
    fixtures::writeFile(other, reencoded);
    EXPECT_THROW(CaptureStorage::verifyRecoveryImage(png, other), ImageStorageError);
    // A file that cannot be read is a FileError, which callers can tell from a copy whose content
    // is wrong.
    EXPECT_THROW(CaptureStorage::verifyRecoveryImage(png, dir.file(QStringLiteral("gone.png"))), FileError);
}
