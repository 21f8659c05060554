#include "../../../quillstone/tests/recognition/fake_recognizer.h"
#include "../../../quillstone/tests/recognition/recognition_fixture.h"

#include "model/library/ocr_controller.h"
#include "sharing/pasteboard.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "event_waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace quillstone;
using glimmerpad::OCRController;
using ocrtest::FakeRecognizer;
using ocrtest::Library;
using namespace std::chrono_literals;

namespace {

class FakePasteboard : public quillstone::Pasteboard {
public:
    QString contents = QStringLiteral("earlier");
    bool refuse = false;
    bool write(const PasteboardItem& item) override {
        if (refuse) return false;
        EXPECT_EQ(item.representations.size(), 1u);
        contents = QString::fromUtf8(*item.data(QStringLiteral("text/plain")));
        return true;
    }
};

using glimmerpad::testing::waitUntil;

struct ControllerFixture {
    Library lib;
    FakeRecognizer recognizer;
    std::chrono::steady_clock::time_point now{};
    OCRController controller{lib.ocr, lib.storage, recognizer, [this] { return now; }};

    void passAt(std::chrono::milliseconds time) {
        now = std::chrono::steady_clock::time_point{} + time;
        bool ended = false;
        controller.runPass([&ended] { ended = true; });
        ASSERT_TRUE(waitUntil([&] { return ended; }));
    }
    bool finished(const QString& itemID) {
        return waitUntil([&] { return !controller.activeItemID() && lib.row(itemID).has_value(); });
    }
};

}  // namespace

TEST(OCRController, StartsAnItemOnlyAfterItsSourceSettled) {
    ControllerFixture f;
    const CaptureItem item = f.lib.capture();
    f.passAt(0ms);
    f.passAt(600ms);
    EXPECT_FALSE(f.controller.activeItemID());
    f.passAt(800ms);
    EXPECT_EQ(f.controller.activeItemID(), item.id);
    ASSERT_TRUE(f.finished(item.id));
    EXPECT_EQ(f.lib.row(item.id)->state, OCRState::ready);

    // A source that changes between passes starts its settle time again.
    const CaptureItem edited = f.lib.capture();
    f.passAt(1000ms);
    f.lib.annotate(edited.id, ocrtest::croppedScene(4));
    f.passAt(1800ms);
    EXPECT_FALSE(f.controller.activeItemID());
    f.passAt(2600ms);
    EXPECT_EQ(f.controller.activeItemID(), edited.id);
    ASSERT_TRUE(f.finished(edited.id));
}

// Held (during a scrolling capture), passes start nothing however long an
// item has settled, while an inspection still runs; released, the next pass
// takes the item that waited once it is seen to have settled.
TEST(OCRController, AHeldLoopStartsNothingUntilReleased) {
    ControllerFixture f;
    const CaptureItem waiting = f.lib.capture();
    const CaptureItem inspected = f.lib.capture();
    f.controller.setHeld(true);
    for (const auto time : {0ms, 800ms, 1600ms, 5000ms}) {
        f.passAt(time);
        EXPECT_FALSE(f.controller.activeItemID());
    }
    EXPECT_FALSE(f.lib.row(waiting.id));
    f.controller.inspect(inspected.id);
    EXPECT_EQ(f.controller.activeItemID(), inspected.id);
    ASSERT_TRUE(f.finished(inspected.id));
    f.passAt(6000ms);
    EXPECT_FALSE(f.controller.activeItemID());

    f.controller.setHeld(false);
    f.passAt(7000ms);
    f.passAt(7800ms);
    EXPECT_EQ(f.controller.activeItemID(), waiting.id);
    ASSERT_TRUE(f.finished(waiting.id));
    EXPECT_EQ(f.lib.row(waiting.id)->state, OCRState::ready);
}

