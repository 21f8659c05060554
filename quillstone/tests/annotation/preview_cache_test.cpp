/*
 * Checks how rendered previews are named, stored, served and replaced in a cache folder on disk.
 * The fixture holds a 300 × 100 image in memory and hands it over through a callback that counts
 * its calls, so a miss, which reads the original, can be told from a hit, which does not. Tests
 * change the scene, the original or the cached file, ask again, and compare the bytes, the count
 * and the folder's contents.
 */
#include "annotation/annotation_error.h"
#include "storage/image_storage_error.h"
#include "annotation/preview_cache.h"
#include "scene_builders.h"
#include "util/sha256.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

using namespace quillstone;
using namespace quillstone::testing;

namespace {

const QString kAssetID = QStringLiteral("6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B");
// Has the length of a SHA-256 in hex. The image's bytes do not hash to it and requests still
// succeed, so in these tests it only takes part in the key.
const QString kAssetSha = QString(64, u'a');

QByteArray pngOf(int width, int height, QRgb color = qRgb(30, 160, 90)) { return solidPng(width, height, color); }

// Uses lstat, so a link would report its own time and not its target's. Returns whole seconds, or
// -1 when the path cannot be examined.
std::int64_t modificationSeconds(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return st.st_mtim.tv_sec;
}

// Sets both access and modification time to now minus the given seconds. A failed ASSERT returns
// from this helper only; the calling test goes on.
void ageFile(const QString& path, long seconds) {
    struct timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

class PreviewCacheTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString folder;
    QByteArray original = pngOf(300, 100);
    AnnotationScene scene{300, 100};
    int originalReads = 0;

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath(QStringLiteral("thumbnails/") + kAssetID);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Covers the left half, x 0 to 149, so a preview should be black on the left and keep the
        // image's colour on the right.
        scene.objects.push_back(boxMark(AnnotationTool::redact, {0, 0, 150, 100}));
    }

    // The callback reads the member when it is called, so a test can swap or clear the original
    // between two requests.
    QByteArray request(int maxDimension) {
        return PreviewCache::preview(folder, scene, kAssetID, kAssetSha, maxDimension, [this] {
            ++originalReads;
            return original;
        });
    }

    // Uses the scene as it stands at the call, so a path taken before the scene changes names the
    // earlier preview.
    QString pathFor(int maxDimension) const {
        return folder + u'/' + PreviewCache::key(scene, kAssetID, kAssetSha, maxDimension) + QStringLiteral(".png");
    }
};

}  // namespace

