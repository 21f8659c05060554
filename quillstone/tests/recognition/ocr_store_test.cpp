/*
 * Checks how recognised text is stored beside a captured image, and above all when a stored row
 * stops being valid. A run reads a source, opens a recognizing row with beginOCR and closes it
 * with finishOCR, failOCR or interruptOCR; the record from beginOCR carries the generation that
 * ties later writes to that run. The source key ties the row to the image and its annotations, and
 * database triggers delete the row when these change. Items without a row are the candidates for
 * the next run, so deleting a row amounts to asking for a new attempt.
 */
#include "recognition_fixture.h"

#include "annotation/annotation_error.h"
#include "store/store_error.h"
#include "util/document_error.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quillstone;
using ocrtest::Library;

namespace {

// Only StoreError is caught. Another exception type leaves the helper and ends the calling test as
// a failure.
template <class F>
void expectStoreError(F&& fn, StoreError::Code expected) {
    try {
        fn();
        ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), expected) << error.description().toStdString();
    }
}

// The result handed to finishOCR. Its languages are stored as a JSON array and its last number as
// engineRevision, both compared below.
const OCRRecognition kRecognition{QStringLiteral("Hello 세계"), {QStringLiteral("ko-KR"), QStringLiteral("en-US")}, 50300};

}  // namespace

TEST(OCRStore, SourceKeyCoversImageAndAnnotations) {
    Library lib;
    const CaptureItem item = lib.capture();
    const OCRSource source = lib.ocr.ocrSource(item.id);
    // Nothing was drawn on this capture, so its scene is the blank one in the size of the image, 8
    // by 6.
    EXPECT_EQ(source.scene, AnnotationScene(8, 6));
    EXPECT_EQ(source.asset.id, *item.assetID);
    // The key is rebuilt by hand: SHA-256 over the scene's JSON, the asset ID, a colon and the
    // asset's own hash. Changing the order or the separator would give every stored row another
    // key, and rows with a different key read as absent.
    EXPECT_EQ(source.key,
              Sha256::hex(AnnotationScene(8, 6).toJson() + item.assetID->toUtf8() + ":" + source.asset.sha256.toUtf8()));
    EXPECT_EQ(source.key.size(), 64);

    // A finished row is in place before the annotations change, so its absence afterwards is the
    // work of that change.
    lib.recognized(item.id, QStringLiteral("text"));
    lib.annotate(item.id, ocrtest::croppedScene(4));
    EXPECT_FALSE(lib.row(item.id));
    EXPECT_NE(lib.ocr.ocrSource(item.id).key, source.key);
}