TEST(OCRController, UnreadableCandidateIsRecordedAndTheNextOneGoesOn) {
    ControllerFixture f;
    const CaptureItem broken = f.lib.capture();
    const CaptureItem good = f.lib.capture();
    f.lib.annotateRaw(broken.id, QStringLiteral("not a scene"));
    f.passAt(0ms);
    EXPECT_EQ(f.lib.row(broken.id)->errorCode, "sourceUnreadable");
    f.passAt(800ms);
    EXPECT_EQ(f.controller.activeItemID(), good.id);
    ASSERT_TRUE(f.finished(good.id));
    EXPECT_EQ(f.lib.ocr.ocrCandidates(100), QStringList());
}

TEST(OCRController, TellsItsOwnerOnlyWhenResultsChangedOrARunEnded) {
    ControllerFixture f;
    int didChange = 0;
    QObject::connect(&f.controller, &OCRController::didChange, [&] { ++didChange; });
    for (int pass = 0; pass < 5; ++pass) f.passAt(std::chrono::milliseconds(pass * 500));
    EXPECT_EQ(didChange, 0);

    const CaptureItem item = f.lib.capture();
    f.passAt(3000ms);
    f.passAt(4000ms);
    ASSERT_TRUE(f.finished(item.id));
    ASSERT_TRUE(waitUntil([&] { return didChange > 0; }));
    const int afterRun = didChange;
    f.passAt(5000ms);
    f.passAt(6000ms);
    EXPECT_EQ(didChange, afterRun);

    // A row of a published item that goes away is a change.
    f.controller.inspect(item.id);
    f.lib.annotate(item.id, ocrtest::croppedScene(4));
    f.controller.refresh();
    EXPECT_GT(didChange, afterRun);
    EXPECT_FALSE(f.controller.records().contains(item.id));
}

TEST(OCRController, LoopStartsOnceRecoversAndRecognisesOnItsOwn) {
    Library lib;
    FakeRecognizer recognizer;
    const CaptureItem interrupted = lib.capture();
    lib.ocr.beginOCR(lib.ocr.ocrSource(interrupted.id));  // left by a crash
    OCRController controller(lib.ocr, lib.storage, recognizer);
    controller.start();
    controller.start();
    EXPECT_TRUE(controller.isStarted());
    EXPECT_FALSE(lib.row(interrupted.id));
    const CaptureItem fresh = lib.capture();
    ASSERT_TRUE(waitUntil([&] { return lib.row(interrupted.id) && lib.row(fresh.id) && !controller.activeItemID(); }));
    EXPECT_EQ(lib.row(interrupted.id)->state, OCRState::ready);
    EXPECT_EQ(lib.row(fresh.id)->state, OCRState::ready);
    EXPECT_EQ(controller.languages(), QStringList({"ko-KR", "en-US"}));
    EXPECT_EQ(recognizer.calls(), 2);
    controller.stop();
    EXPECT_FALSE(controller.isStarted());

    // An engine that cannot list its languages ends the loop with a message;
    // it stays started until stopped.
    recognizer.failLanguages = true;
    controller.start();
    ASSERT_TRUE(waitUntil([&] { return controller.error().has_value(); }));
    EXPECT_EQ(*controller.error(), QStringLiteral("이 컴퓨터에서 글자 인식을 준비하지 못했습니다."));
    EXPECT_TRUE(controller.isStarted());
    recognizer.failLanguages = false;
    controller.start();  // does nothing
    const CaptureItem waiting = lib.capture();
    QCoreApplication::processEvents();
    EXPECT_FALSE(lib.row(waiting.id));
    controller.stop();
}

