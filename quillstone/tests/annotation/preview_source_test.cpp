/*
 * Checks the way from a stored item to the PNG shown for it: the ready asset and the saved or
 * blank scene are looked up, then the preview is served from the asset's thumbnails folder or
 * rendered from the original. The fixture builds a database and an asset folder in a temporary
 * directory and saves a real capture there. Tests then alter scenes, database rows or files on
 * disk and check the image, the error code and which cache files remain.
 */
#include "annotation/annotation_error.h"
#include "annotation/annotation_store.h"
#include "annotation/preview_cache.h"
#include "annotation/preview_source.h"
#include "scene_builders.h"

#include "db/database.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillstone;
using namespace quillstone::testing;

namespace {

QByteArray capturePng(int width, int height, QRgb color = qRgb(40, 120, 200)) { return solidPng(width, height, color); }

// Gives the code of a thrown E, or nullopt when fn returns normally. Exceptions of unrelated types
// pass through and fail the test.
template <class E, class F>
std::optional<typename E::Code> codeOf(F&& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.code();
    }
    return std::nullopt;
}

// A library on disk with one work holding one 1600 × 900 capture.
class PreviewSourceTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so storage goes before the store it was built on,
    // and both go before the directory is deleted.
    QTemporaryDir dir;
    std::unique_ptr<NotebookStore> store;
    std::unique_ptr<CaptureStorage> storage;
    QString workID;
    CaptureItem item;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<NotebookStore>(dir.filePath(QStringLiteral("notebook.sqlite")));
        storage = std::make_unique<CaptureStorage>(dir.filePath(QStringLiteral("assets")), *store);
        const QString projectID = store->createProject(QStringLiteral("프로젝트")).id;
        workID = store->createWork(projectID, QStringLiteral("작업")).id;
        item = addCapture();
    }

    // The ticket has to be taken first, since save needs it to file the image; the returned item
    // has an asset ID.
    CaptureItem addCapture() {
        const CaptureTicket ticket = CaptureJournal(*store).beginCapture(workID);
        return storage->save(capturePng(1600, 900), ticket);
    }

    QString cacheFolder() const { return storage->root() + QStringLiteral("/thumbnails/") + *item.assetID; }
    // A folder that does not exist lists as empty, so an empty result also covers the case where
    // no cache folder was made.
    QStringList cacheFiles() const { return QDir(cacheFolder()).entryList(QDir::Files); }

    void exec(const char* sql, const QString& arg) {
        store->database().write([&](db::Transaction& db) { db.execute(sql, arg); });
    }
};

}  // namespace

TEST_F(PreviewSourceTest, SourceIsTheReadyAssetAndTheSavedOrBlankScene) {
    PreviewSource source = previewSource(*store, item.id);
    EXPECT_EQ(source.asset.id, *item.assetID);
    // With nothing saved, the scene is blank and takes its size from the capture.
    EXPECT_EQ(source.scene, AnnotationScene(1600, 900));

    const AnnotationScene scene(1600, 900, std::nullopt, {boxMark(AnnotationTool::redact, {0, 0, 100, 100})});
    saveAnnotations(*store, item.id, item.revision, scene);
    source = previewSource(*store, item.id);
    EXPECT_EQ(source.scene, scene);
}