// Each case runs its steps on an item that already has a ready row and then looks at that row and
// at the one of a neighbour in the same work. The rows are read straight from the table, so a
// deleted row is told apart from one that merely no longer matches.
TEST(OCRStore, TriggersClearTheRowWhenItsInputsChange) {
    using Step = std::function<void(Library&, const CaptureItem&)>;
    // Turns a statement with one placeholder into a step that binds the item's ID. The lambda
    // keeps only the pointer, so the statement must be a string literal or live as long.
    const auto sql = [](const char* statement) {
        return Step([statement](Library& l, const CaptureItem& i) { l.exec(statement, i.id); });
    };
    // A row written by hand, as if it had been left while the item was away.
    const Step leftoverRow = sql("INSERT INTO ocr_results VALUES (?, 'k', 'G', 'ready', 't', 't', '[]', 1, NULL)");
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool clears;
        // Set when the change reaches the whole work or project, so that the second item loses its
        // row too.
        bool clearsNeighbour = false;
    };
    // Item updates clear the row only if a value really changes, while an annotation or asset row
    // clears it on any update, even revision=revision. Cases with leftoverRow put a row back just
    // before the last step, so only that step can remove it. In "work restored", trashing clears
    // both rows, the item's is put back and restoring leaves it: the item has a row and the
    // neighbour none. Restoring a single item, by contrast, does clear a leftover.
    const std::vector<Case> cases = {
        {"item image replaced", {sql("UPDATE items SET assetID='other' WHERE id=?")}, true},
        {"item trashed", {[](Library& l, const CaptureItem& i) { l.store.trashItem(i.id); }}, true},
        {"item restored", {sql("UPDATE items SET isTrashed=1 WHERE id=?"), leftoverRow, sql("UPDATE items SET isTrashed=0 WHERE id=?")}, true},
        {"redaction flag", {sql("UPDATE items SET hasRedaction=1 WHERE id=?")}, true},
        {"note edited", {[](Library& l, const CaptureItem& i) { l.store.updateNote(i.id, QStringLiteral("새 메모")); }}, false},
        {"same values written", {sql("UPDATE items SET assetID=assetID, isTrashed=isTrashed, hasRedaction=hasRedaction WHERE id=?")}, false},
        {"annotation inserted", {sql("INSERT INTO annotations VALUES (?, 1, '{}')")}, true},
        {"annotation updated", {sql("DELETE FROM ocr_results WHERE itemID=?"), sql("INSERT INTO annotations VALUES (?, 1, '{}')"), leftoverRow, sql("UPDATE annotations SET revision=revision WHERE itemID=?")}, true},
        {"annotation deleted", {sql("DELETE FROM ocr_results WHERE itemID=?"), sql("INSERT INTO annotations VALUES (?, 1, '{}')"), leftoverRow, sql("DELETE FROM annotations WHERE itemID=?")}, true},
        {"work trashed", {[](Library& l, const CaptureItem& i) { l.exec("UPDATE works SET isTrashed=1 WHERE id=?", i.workID); }}, true, true},
        {"work restored", {[](Library& l, const CaptureItem& i) { l.exec("UPDATE works SET isTrashed=1 WHERE id=?", i.workID); }, leftoverRow, [](Library& l, const CaptureItem& i) { l.exec("UPDATE works SET isTrashed=0 WHERE id=?", i.workID); }}, false, true},
        {"asset row rewritten unchanged", {[](Library& l, const CaptureItem& i) { l.exec("UPDATE image_assets SET status=status WHERE id=?", *i.assetID); }}, true},
        {"project trashed", {[](Library& l, const CaptureItem&) { l.store.trashProject(l.project.id); }}, true, true},
    };
    // A new library for each case keeps trashed works and hand-written rows out of the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const CaptureItem item = lib.capture();
        const CaptureItem neighbour = lib.capture();
        lib.recognized(item.id, QStringLiteral("text"));
        lib.recognized(neighbour.id, QStringLiteral("text"));
        for (const Step& step : c.steps) step(lib, item);
        EXPECT_EQ(lib.row(item.id).has_value(), !c.clears);
        EXPECT_EQ(lib.row(neighbour.id).has_value(), !c.clearsNeighbour);
    }
}

// Candidates are ordered by work, newest first, and within one work in the order of capture.
TEST(OCRStore, CandidatesAreReadyImagesWithoutARowNewestWorkFirst) {
    Library lib;
    // Backdating the first work leaves no doubt that the one created below is newer.
    lib.exec("UPDATE works SET createdAt='2020-01-01 00:00:00.000' WHERE id=?", lib.work.id);
    const CaptureItem olderFirst = lib.capture();
    const CaptureItem olderSecond = lib.capture();
    const Work newer = lib.store.createWork(lib.project.id, QStringLiteral("새 작업"));
    const CaptureItem newest = lib.capture(ocrtest::smallPng(), newer.id);

    // None of these is a candidate.
    lib.capture(ocrtest::smallPng(), lib.work.id, QStringLiteral("pending"));
    // A note has no image, so there is nothing to recognise.
    lib.store.addItem(lib.work.id, SourceKind::note, QStringLiteral("note"), std::nullopt);
    lib.store.trashItem(lib.capture().id);
    lib.recognized(lib.capture().id, QStringLiteral("done"));
    // Cancelling leaves a row behind, and a row in whatever state keeps the item off the list. The
    // line above does the same with a ready row.
    lib.ocr.cancelOCR(lib.capture().id);
    const Work trashedWork = lib.store.createWork(lib.project.id, QStringLiteral("휴지통"));
    lib.capture(ocrtest::smallPng(), trashedWork.id);
    // The capture itself is not trashed here, only its work; further down it is only the project.
    // Both have to be looked at as well as the item.
    lib.store.trashWork(trashedWork.id);
    const Project trashedProject = lib.store.createProject(QStringLiteral("버린 프로젝트"));
    const Work inTrashedProject = lib.store.createWork(trashedProject.id, QStringLiteral("작업"));
    lib.capture(ocrtest::smallPng(), inTrashedProject.id);
    lib.store.trashProject(trashedProject.id);

    EXPECT_EQ(lib.ocr.ocrCandidates(100), QStringList({newest.id, olderFirst.id, olderSecond.id}));
    // Limits below one are raised to one: 0 and -5 each give a single item. A limit above the
    // number of candidates gives just the three there are.
    EXPECT_EQ(lib.ocr.ocrCandidates(0), QStringList({newest.id}));
    EXPECT_EQ(lib.ocr.ocrCandidates(-5).size(), 1);
    EXPECT_EQ(lib.ocr.ocrCandidates(1000).size(), 3);
}

