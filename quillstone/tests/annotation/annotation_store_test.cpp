/*
 * Checks how saving an annotation scene changes a stored item: its revision, finalised and
 * reviewed marks, redaction flag and unsent jobs, and which saves are refused. The fixture gives
 * each test one work and one capture whose image row is set to 1000 × 800, the size that valid
 * scenes here are built for. Tests reach special states through direct SQL, save, then read the
 * item, the annotation row and the job states back. A changing save moves the revision on, so a
 * later save has to pass the new number.
 */
#include "annotation/annotation_error.h"
#include "annotation/annotation_store.h"
#include "scene_builders.h"

#include "../store/store_test_support.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace quillstone::testing;
using storetest::exec;

namespace {

class AnnotationStoreTest : public storetest::StoreFixture {
protected:
    Work work;
    CaptureItem item;

    void SetUp() override {
        work = library().work;
        item = capture(work.id);
        // A save refuses a scene whose size differs from the image row, so the row is given the
        // scenes' 1000 × 800 first. A scene of 1000 × 801 is refused with imageMismatch further
        // down.
        setAssetSize(item, 1000, 800);
    }

    // Changes the database row only, not an image file. It dereferences assetID, so an item
    // without an image must not be passed.
    void setAssetSize(const CaptureItem& of, int width, int height) {
        exec(store, "UPDATE image_assets SET width = ?, height = ? WHERE id = ?", width, height, *of.assetID);
    }

    std::int64_t annotationRows() { return storetest::scalar(store, "SELECT COUNT(*) FROM annotations"); }

    static AnnotationScene withMark(AnnotationTool tool, AnnotationRect rect = {10, 10, 100, 50}) {
        return AnnotationScene(1000, 800, std::nullopt, {boxMark(tool, rect)});
    }

    // Turns a thrown E into its code so that a refusal can be compared as a value; nullopt means
    // fn returned normally. An exception of an unrelated type is not caught and fails the test, so
    // a wrong kind of error cannot pass for success.
    template <class E, class F>
    static std::optional<typename E::Code> codeOf(F&& fn) {
        try {
            fn();
        } catch (const E& e) {
            return e.code();
        }
        return std::nullopt;
    }
};

}  // namespace

TEST_F(AnnotationStoreTest, ChangingSaveBumpsTheRevisionAndPausesUnsentJobs) {
    // Both marks are set by SQL so that their clearing can be seen. The update leaves the revision
    // alone, so item.revision can still be used for the save.
    exec(store, "UPDATE items SET isFinalized = 1, reviewedRevision = 1 WHERE id = ?", item.id);
    const QString ready = manualJob(item.id, TransferState::ready);
    const QString preparing = manualJob(item.id, TransferState::preparing);
    const QString sending = manualJob(item.id, TransferState::sending);
    const QString completed = manualJob(item.id, TransferState::completed);

    const AnnotationScene scene = withMark(AnnotationTool::rectangle);
    const CaptureItem saved = saveAnnotations(store, item.id, item.revision, scene);
    EXPECT_EQ(saved.revision, item.revision + 1);
    EXPECT_FALSE(saved.isFinalized);
    EXPECT_FALSE(saved.reviewedRevision);
    EXPECT_FALSE(saved.hasRedaction);
    EXPECT_EQ(saved.note, item.note);
    // The returned item equals a fresh read, so a caller can take the revision for its next save
    // from it.
    EXPECT_EQ(store.item(item.id), saved);

    const std::optional<AnnotationDocument> row = annotations(store, item.id);
    ASSERT_TRUE(row);
    // The row carries the revision the item has after the save, not the one passed in.
    EXPECT_EQ(row->revision, saved.revision);
    EXPECT_EQ(row->scene(), scene);

    EXPECT_EQ(stateOf(ready), TransferState::pausedForEdit);
    EXPECT_EQ(stateOf(preparing), TransferState::pausedForEdit);
    // Jobs already sending or completed keep their state; an edit holds back only those that have
    // not started to send.
    EXPECT_EQ(stateOf(sending), TransferState::sending);
    EXPECT_EQ(stateOf(completed), TransferState::completed);
}

