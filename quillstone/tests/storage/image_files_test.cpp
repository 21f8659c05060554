/*
 * Tests the file layer without a database, calling the static functions of CaptureStorage and the
 * imagefiles helpers on a temporary folder. The tests make a record of a PNG with inspect, place
 * or write the bytes, then change the disk underneath and check which error comes back. Most of
 * them also list the folder afterwards, so a leftover temporary file counts as a failure. The
 * error codes matter as much as the refusal, because they tell a missing file from a different or
 * undecodable one.
 */
#include "fixtures.h"

#include "storage/capture_storage.h"
#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "util/fs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillstone;

namespace {

const QString kId = QStringLiteral("0B7C8B8E-3F2A-4C1D-9E6F-5A4B3C2D1E0F");

// Runs fn and returns the code it threw. Other exception types pass through to the test framework.
// If nothing is thrown the failure is recorded here, and the returned code merely satisfies the
// signature.
template <class F>
ImageStorageError::Code storageErrorOf(F&& fn) {
    try {
        fn();
    } catch (const ImageStorageError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no ImageStorageError";
    return ImageStorageError::Code::invalidImage;
}

// Scoped change of the process-wide file mode mask, restored on leaving the test.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

// An identifier becomes part of a path, so the rule must shut out separators, parent folders and
// other spellings of a UUID, such as one without hyphens or in braces. Lower case is accepted and
// kept as written.
TEST(ImageFiles, IdentifierRule) {
    for (const char* bad : {"", "..", "a/b", "0B7C8B8E-3F2A-4C1D-9E6F-5A4B3C2D1E0F/", "../0B7C8B8E-3F2A-4C1D-9E6F-5A4B3C2D",
                            "0B7C8B8E3F2A4C1D9E6F5A4B3C2D1E0F", "{0B7C8B8E-3F2A-4C1D-9E6F-5A4B3C2D1E0F}"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(storageErrorOf([&] { imagefiles::pathFor(QStringLiteral("/f"), QString::fromLatin1(bad), "png"); }),
                  ImageStorageError::Code::invalidID);
    }
    EXPECT_EQ(imagefiles::pathFor(QStringLiteral("/f"), kId.toLower(), "png"), QStringLiteral("/f/") + kId.toLower() + ".png");
}

// Placing the same bytes twice is harmless and leaves a single file with mode 0600, although mask
// 022 would allow group and others to read.
TEST(ImageFiles, StagingIsRepeatableAndNeverReplacesOtherBytes) {
    Umask umask(022);
    fixtures::TempDir dir;
    const QByteArray first = fixtures::gradientPng(20, 10, 1);
    const QByteArray second = fixtures::gradientPng(20, 10, 2);
    const ImageAsset asset = CaptureStorage::inspect(first, kId);

    CaptureStorage::placeStaged(dir.path(), asset, first);
    CaptureStorage::placeStaged(dir.path(), asset, first);
    EXPECT_EQ(fixtures::entries(dir.path()), QStringList{kId + ".png"});
    EXPECT_EQ(fixtures::modeOf(dir.file(kId + ".png")), 0600);

    EXPECT_EQ(storageErrorOf([&] {
                  // The second record is consistent with its own bytes, so the refusal comes from
                  // the file already placed under this ID.
                  CaptureStorage::placeStaged(dir.path(), CaptureStorage::inspect(second, kId), second);
              }),
              ImageStorageError::Code::hashMismatch);
    EXPECT_EQ(fixtures::readAll(dir.file(kId + ".png")), first);
    EXPECT_EQ(fixtures::entries(dir.path()), QStringList{kId + ".png"});
}

TEST(ImageFiles, FailedWriteLeavesNoTemporaryFile) {
    fixtures::TempDir dir;
    const QByteArray png = fixtures::gradientPng(4, 4);
    // A symbolic link where the staged file belongs is never followed or replaced.
    ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(dir.file(kId + ".png")).constData()), 0);
    EXPECT_THROW(CaptureStorage::placeStaged(dir.path(), CaptureStorage::inspect(png, kId), png), FileError);
    // The link is still the only entry: the attempt neither replaced it nor left its temporary
    // file next to it.
    EXPECT_EQ(fixtures::entries(dir.path()), QStringList{kId + ".png"});

    // A move refused by an existing target removes the temporary file.
    const QString target = dir.file(QStringLiteral("taken"));
    fixtures::writeFile(target, "x");
    EXPECT_THROW(imagefiles::writeNew(dir.path(), target, png), FileError);
    EXPECT_EQ(fixtures::entries(dir.path()), (QStringList{kId + ".png", QStringLiteral("taken")}));
    EXPECT_EQ(fixtures::readAll(target), QByteArray("x"));
}

// Puts different things at one path in turn and checks the code that verify gives for each.
TEST(ImageFiles, VerifyTellsMissingDifferentAndUndecodableApart) {
    fixtures::TempDir dir;
    const QByteArray png = fixtures::gradientPng(30, 30, 1);
    const ImageAsset asset = CaptureStorage::inspect(png, kId);
    const QString path = dir.file(kId + ".png");

    EXPECT_EQ(storageErrorOf([&] { CaptureStorage::verify(path, asset); }), ImageStorageError::Code::missingFile);
    fixtures::writeFile(path, png);
    EXPECT_NO_THROW(CaptureStorage::verify(path, asset));

    // Another valid PNG of the very same size.
    QByteArray other = fixtures::gradientPng(30, 30, 2);
    // Equal lengths make sure that a comparison of file sizes cannot tell the two apart, so the
    // digest has to.
    ASSERT_EQ(other.size(), png.size());
    fixtures::writeFile(path, other);
    EXPECT_EQ(storageErrorOf([&] { CaptureStorage::verify(path, asset); }), ImageStorageError::Code::hashMismatch);

    // The length is right again and the digest is wrong, yet the code is invalidImage: bytes that
    // do not decode are reported as such and not as a mismatch.
    fixtures::writeFile(path, QByteArray(png.size(), 'x'));
    EXPECT_EQ(storageErrorOf([&] { CaptureStorage::verify(path, asset); }), ImageStorageError::Code::invalidImage);

    // A record whose pixel size disagrees with the file is not accepted on digest alone.
    fixtures::writeFile(path, png);
    ImageAsset wrongSize = asset;
    // The file is 30 pixels wide and its digest matches, so only the comparison of dimensions can
    // refuse this record.
    wrongSize.width = 31;
    EXPECT_EQ(storageErrorOf([&] { CaptureStorage::verify(path, wrongSize); }), ImageStorageError::Code::hashMismatch);

    // A symbolic link to the right bytes is not the stored file.
    const QString copy = dir.file(QStringLiteral("copy.png"));
    fixtures::writeFile(copy, png);
    QFile::remove(path);
    ASSERT_EQ(::symlink(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(storageErrorOf([&] { CaptureStorage::verify(path, asset); }), ImageStorageError::Code::hashMismatch);
}

// Each unsafe byte, not each character, becomes one underscore, so the length grows only by the
// 37-byte prefix. The two Hangul syllables at the start take 6 bytes and give six underscores; the
// space, bracket, 9 bytes of Hangul and closing bracket after the 1 give twelve.
TEST(ImageFiles, QuarantineNamesUseOnlySafeCharacters) {
    const QByteArray name = QByteArray("사진 1 (복사본).png") + QByteArray("\xff\xfe", 2);
    const QByteArray safe = imagefiles::quarantineName(name);
    EXPECT_EQ(safe.size(), 37 + name.size());
    for (char c : safe) EXPECT_TRUE(QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-").contains(c)) << c;
    EXPECT_TRUE(safe.endsWith("______" "_1" + QByteArray(12, '_') + ".png__"));
    // 37 + 255 would be 292 bytes, so the result is cut to 255, the longest file name common Linux
    // file systems accept.
    EXPECT_EQ(imagefiles::quarantineName(QByteArray(255, 'a')).size(), 255);
    // Only the last extension is removed, and a name without a dot is returned whole.
    EXPECT_EQ(imagefiles::stemOf("A.png.tmp"), QByteArray("A.png"));
    EXPECT_EQ(imagefiles::stemOf("write-X"), QByteArray("write-X"));
}