// Asks for the list again after each kind of change, so a listing that remembered an earlier
// answer would be caught.
TEST(OCRStore, RepeatedListingsFollowEveryChange) {
    Library lib;
    const CaptureItem first = lib.capture();
    const CaptureItem second = lib.capture();
    EXPECT_EQ(lib.ocr.ocrCandidates(100), QStringList({first.id, second.id}));
    lib.recognized(first.id, QStringLiteral("text"));
    EXPECT_EQ(lib.ocr.ocrCandidates(100), QStringList({second.id}));
    EXPECT_EQ(lib.ocr.ocrCandidates(100), QStringList({second.id}));
    // The row is deleted by plain SQL, past the store's own methods, and the item must still come
    // back in its old place.
    lib.exec("DELETE FROM ocr_results WHERE itemID=?", first.id);
    EXPECT_EQ(lib.ocr.ocrCandidates(100), QStringList({first.id, second.id}));
    EXPECT_EQ(lib.ocr.ocrCandidates(1), QStringList({first.id}));
    lib.store.trashItem(second.id);
    EXPECT_EQ(lib.ocr.ocrCandidates(100), QStringList({first.id}));
}

TEST(OCRStore, RunOpensFinishesAndRefusesStaleWrites) {
    Library lib;
    const CaptureItem item = lib.capture();
    const OCRSource source = lib.ocr.ocrSource(item.id);

    // A source read before the annotations changed is stale.
    lib.annotate(item.id, ocrtest::croppedScene(4));
    // beginOCR compares the key it is given with the current one, so text can't be recorded for a
    // scene that has since changed.
    expectStoreError([&] { lib.ocr.beginOCR(source); }, StoreError::Code::staleRevision);

    const OCRRecord record = lib.ocr.beginOCR(lib.ocr.ocrSource(item.id));
    EXPECT_EQ(record.state, OCRState::recognizing);
    // The languages are unknown until the run finishes, so the open row holds an empty JSON array.
    EXPECT_EQ(record.languagesJSON, "[]");
    EXPECT_TRUE(isCanonicalUuid(record.generationID));
    // The source is up to date this time; the refusal comes from the recognizing row already
    // there, which keeps two runs off the same item.
    expectStoreError([&] { lib.ocr.beginOCR(lib.ocr.ocrSource(item.id)); }, StoreError::Code::invalidTransition);

    // Over 2 MiB is refused before anything is written; exactly 2 MiB is stored.
    OCRRecognition large = kRecognition;
    // Each 'a' is one byte in UTF-8, so here the number of characters equals the number of bytes.
    large.text = QString(OCRStore::kMaxTextBytes + 1, QLatin1Char('a'));
    EXPECT_THROW(lib.ocr.finishOCR(record, large), DocumentError);
    // The refused text left the run open, which is why the same record can still finish below with
    // one character less.
    EXPECT_EQ(lib.row(item.id)->state, OCRState::recognizing);
    large.text.chop(1);
    lib.ocr.finishOCR(record, large);
    EXPECT_EQ(lib.ocr.ocrResult(item.id)->text.size(), OCRStore::kMaxTextBytes);

    // Finishing again, or with another run's record, is stale.
    expectStoreError([&] { lib.ocr.finishOCR(record, kRecognition); }, StoreError::Code::staleRevision);

    // A ready row blocks a new run just as a recognizing one does; the reset clears the way, and
    // the next run gets a generation of its own.
    lib.ocr.resetOCR(item.id);
    const OCRRecord second = lib.ocr.beginOCR(lib.ocr.ocrSource(item.id));
    lib.ocr.finishOCR(second, kRecognition);
    const OCRRecord stored = *lib.ocr.ocrResult(item.id);
    EXPECT_EQ(stored.state, OCRState::ready);
    EXPECT_EQ(stored.text, kRecognition.text);
    // Search works on this folded copy, while `text` keeps the wording as recognised.
    EXPECT_EQ(stored.searchText, NotebookStore::searchable(kRecognition.text));
    EXPECT_EQ(stored.languagesJSON, "[\"ko-KR\",\"en-US\"]");
    EXPECT_EQ(stored.engineRevision, 50300);
    EXPECT_FALSE(stored.errorCode);
    EXPECT_EQ(stored.generationID, second.generationID);
}