TEST_F(AnnotationStoreTest, SaveStateTable) {
    // Each case starts from an item whose saved scene has one rectangle.
    const AnnotationScene stored = withMark(AnnotationTool::rectangle);
    struct Case {
        const char* name;
        std::function<AnnotationScene()> scene;
        std::int64_t revisionOffset;  // expected revision relative to the item's
        std::int64_t revisionChange;  // how the item's revision moves
        // Compared only when the revision moves, and each of those cases gives a value, so the
        // dereference below is valid. The stale case has none because its save is refused.
        std::optional<bool> hasRedaction;
    };
    // The stale case passes an equal scene on purpose: an old revision is refused even when there
    // would be nothing to change.
    const std::vector<Case> cases = {
        {"equal scene is a no-op", [&] { return stored; }, 0, 0, false},
        {"equal scene from a stale revision", [&] { return stored; }, -1, 0, std::nullopt},
        {"changed scene", [&] { return withMark(AnnotationTool::ellipse); }, 0, 1, false},
        {"only a blur sets the redaction flag", [&] { return withMark(AnnotationTool::blur); }, 0, 1, true},
        {"pixelate sets it too", [&] { return withMark(AnnotationTool::pixelate); }, 0, 1, true},
        {"blank scene over a saved one", [&] { return AnnotationScene(1000, 800); }, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own capture, so revisions, marks and jobs left by one case cannot
        // affect the next.
        CaptureItem fresh = capture(work.id);
        setAssetSize(fresh, 1000, 800);
        fresh = saveAnnotations(store, fresh.id, fresh.revision, stored);
        // The marks are set after the first save, which would have cleared them. The item is then
        // read again so that the whole-item comparisons below include them.
        exec(store, "UPDATE items SET isFinalized = 1, reviewedRevision = ? WHERE id = ?", fresh.revision, fresh.id);
        fresh = store.item(fresh.id);
        const QString job = manualJob(fresh.id, TransferState::ready);

        const AnnotationScene next = c.scene();
        // With the item at revision 2, an offset of -1 passes 1 and is refused, while 0 passes 2
        // and is accepted.
        const auto stale =
            codeOf<StoreError>([&] { saveAnnotations(store, fresh.id, fresh.revision + c.revisionOffset, next); });
        const CaptureItem after = store.item(fresh.id);
        EXPECT_EQ(after.revision, fresh.revision + c.revisionChange);
        if (c.revisionOffset != 0) {
            EXPECT_EQ(stale, StoreError::Code::staleRevision);
            EXPECT_EQ(after, fresh);
            continue;
        }
        EXPECT_FALSE(stale);
        if (c.revisionChange == 0) {
            EXPECT_EQ(after, fresh);  // finalised and reviewed marks untouched
            EXPECT_EQ(stateOf(job), TransferState::ready);
            // A no-op leaves the row at the revision written by the first save, which is still the
            // item's own.
            EXPECT_EQ(annotations(store, fresh.id)->revision, fresh.revision);
        } else {
            EXPECT_FALSE(after.isFinalized);
            EXPECT_FALSE(after.reviewedRevision);
            EXPECT_EQ(after.hasRedaction, *c.hasRedaction);
            EXPECT_EQ(stateOf(job), TransferState::pausedForEdit);
            EXPECT_EQ(annotations(store, fresh.id)->revision, after.revision);
            EXPECT_EQ(annotations(store, fresh.id)->scene(), next);
        }
    }
}

// The flag is set from the scene being saved and not merely raised: blur turns it on, and
// replacing the blur with a rectangle turns it off. The second save passes the revision returned
// by the first.
TEST_F(AnnotationStoreTest, RedactionFlagFollowsTheSceneBothWays) {
    CaptureItem saved = saveAnnotations(store, item.id, item.revision, withMark(AnnotationTool::blur));
    EXPECT_TRUE(saved.hasRedaction);
    saved = saveAnnotations(store, item.id, saved.revision, withMark(AnnotationTool::rectangle));
    EXPECT_FALSE(saved.hasRedaction);
    EXPECT_FALSE(store.item(item.id).hasRedaction);
}

// Without an earlier row even a blank scene counts as a change, so a row is written and the
// revision moves by one.
TEST_F(AnnotationStoreTest, FirstSaveOfTheBlankSceneWritesARow) {
    const CaptureItem saved = saveAnnotations(store, item.id, item.revision, AnnotationScene(1000, 800));
    EXPECT_EQ(saved.revision, item.revision + 1);
    EXPECT_EQ(annotationRows(), 1);
    EXPECT_EQ(annotations(store, item.id)->scene(), AnnotationScene(1000, 800));
}

TEST_F(AnnotationStoreTest, RefusalsLeaveTheLibraryUnchanged) {
    const CaptureItem pending = capture(work.id, "p", "pending");
    // The size matches the scene, so the refusal below comes from the pending image and not from a
    // mismatch.
    setAssetSize(pending, 1000, 800);
    const CaptureItem note = store.addItem(work.id, SourceKind::note, "text only", std::nullopt);
    const CaptureItem trashed = capture(work.id);
    setAssetSize(trashed, 1000, 800);
    // Saved before trashing, because a trashed item refuses saves; the last check needs this row.
    saveAnnotations(store, trashed.id, trashed.revision, withMark(AnnotationTool::rectangle));
    store.trashItem(trashed.id);
    const QString job = manualJob(item.id, TransferState::ready);

    // The size is right and only the mark's number, 0, breaks a rule, so the expected code is
    // invalidScene and not imageMismatch.
    AnnotationScene invalid = withMark(AnnotationTool::number);
    invalid.objects[0].number = 0;

    EXPECT_EQ(codeOf<AnnotationError>([&] { saveAnnotations(store, item.id, item.revision, invalid); }),
              AnnotationError::Code::invalidScene);
    EXPECT_EQ(codeOf<AnnotationError>([&] { saveAnnotations(store, item.id, item.revision, AnnotationScene(1000, 801)); }),
              AnnotationError::Code::imageMismatch);
    EXPECT_EQ(codeOf<StoreError>([&] { saveAnnotations(store, pending.id, pending.revision, AnnotationScene(1000, 800)); }),
              StoreError::Code::missingImage);
    EXPECT_EQ(codeOf<StoreError>([&] { saveAnnotations(store, note.id, note.revision, AnnotationScene(1000, 800)); }),
              StoreError::Code::missingImage);
    exec(store, "DELETE FROM image_assets WHERE id = ?", *pending.assetID);
    EXPECT_EQ(codeOf<StoreError>([&] { saveAnnotations(store, pending.id, pending.revision, AnnotationScene(1000, 800)); }),
              StoreError::Code::missingImage);
    // The save above moved the revision by one, so the number it reached is passed here and the
    // refusal is notFound, not staleRevision.
    storetest::expectStoreError([&] { saveAnnotations(store, trashed.id, trashed.revision + 1, AnnotationScene(1000, 800)); },
                                StoreError::notFound(trashed.id));
    storetest::expectStoreError([&] { saveAnnotations(store, "7D2C7C1B-0000-4000-8000-000000000000", 1, AnnotationScene(1000, 800)); },
                                StoreError::notFound("7D2C7C1B-0000-4000-8000-000000000000"));

    EXPECT_EQ(store.item(item.id), item);
    // A refused save must not pause the item's job either.
    EXPECT_EQ(stateOf(job), TransferState::ready);
    EXPECT_FALSE(annotations(store, item.id));
    // The row of a trashed item is still read; only saving refuses it.
    EXPECT_TRUE(annotations(store, trashed.id));
}

TEST_F(AnnotationStoreTest, UnreadableSavedSceneFailsEveryLaterSave) {
    saveAnnotations(store, item.id, item.revision, withMark(AnnotationTool::rectangle));
    const CaptureItem saved = store.item(item.id);
    exec(store, "UPDATE annotations SET sceneJSON = '{not json' WHERE itemID = ?", item.id);
    EXPECT_THROW(annotations(store, item.id)->scene(), AnnotationDecodingError);
    // The new scene is valid and the revision current, so the error comes from the stored scene: a
    // save does not overwrite a row it cannot decode.
    EXPECT_THROW(saveAnnotations(store, item.id, saved.revision, withMark(AnnotationTool::ellipse)), AnnotationDecodingError);
    // A stored scene that decodes but breaks a rule is refused as invalid.
    exec(store, "UPDATE annotations SET sceneJSON = ? WHERE itemID = ?",
         QString::fromUtf8(AnnotationScene(0, 800).toJson()), item.id);
    EXPECT_EQ(codeOf<AnnotationError>([&] { saveAnnotations(store, item.id, saved.revision, withMark(AnnotationTool::ellipse)); }),
              AnnotationError::Code::invalidScene);
    EXPECT_EQ(store.item(item.id), saved);
}
