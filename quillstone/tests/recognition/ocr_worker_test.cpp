#include "fake_recognizer.h"
#include "recognition_fixture.h"

#include "recognition/ocr_worker.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace quillstone;
using ocrtest::FakeRecognizer;
using ocrtest::Library;

namespace {

// The rendered image as the fake renderer makes it: the original with a
// marker, so a test can tell that what was recognised went through it.
QByteArray rendered(const QByteArray& original) { return "rendered:" + original; }

struct WorkerFixture {
    Library lib;
    FakeRecognizer recognizer;
    bool failRendering = false;
    QByteArray renderedOriginal;
    OCRWorker worker{lib.ocr, lib.storage, recognizer, [this](const QByteArray& original, const AnnotationScene&) {
                         if (failRendering) throw std::runtime_error("rendering");
                         renderedOriginal = original;
                         return rendered(original);
                     }};

    // Lets a held recognition go before the worker waits for it, also when a
    // test ends early.
    struct Releaser {
        FakeRecognizer& recognizer;
        ~Releaser() { recognizer.release(); }
    } releaser{recognizer};

    void process(const QString& itemID, std::stop_token stop = {}) { worker.process(itemID, stop).waitForFinished(); }
};

}  // namespace

TEST(OCRWorker, OutcomeOfARun) {
    struct Case {
        const char* name;
        std::function<void(WorkerFixture&, const CaptureItem&)> before;
        std::optional<OCRState> state;  // none: no row
        const char* errorCode;
        bool recognizerCalled;
    };
    const auto text = [](qsizetype size) { return QString(size, QLatin1Char('a')); };
    const std::vector<Case> cases = {
        {"recognised", nullptr, OCRState::ready, nullptr, true},
        {"item trashed", [](WorkerFixture& f, const CaptureItem& i) { f.lib.store.trashItem(i.id); }, std::nullopt, nullptr, false},
        {"image not ready", [](WorkerFixture& f, const CaptureItem& i) { f.lib.exec("UPDATE image_assets SET status='pending' WHERE id=?", *i.assetID); }, std::nullopt, nullptr, false},
        {"stopped before it starts", nullptr, std::nullopt, nullptr, false},
        {"annotations unreadable", [](WorkerFixture& f, const CaptureItem& i) { f.lib.annotateRaw(i.id, "not a scene"); }, OCRState::failed, "sourceUnreadable", false},
        {"image file deleted", [](WorkerFixture& f, const CaptureItem& i) { QFile::remove(f.lib.storage.originalPath(*i.assetID)); }, OCRState::failed, "recognitionFailed", false},
        {"image file changed", [](WorkerFixture& f, const CaptureItem& i) {
             QFile::remove(f.lib.storage.originalPath(*i.assetID));
             writeFileDurably(f.lib.storage.originalPath(*i.assetID), ocrtest::smallPng(Qt::black), false);
         }, OCRState::failed, "recognitionFailed", false},
        {"record lists another width", [](WorkerFixture& f, const CaptureItem& i) { f.lib.exec("UPDATE image_assets SET width=9 WHERE id=?", *i.assetID); }, OCRState::failed, "recognitionFailed", false},
        {"rendering fails", [](WorkerFixture& f, const CaptureItem&) { f.failRendering = true; }, OCRState::failed, "recognitionFailed", false},
        {"recogniser fails", [](WorkerFixture& f, const CaptureItem&) { f.recognizer.failRecognition = true; }, OCRState::failed, "recognitionFailed", true},
        {"recogniser reports a cancellation", [](WorkerFixture& f, const CaptureItem&) { f.recognizer.reportCancelled = true; }, std::nullopt, nullptr, true},
        {"text over 2 MiB", [&](WorkerFixture& f, const CaptureItem&) { f.recognizer.result.text = text(OCRStore::kMaxTextBytes + 1); }, OCRState::failed, "recognitionFailed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerFixture f;
        const QByteArray png = ocrtest::smallPng();
        const CaptureItem item = f.lib.capture(png);
        if (c.before) c.before(f, item);
        std::stop_source stop;
        if (QByteArray(c.name) == "stopped before it starts") stop.request_stop();
        f.process(item.id, stop.get_token());

        const std::optional<OCRRecord> row = f.lib.row(item.id);
        EXPECT_EQ(row.has_value(), c.state.has_value());
        if (row && c.state) {
            EXPECT_EQ(row->state, *c.state);
            EXPECT_EQ(row->errorCode, c.errorCode ? std::optional<QString>(c.errorCode) : std::nullopt);
        }
        EXPECT_EQ(f.recognizer.calls() > 0, c.recognizerCalled);
        if (c.state == OCRState::ready) {
            EXPECT_EQ(f.renderedOriginal, png);  // the bytes that were verified
            EXPECT_EQ(f.recognizer.lastPng(), rendered(png));
            EXPECT_EQ(f.recognizer.lastPreferred(), QStringList({"ko-KR", "en-US"}));
            EXPECT_GE(f.recognizer.niceness(), OCRWorker::kBackgroundNiceness);  // below the GUI thread
            EXPECT_TRUE(f.recognizer.ranInBackground());
            const OCRRecord stored = *f.lib.ocr.ocrResult(item.id);
            EXPECT_EQ(stored.text, f.recognizer.result.text);
            EXPECT_EQ(stored.engineRevision, 50300);
        }
        EXPECT_FALSE(f.worker.isRunning());
    }
}

TEST(OCRWorker, LeavesAnExistingRowAlone) {
    for (OCRState state : {OCRState::ready, OCRState::failed, OCRState::cancelled}) {
        WorkerFixture f;
        const CaptureItem item = f.lib.capture();
        const OCRRecord run = f.lib.ocr.beginOCR(f.lib.ocr.ocrSource(item.id));
        if (state == OCRState::ready) f.lib.ocr.finishOCR(run, OCRRecognition{QStringLiteral("old"), {}, 1});
        else f.lib.ocr.failOCR(run, state == OCRState::cancelled);
        f.process(item.id);
        EXPECT_EQ(f.lib.row(item.id)->state, state);
        EXPECT_EQ(f.lib.row(item.id)->generationID, run.generationID);
        EXPECT_EQ(f.recognizer.calls(), 0);
    }
}

TEST(OCRWorker, StopWhileRecognisingLeavesNoRowUnlessTheUserCancelled) {
    for (bool userCancelled : {false, true}) {
        SCOPED_TRACE(userCancelled ? "user cancelled" : "stopped");
        WorkerFixture f;
        f.recognizer.hold = true;
        const CaptureItem item = f.lib.capture();
        std::stop_source stop;
        QFuture<void> running = f.worker.process(item.id, stop.get_token());
        ASSERT_TRUE(f.recognizer.waitInside());
        EXPECT_EQ(f.lib.row(item.id)->state, OCRState::recognizing);
        if (userCancelled) f.lib.ocr.cancelOCR(item.id);
        stop.request_stop();
        running.waitForFinished();
        if (userCancelled)
            EXPECT_EQ(f.lib.row(item.id)->state, OCRState::cancelled);
        else
            EXPECT_FALSE(f.lib.row(item.id));
    }
}

TEST(OCRWorker, OneRunAtATime) {
    WorkerFixture f;
    f.recognizer.hold = true;
    const CaptureItem first = f.lib.capture();
    const CaptureItem second = f.lib.capture();
    QFuture<void> running = f.worker.process(first.id, {});
    ASSERT_TRUE(f.recognizer.waitInside());
    EXPECT_TRUE(f.worker.isRunning());
    QFuture<void> refused = f.worker.process(second.id, {});
    EXPECT_TRUE(refused.isFinished());
    f.recognizer.release();
    running.waitForFinished();
    EXPECT_EQ(f.lib.row(first.id)->state, OCRState::ready);
    EXPECT_FALSE(f.lib.row(second.id));
    EXPECT_EQ(f.recognizer.calls(), 1);
}

TEST(OCRWorker, AnnotationsChangedWhileRecognisingMakeTheItemACandidateAgain) {
    WorkerFixture f;
    f.recognizer.hold = true;
    const CaptureItem item = f.lib.capture();
    QFuture<void> running = f.worker.process(item.id, {});
    ASSERT_TRUE(f.recognizer.waitInside());
    f.lib.annotate(item.id, ocrtest::croppedScene(5));
    f.recognizer.release();
    running.waitForFinished();
    EXPECT_FALSE(f.lib.row(item.id));
    EXPECT_EQ(f.lib.ocr.ocrCandidates(10), QStringList({item.id}));
}

TEST(OCRWorker, RecognisesTheImageAsAnnotated) {
    Library lib;
    FakeRecognizer recognizer;
    OCRWorker worker(lib.ocr, lib.storage, recognizer);  // the annotation renderer
    const CaptureItem item = lib.capture();
    lib.annotate(item.id, ocrtest::croppedScene(4));
    worker.process(item.id, {}).waitForFinished();
    EXPECT_EQ(lib.row(item.id)->state, OCRState::ready);
    const QImage recognised = QImage::fromData(recognizer.lastPng(), "PNG");
    EXPECT_EQ(recognised.size(), QSize(4, 4));
}

// What the person typed is added to the recognised text as typed, unless a
// privacy mark hides it in the saved image or the crop leaves it out.
TEST(OCRWorker, AddsTheWordsWrittenWithTheTextToolUnlessHidden) {
    const auto mark = [](AnnotationTool tool, AnnotationRect rect, const QString& text = {}) {
        AnnotationObject object;
        object.id = newIdentifier();
        object.tool = tool;
        object.rect = rect;
        object.text = text;
        object.number = tool == AnnotationTool::number ? 1 : 0;
        return object;
    };
    const AnnotationRect left{0, 0, 40, 20}, right{60, 0, 40, 20}, lower{0, 40, 40, 20};
    const auto label = [&](AnnotationRect at, const char* text) {
        return mark(AnnotationTool::text, at, QString::fromUtf8(text));
    };
    struct Case {
        const char* name;
        std::optional<AnnotationRect> crop;
        std::vector<AnnotationObject> marks;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"labels in drawing order, badge and arrow add nothing", std::nullopt,
         {label(right, "두번째 second"), mark(AnnotationTool::number, left), label(lower, "첫째\n줄바꿈"),
          mark(AnnotationTool::rectangle, left)},
         {"두번째 second", "첫째\n줄바꿈"}},
        {"blank label", std::nullopt, {label(left, "  ")}, {}},
        {"redaction drawn before the label still covers it", std::nullopt,
         {mark(AnnotationTool::redact, {30, 10, 5, 5}), label(left, "숨김"), label(right, "보임")}, {"보임"}},
        {"blur drawn after the label", std::nullopt, {label(left, "숨김"), mark(AnnotationTool::blur, {35, 15, 30, 3})},
         {}},
        {"pixelation drawn after the label", std::nullopt,
         {label(left, "숨김"), mark(AnnotationTool::pixelate, left), label(right, "보임")}, {"보임"}},
        {"label written over a blur", std::nullopt, {mark(AnnotationTool::blur, left), label(left, "위에 씀")},
         {"위에 씀"}},
        {"label outside the crop", AnnotationRect{0, 0, 50, 30}, {label(left, "안"), label(lower, "밖")}, {"안"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writtenText(AnnotationScene(100, 60, c.crop, c.marks)), c.expected);
    }

    // The worker stores them after what the recogniser read.
    WorkerFixture f;
    const CaptureItem item = f.lib.capture();
    f.lib.annotate(item.id, AnnotationScene(8, 6, std::nullopt, {label({1, 1, 4, 3}, "MAGNOLIA")}));
    f.process(item.id);
    EXPECT_EQ(f.lib.row(item.id)->text, f.recognizer.result.text + "\nMAGNOLIA");
    f.recognizer.result.text.clear();
    const CaptureItem blank = f.lib.capture();
    f.lib.annotate(blank.id, AnnotationScene(8, 6, std::nullopt, {label({1, 1, 4, 3}, "MAGNOLIA")}));
    f.process(blank.id);
    EXPECT_EQ(f.lib.row(blank.id)->text, "MAGNOLIA");
}