TEST(OCRStore, CancelFailAndInterruptOnlyTouchTheirOwnRecognizingRow) {
    Library lib;
    const CaptureItem item = lib.capture();

    // Cancelled by the user while running: the worker's late writes change nothing.
    const OCRRecord record = lib.ocr.beginOCR(lib.ocr.ocrSource(item.id));
    // The row goes from recognizing to cancelled while the worker still holds its record. From
    // then on finishOCR throws, because its result would be lost, but interruptOCR and failOCR
    // return quietly.
    lib.ocr.cancelOCR(item.id);
    expectStoreError([&] { lib.ocr.finishOCR(record, kRecognition); }, StoreError::Code::staleRevision);
    lib.ocr.interruptOCR(record);
    lib.ocr.failOCR(record, false);
    EXPECT_EQ(lib.row(item.id)->state, OCRState::cancelled);
    EXPECT_EQ(lib.row(item.id)->errorCode, "cancelled");
    // A cancelled row stays in the way of a new run until resetOCR is called.
    expectStoreError([&] { lib.ocr.beginOCR(lib.ocr.ocrSource(item.id)); }, StoreError::Code::invalidTransition);

    // failOCR marks only this generation.
    lib.ocr.resetOCR(item.id);
    const OCRRecord run = lib.ocr.beginOCR(lib.ocr.ocrSource(item.id));
    // The same item with another generation: the ID of the item alone must not be enough to touch
    // the row.
    OCRRecord other = run;
    other.generationID = newIdentifier();
    lib.ocr.failOCR(other, false);
    lib.ocr.interruptOCR(other);
    EXPECT_EQ(lib.row(item.id)->state, OCRState::recognizing);
    lib.ocr.failOCR(run, false);
    EXPECT_EQ(lib.row(item.id)->state, OCRState::failed);
    EXPECT_EQ(lib.row(item.id)->errorCode, "recognitionFailed");

    // interruptOCR deletes this run's recognizing row; recoverOCR every recognizing row.
    lib.ocr.resetOCR(item.id);
    lib.ocr.interruptOCR(lib.ocr.beginOCR(lib.ocr.ocrSource(item.id)));
    EXPECT_FALSE(lib.row(item.id));
    // A finished row stands beside the open one to show that recovery removes only the latter.
    const CaptureItem ready = lib.capture();
    lib.recognized(ready.id, QStringLiteral("kept"));
    lib.ocr.beginOCR(lib.ocr.ocrSource(item.id));
    lib.ocr.recoverOCR();
    EXPECT_FALSE(lib.row(item.id));
    EXPECT_TRUE(lib.row(ready.id));

    // Cancelling a ready row changes nothing; without a row it inserts a
    // cancelled row of the current source.
    lib.ocr.cancelOCR(ready.id);
    EXPECT_EQ(lib.row(ready.id)->state, OCRState::ready);
    lib.ocr.cancelOCR(item.id);
    EXPECT_EQ(lib.row(item.id)->state, OCRState::cancelled);
    // The inserted row carries the current key, so the cancellation holds for this image and these
    // annotations.
    EXPECT_EQ(lib.row(item.id)->sourceKey, lib.ocr.ocrSource(item.id).key);
}

TEST(OCRStore, ResultsAndCopiedTextBelongToTheCurrentSource) {
    Library lib;
    const CaptureItem item = lib.capture();
    // Having no row is an ordinary state and gives an empty result, not an error.
    EXPECT_FALSE(lib.ocr.ocrResult(item.id));
    const OCRRecord ready = lib.recognized(item.id, QStringLiteral("복사할 글자"));
    // Copying needs the generation the caller was shown, so text replaced by a later run isn't
    // copied by mistake.
    EXPECT_EQ(lib.ocr.validatedOCRText(item.id, ready.generationID), QStringLiteral("복사할 글자"));
    expectStoreError([&] { lib.ocr.validatedOCRText(item.id, newIdentifier()); }, StoreError::Code::staleRevision);

    // A row made from another source reads as absent and cannot be copied.
    lib.exec("UPDATE ocr_results SET sourceKey='other' WHERE itemID=?", item.id);
    // The row is still in the table, but its key no longer matches the source; the comparison on
    // reading catches what no trigger removed.
    EXPECT_FALSE(lib.ocr.ocrResult(item.id));
    expectStoreError([&] { lib.ocr.validatedOCRText(item.id, ready.generationID); }, StoreError::Code::staleRevision);

    // A failed row cannot be copied.
    const CaptureItem failed = lib.capture();
    const OCRRecord run = lib.ocr.beginOCR(lib.ocr.ocrSource(failed.id));
    lib.ocr.failOCR(run, false);
    // The generation is the right one here, so the refusal rests on the state alone.
    expectStoreError([&] { lib.ocr.validatedOCRText(failed.id, run.generationID); }, StoreError::Code::staleRevision);

    // An item whose image record is gone (no trigger fires) fails to read.
    lib.exec("DELETE FROM image_assets WHERE id=?", *failed.assetID);
    // Without the image record no current key can be computed, so this is an error rather than an
    // empty result.
    expectStoreError([&] { lib.ocr.ocrResult(failed.id); }, StoreError::Code::missingImage);
}