TEST_F(PreviewCacheTest, KeyDigestsTheCanonicalSceneThenTheAssetAndBound) {
    const QString key = PreviewCache::key(scene, kAssetID, kAssetSha, 1200);
    // Spells the key out: the scene's JSON, then ID, hash and bound joined by colons. Another
    // order or separator would rename every entry, and previews already stored would no longer be
    // found.
    EXPECT_EQ(key, Sha256::hex(scene.toJson() + (kAssetID + ":" + kAssetSha + ":1200").toUtf8()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch());

    AnnotationScene moved = scene;
    moved.objects[0].rect->x = 1;
    // Each key differs from the first in one input only. The lower-case ID shows that the spelling
    // counts, so callers must pass an ID in one form.
    for (const QString& other : {PreviewCache::key(moved, kAssetID, kAssetSha, 1200),
                                 PreviewCache::key(scene, kAssetID.toLower(), kAssetSha, 1200),
                                 PreviewCache::key(scene, kAssetID, QString(64, u'b'), 1200),
                                 PreviewCache::key(scene, kAssetID, kAssetSha, 4096)})
        EXPECT_NE(other, key);
}

TEST_F(PreviewCacheTest, BoundIsCheckedBeforeAnythingIsRead) {
    // 63 and 4097 lie just outside the accepted range; 64 and 4096, its two ends, are requested
    // below.
    for (int bad : {63, 4097, 0, -1}) {
        try {
            request(bad);
            ADD_FAILURE() << bad;
        } catch (const AnnotationError& e) {
            EXPECT_EQ(e.code(), AnnotationError::Code::invalidScene);
        }
    }
    EXPECT_EQ(originalReads, 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 0);
    EXPECT_NO_THROW(request(64));
    EXPECT_NO_THROW(request(4096));
}

TEST_F(PreviewCacheTest, MissRendersAndStoresThenHitServesWithoutTheOriginal) {
    const QByteArray first = request(64);
    EXPECT_EQ(originalReads, 1);
    const QString path = pathFor(64);
    ASSERT_EQ(QFileInfo(path).size(), first.size());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner may read or write the file. The mask 07777 also takes in the set-ID and
    // sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const QImage preview = QImage::fromData(first);
    // 300 × 100 at bound 64 gives a height of 100 × 64 / 300 = 21.3, stored as 21.
    EXPECT_EQ(preview.size(), QSize(64, 21));  // the longer side at the bound, aspect kept
    EXPECT_EQ(preview.pixel(5, 10), qRgb(0, 0, 0));       // the redacted half
    EXPECT_EQ(preview.pixel(60, 10), qRgb(30, 160, 90));  // the untouched half

    // A hit: same bytes, the original untouched, the file's time moved to now.
    ageFile(path, 10 * 86400);
    // Aged by ten days but checked for a gain of more than one, so a slow run or coarse file times
    // cannot affect the result.
    const std::int64_t aged = modificationSeconds(path);
    original.clear();  // would fail if it were read
    EXPECT_EQ(request(64), first);
    EXPECT_EQ(originalReads, 1);
    EXPECT_GT(modificationSeconds(path), aged + 86400);

    // Another bound is a miss, and another file beside the first.
    EXPECT_THROW(request(1200), ImageStorageError);
    // The failed request left no file, so once the original is back the folder ends up with
    // exactly two.
    original = pngOf(300, 100);
    request(1200);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST_F(PreviewCacheTest, SmallCapturesKeepTheirSizeAndCropsAreApplied) {
    // The crop runs from x 100 to 200.5 and yields 101 columns, 100 to 200. Column 0 lies in the
    // redacted half, which ends at 150, and column 100 lies outside it.
    scene.crop = AnnotationRect{100, 0, 100.5, 50};
    const QImage preview = QImage::fromData(request(4096));
    EXPECT_EQ(preview.size(), QSize(101, 50));
    EXPECT_EQ(preview.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(preview.pixel(100, 0), qRgb(30, 160, 90));
}

TEST_F(PreviewCacheTest, DamagedOrForeignCacheEntriesAreRenderedAgain) {
    const QByteArray good = request(256);
    const QString path = pathFor(256);
    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Damage> damages = {
        {"empty file", [&] { QFile f(path); f.open(QIODevice::WriteOnly | QIODevice::Truncate); }},
        {"truncated",
         [&] {
             QFile f(path);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             // A PNG's closing chunk takes 12 bytes, so dropping 20 also cuts into what comes
             // before it.
             f.write(good.left(good.size() - 20));
         }},
        {"one byte changed",
         [&] {
             QByteArray bad = good;
             // Flips one bit and keeps the length, so a check of the file's size alone would not
             // notice.
             bad[bad.size() / 2] = char(bad[bad.size() / 2] ^ 0x40);
             QFile f(path);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(bad);
         }},
        {"not a PNG",
         [&] {
             QFile f(path);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write("GIF89a");
         }},
        {"symbolic link to a good preview",
         [&] {
             // The target holds the right bytes, so the entry can be rejected only for being a
             // link.
             const QString elsewhere = root.filePath(QStringLiteral("elsewhere.png"));
             QFile::remove(elsewhere);
             QFile f(elsewhere);
             f.open(QIODevice::WriteOnly);
             f.write(good);
             f.close();
             QFile::remove(path);
             ASSERT_TRUE(QFile::link(elsewhere, path));
         }},
        {"folder", [&] { QFile::remove(path); ASSERT_TRUE(QDir().mkdir(path)); }},
    };
    // The cases share one path and run in order: each successful request puts a good file back for
    // the next, and the folder case removes its folder itself.
    for (const Damage& damage : damages) {
        damage.apply();
        const int before = originalReads;
        // isDir follows links, so links are excluded to leave only a real folder in this branch.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
            // A folder cannot be replaced by a file: the render happens, the write fails.
            EXPECT_THROW(request(256), Error) << damage.name;
            EXPECT_EQ(originalReads, before + 1) << damage.name;
            QDir(path).removeRecursively();
            continue;
        }
        EXPECT_EQ(request(256), good) << damage.name;
        EXPECT_EQ(originalReads, before + 1) << damage.name;
        // The link itself must be replaced by a plain file, not written through to its target.
        EXPECT_EQ(QFileInfo(path).isSymLink(), false) << damage.name;
        EXPECT_EQ(QFileInfo(path).size(), good.size()) << damage.name;
    }
}

TEST_F(PreviewCacheTest, FailedRenderWritesNothing) {
    original = pngOf(300, 101);  // not the scene's size
    EXPECT_THROW(request(1200), ImageStorageError);
    // Hidden entries are listed too, so a leftover temporary file with a dot name would be
    // counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
}