TEST(OCRController, StopAndCancelWhileRecognising) {
    ControllerFixture f;
    f.recognizer.hold = true;
    const CaptureItem item = f.lib.capture();
    f.controller.inspect(item.id);
    ASSERT_TRUE(f.recognizer.waitInside());
    EXPECT_EQ(f.controller.activeItemID(), item.id);

    // start() while the operation runs leaves its recognizing row alone.
    f.controller.start();
    EXPECT_EQ(f.lib.row(item.id)->state, OCRState::recognizing);
    f.controller.stop();

    // stop() clears the active item at once; the run ends on its own, without a row.
    EXPECT_FALSE(f.controller.activeItemID());
    ASSERT_TRUE(waitUntil([&] { return !f.lib.row(item.id).has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.controller.activeItemID());

    // Cancelling another item does nothing; cancelling the active one leaves a
    // cancelled row that the loop does not pick up again.
    // (The stopped run may still be winding down; until it has, the worker
    // refuses a new one.)
    ASSERT_TRUE(waitUntil([&] {
        if (!f.controller.activeItemID()) f.controller.inspect(item.id);
        return f.recognizer.isInside();
    }));
    f.controller.cancel(QStringLiteral("other"));
    EXPECT_EQ(f.lib.row(item.id)->state, OCRState::recognizing);
    f.controller.cancel(item.id);
    ASSERT_TRUE(waitUntil([&] { return !f.controller.activeItemID(); }));
    EXPECT_EQ(f.lib.row(item.id)->state, OCRState::cancelled);
    // The rows are read again off the GUI thread once the run has ended.
    EXPECT_TRUE(waitUntil([&] { return f.controller.records().value(item.id).state == OCRState::cancelled; }));
    EXPECT_EQ(f.lib.ocr.ocrCandidates(100), QStringList());
}

TEST(OCRController, InspectAndRetryStartNothingWhileAnotherItemRuns) {
    ControllerFixture f;
    const CaptureItem ready = f.lib.capture();
    const CaptureItem other = f.lib.capture();
    const OCRRecord stored = f.lib.recognized(ready.id, QStringLiteral("old"));

    // Inspecting an item with a current row only reads it.
    f.controller.inspect(ready.id);
    EXPECT_FALSE(f.controller.activeItemID());
    EXPECT_EQ(f.controller.records().value(ready.id), stored);

    f.recognizer.hold = true;
    f.controller.inspect(other.id);  // no row: starts at once, loop or not
    ASSERT_TRUE(f.recognizer.waitInside());
    EXPECT_EQ(f.controller.activeItemID(), other.id);
    f.controller.retry(ready.id);
    EXPECT_EQ(f.lib.row(ready.id)->generationID, stored.generationID);
    f.recognizer.release();
    ASSERT_TRUE(f.finished(other.id));

    f.recognizer.hold = false;
    f.controller.retry(ready.id);
    ASSERT_TRUE(waitUntil([&] { return !f.controller.activeItemID(); }));
    EXPECT_NE(f.lib.row(ready.id)->generationID, stored.generationID);
    EXPECT_EQ(f.lib.row(ready.id)->text, f.recognizer.result.text);
}

TEST(OCRController, CopiesOnlyTheShownReadyText) {
    ControllerFixture f;
    const CaptureItem item = f.lib.capture();
    const OCRRecord ready = f.lib.recognized(item.id, QStringLiteral("복사할 글자"));
    FakePasteboard pasteboard;

    f.controller.copy(item.id, newIdentifier(), pasteboard);
    EXPECT_EQ(f.controller.error(), StoreError(StoreError::Code::staleRevision).description());
    EXPECT_EQ(pasteboard.contents, QStringLiteral("earlier"));

    f.controller.copy(item.id, ready.generationID, pasteboard);
    EXPECT_EQ(pasteboard.contents, QStringLiteral("복사할 글자"));
    EXPECT_FALSE(f.controller.error());

    pasteboard.refuse = true;
    f.controller.copy(item.id, ready.generationID, pasteboard);
    EXPECT_EQ(f.controller.error(), DocumentError(DocumentError::Code::writingFailed).description());
    EXPECT_EQ(pasteboard.contents, QStringLiteral("복사할 글자"));  // a refused write changes nothing
}