TEST_F(PreviewSourceTest, RefusesItemsWithoutAShowableImage) {
    const CaptureItem note = store->addItem(workID, SourceKind::note, QStringLiteral("글"), std::nullopt);
    EXPECT_EQ(codeOf<StoreError>([&] { previewSource(*store, note.id); }), StoreError::Code::missingImage);

    // A redaction flag without a saved privacy mark never shows the plain capture.
    exec("UPDATE items SET hasRedaction = 1 WHERE id = ?", item.id);
    EXPECT_EQ(codeOf<AnnotationError>([&] { previewPNG(*storage, item.id, 1200); }),
              AnnotationError::Code::invalidScene);
    // Put back so that the next refusal has a single cause; the status is restored below for the
    // same reason.
    exec("UPDATE items SET hasRedaction = 0 WHERE id = ?", item.id);

    exec("UPDATE image_assets SET status = 'pending' WHERE id = ?", *item.assetID);
    EXPECT_EQ(codeOf<StoreError>([&] { previewPNG(*storage, item.id, 1200); }), StoreError::Code::missingImage);
    exec("UPDATE image_assets SET status = 'ready' WHERE id = ?", *item.assetID);

    store->trashItem(item.id);
    // A trashed item is reported here as missingImage, whereas saving annotations to one is
    // refused as notFound.
    EXPECT_EQ(codeOf<StoreError>([&] { previewPNG(*storage, item.id, 1200); }), StoreError::Code::missingImage);
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(PreviewSourceTest, PreviewIsCachedPerSceneAndBoundHitsNeverReadTheOriginalAndEditsReplaceIt) {
    const QImage list = QImage::fromData(previewPNG(*storage, item.id, 1200));
    // 1600 × 900 at bound 1200 gives a height of 900 × 1200 / 1600 = 675.
    EXPECT_EQ(list.size(), QSize(1200, 675));
    const QImage pinned = QImage::fromData(previewPNG(*storage, item.id, 4096));
    EXPECT_EQ(pinned.size(), QSize(1600, 900));  // never enlarged
    EXPECT_EQ(cacheFiles().size(), 2);

    // A hit is served even when the original has gone.
    const QString original = storage->originalPath(*item.assetID);
    // Kept in memory because the file is removed and altered below and has to be restored for
    // later misses.
    const QByteArray originalBytes = [&] {
        QFile f(original);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_TRUE(QFile::remove(original));
    EXPECT_EQ(QImage::fromData(previewPNG(*storage, item.id, 1200)).size(), QSize(1200, 675));
    // Bound 1000 has not been requested before, so this is a miss and needs the original.
    EXPECT_EQ(codeOf<ImageStorageError>([&] { previewPNG(*storage, item.id, 1000); }),
              ImageStorageError::Code::missingFile);

    // A changed original is caught on a miss, and nothing is cached for it.
    QByteArray changed = originalBytes;
    // Flips a single bit near the end and keeps the length. Either the decoder or the hash check
    // may notice it first, so both codes are accepted below.
    changed[changed.size() - 20] = char(changed[changed.size() - 20] ^ 1);
    {
        QFile f(original);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(changed);
    }
    const auto failed = codeOf<ImageStorageError>([&] { previewPNG(*storage, item.id, 800); });
    EXPECT_TRUE(failed == ImageStorageError::Code::hashMismatch || failed == ImageStorageError::Code::invalidImage);
    EXPECT_EQ(cacheFiles().size(), 2);
    {
        QFile f(original);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(originalBytes);
    }

    // Saving a changed scene renders into a new file and drops the previews
    // of the earlier scene (which show what the redaction now hides); the
    // new scene's previews at other bounds are kept.
    const QStringList unredacted = cacheFiles();
    // Taken from the asset so that the test can work out the expected file names. Edits change the
    // scene but not the original, so the digest holds for all the keys below.
    const QString digest = previewSource(*store, item.id).asset.sha256;
    const AnnotationScene scene(1600, 900, std::nullopt, {boxMark(AnnotationTool::redact, {0, 0, 800, 900})});
    saveAnnotations(*store, item.id, store->item(item.id).revision, scene);
    const QImage annotated = QImage::fromData(previewPNG(*storage, item.id, 1200));
    // The mark covers x 0 to 799 of 1600, which is 0 to 599 at width 1200, so pixel 100 is black
    // and pixel 1100 keeps the capture's colour.
    EXPECT_EQ(annotated.pixel(100, 300), qRgb(0, 0, 0));
    EXPECT_EQ(annotated.pixel(1100, 300), qRgb(40, 120, 200));
    const QString redacted = PreviewCache::key(scene, *item.assetID, digest, 1200) + ".png";
    // Both earlier previews are gone, the one at 4096 too, although only bound 1200 was requested
    // since the edit.
    EXPECT_EQ(cacheFiles(), QStringList{redacted});
    previewPNG(*storage, item.id, 4096);
    // Asking for 1200 again must not drop the 4096 preview, since both belong to the current
    // scene.
    previewPNG(*storage, item.id, 1200);
    EXPECT_EQ(cacheFiles().size(), 2);
    for (const QString& name : unredacted) EXPECT_FALSE(cacheFiles().contains(name));

    // Edited again and again, an item keeps only the previews of its last edit.
    AnnotationScene edited = scene;
    for (int edit = 1; edit <= 15; ++edit) {
        // Marks pile up at x 20, 40 and so on to 300, so each scene differs from the last; an
        // equal one would be a no-op and leave the revision alone.
        edited.objects.push_back(boxMark(AnnotationTool::rectangle, {double(edit * 20), 10, 10, 10}));
        // The revision is read anew each time because the previous round's save has moved it on.
        saveAnnotations(*store, item.id, store->item(item.id).revision, edited);
        previewPNG(*storage, item.id, 1200);
    }
    previewPNG(*storage, item.id, 400);
    // The two files are bounds 1200 and 400 of the fifteenth edit; the 4096 preview made before
    // the loop has gone with its scene.
    EXPECT_EQ(cacheFiles().size(), 2);
    for (const int bound : {1200, 400})
        EXPECT_TRUE(cacheFiles().contains(PreviewCache::key(edited, *item.assetID, digest, bound) + ".png"));
}

TEST_F(PreviewSourceTest, CacheFolderMustBePlain) {
    // The ID becomes a folder name, so one that would climb out of the thumbnails folder is
    // refused.
    EXPECT_EQ(codeOf<ImageStorageError>([&] { previewCacheDirectory(storage->root(), QStringLiteral("../x")); }),
              ImageStorageError::Code::invalidID);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    // Works only because no preview has been requested yet in this test; an existing thumbnails
    // folder would make the link fail.
    ASSERT_TRUE(QFile::link(elsewhere, storage->root() + QStringLiteral("/thumbnails")));
    EXPECT_EQ(codeOf<ImageStorageError>([&] { previewPNG(*storage, item.id, 1200); }),
              ImageStorageError::Code::invalidID);
    // The refusal comes before any write, so nothing lands in the folder behind the link.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(PreviewSourceTest, MissRefusesAnOriginalThatIsNotTheStoredOne) {
    const QString original = storage->originalPath(*item.assetID);
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    // Removes the old entry before writing. Without that, the write after the link case would go
    // through the link into the copy and leave the link in place.
    auto put = [&](const QByteArray& bytes) {
        QFile::remove(original);
        QFile out(original);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    const QString copy = dir.filePath(QStringLiteral("copy.png"));
    struct Case {
        const char* name;
        std::function<void()> apply;
        ImageStorageError::Code code;
    };
    // The cases run in order on the same path, and each replaces or removes what the one before
    // left there. The image in another colour decodes and has the right size, so only its hash
    // gives it away.
    const std::vector<Case> cases = {
        {"missing", [&] { QFile::remove(original); }, ImageStorageError::Code::missingFile},
        {"another image of the same size", [&] { put(capturePng(1600, 900, qRgb(1, 2, 3))); }, ImageStorageError::Code::hashMismatch},
        {"not an image", [&] { put("not an image"); }, ImageStorageError::Code::invalidImage},
        {"a link to an identical copy",
         [&] {
             QFile::remove(copy);
             QFile out(copy);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             // The copy has the same bytes as the original, so its content would match the stored
             // hash; it is refused for being a link, with the same code.
             out.write(stored);
             out.close();
             QFile::remove(original);
             ASSERT_TRUE(QFile::link(copy, original));
         },
         ImageStorageError::Code::hashMismatch},
    };
    // Raised before each request, so the four cases use 101 to 104 and the final one 105.
    int bound = 100;
    for (const Case& c : cases) {
        c.apply();
        // A new bound each time, so every request misses the cache.
        EXPECT_EQ(codeOf<ImageStorageError>([&] { previewPNG(*storage, item.id, ++bound); }), c.code) << c.name;
    }
    EXPECT_TRUE(cacheFiles().isEmpty());
    put(stored);
    // With the stored bytes back, a miss works again. The width is the longer side, so it equals
    // the bound, 105.
    EXPECT_EQ(QImage::fromData(previewPNG(*storage, item.id, ++bound)).width(), bound);
}