// Three sources fail in different ways: annotations that cannot be decoded, a redaction the item's
// flag does not mention, and a crop of no size. Each would be offered again and again as a
// candidate if the failure were not recorded as a row.
TEST(OCRStore, UnreadableSourceIsRecordedAsFailedUntilItChanges) {
    Library lib;
    const CaptureItem undecodable = lib.capture();
    lib.annotateRaw(undecodable.id, QStringLiteral("not a scene"));
    const CaptureItem mismatched = lib.capture();
    lib.annotate(mismatched.id, ocrtest::redactedScene());  // the item's flag is not set
    const CaptureItem invalid = lib.capture();
    lib.annotate(invalid.id, AnnotationScene(8, 6, AnnotationRect{0, 0, 0, 0}));  // an empty crop
    const CaptureItem readable = lib.capture();
    const CaptureItem trashed = lib.capture();
    lib.store.trashItem(trashed.id);

    EXPECT_THROW(lib.ocr.ocrSource(undecodable.id), AnnotationDecodingError);
    EXPECT_THROW(lib.ocr.ocrSource(mismatched.id), AnnotationError);
    EXPECT_THROW(lib.ocr.ocrSource(invalid.id), AnnotationError);
    // Returns true when it has written a failed row. It gives false below for an item that already
    // has a row, one whose source reads well, and one that is trashed.
    EXPECT_TRUE(lib.ocr.failUnreadableOCR(undecodable.id));
    EXPECT_TRUE(lib.ocr.failUnreadableOCR(mismatched.id));
    EXPECT_TRUE(lib.ocr.failUnreadableOCR(invalid.id));
    EXPECT_FALSE(lib.ocr.failUnreadableOCR(undecodable.id));  // has a row now
    EXPECT_FALSE(lib.ocr.failUnreadableOCR(readable.id));
    EXPECT_FALSE(lib.ocr.failUnreadableOCR(trashed.id));
    EXPECT_EQ(lib.row(undecodable.id)->state, OCRState::failed);
    EXPECT_EQ(lib.row(undecodable.id)->errorCode, "sourceUnreadable");
    // The three failed rows take their items off the list, leaving the readable one.
    EXPECT_EQ(lib.ocr.ocrCandidates(100), QStringList({readable.id}));

    // Mending the annotations deletes the row: the item is tried again.
    lib.annotate(undecodable.id, ocrtest::croppedScene(4));
    // The mended item was captured first, so it is back at the head of the list.
    EXPECT_EQ(lib.ocr.ocrCandidates(100), QStringList({undecodable.id, readable.id}));
}

TEST(OCRStore, RecognisedTextIsFoundBySearch) {
    Library lib;
    const CaptureItem item = lib.capture();
    const CaptureItem other = lib.capture();
    lib.recognized(item.id, QStringLiteral("Settings 설정 화면"));
    const OCRRecord run = lib.ocr.beginOCR(lib.ocr.ocrSource(other.id));  // still recognizing
    // The text is written into a row that is still recognizing. It would match both searches, so
    // the single hit shows that unfinished rows are left out.
    lib.exec("UPDATE ocr_results SET text='설정', searchText='설정' WHERE itemID=?", run.itemID);

    // The query is in capitals and the stored text is not, so the match depends on the folded
    // search text.
    const std::vector<SearchHit> hits =
        lib.store.searchItems(std::nullopt, QStringLiteral("SETTINGS 설정"), std::nullopt, std::nullopt, 50, 0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].item.id, item.id);
    // The hit returns the text as recognised, with its capitals, not the folded form it was found
    // by.
    EXPECT_EQ(hits[0].ocrText, QStringLiteral("Settings 설정 화면"));
    EXPECT_TRUE(lib.store.searchItems(std::nullopt, QStringLiteral("설정"), std::nullopt, std::nullopt, 50, 0).size() == 1);
}
