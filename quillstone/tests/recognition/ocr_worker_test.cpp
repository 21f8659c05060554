/*
 * Runs the OCR worker end to end on a temporary library with a fake recogniser, then reads back
 * the stored row to see what each run left behind. A test captures an item, changes the library,
 * the recogniser or the stop token as its case needs, calls process and waits for the returned
 * future. Where recognition is held, the test first waits until the recogniser has been entered,
 * then acts, and only then releases it or requests the stop. The last two tests also call
 * writtenText and visibleText directly on tables of marks, before checking that the worker joins
 * both results in the stored text.
 */
#include "fake_recognizer.h"
#include "recognition_fixture.h"

#include "recognition/ocr_worker.h"

#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

using namespace quillstone;
using ocrtest::FakeRecognizer;
using ocrtest::Library;

namespace {

// The rendered image as the fake renderer makes it: the original with a
// marker, so a test can tell that what was recognised went through it.
QByteArray rendered(const QByteArray& original) { return "rendered:" + original; }

// The render callback captures this, so a fixture must stay where it was built and not be copied
// or moved. The worker is declared after the library and the recogniser it is given, so it is
// destroyed before them.
struct WorkerFixture {
    Library lib;
    FakeRecognizer recognizer;
    // Read at the moment of rendering, so a test may set it at any time before it starts the run.
    bool failRendering = false;
    QByteArray renderedOriginal;
    AnnotationScene renderedScene;
    OCRWorker worker{lib.ocr, lib.storage, recognizer, [this](const QByteArray& original, const AnnotationScene& scene) {
                         // Thrown before anything is recorded, so a failed rendering leaves both
                         // recorded members as they were.
                         if (failRendering) throw std::runtime_error("rendering");
                         renderedOriginal = original;
                         renderedScene = scene;
                         return rendered(original);
                     }};

    // Lets a held recognition go before the worker waits for it, also when a
    // test ends early.
    struct Releaser {
        FakeRecognizer& recognizer;
        // This member is declared last and so destroyed first, which puts the release ahead of the
        // worker's destructor. When a failed ASSERT returns from a test, this is the release that
        // still happens.
        ~Releaser() { recognizer.release(); }
    } releaser{recognizer};

    // Blocks until the run is over, so the row and the recorded rendering can be read without a
    // race. The default token has no stop source and can never ask for a stop.
    void process(const QString& itemID, std::stop_token stop = {}) { worker.process(itemID, stop).waitForFinished(); }
};

}  // namespace

TEST(OCRWorker, OutcomeOfARun) {
    struct Case {
        const char* name;
        // Called between the capture and the run; an empty function means the case changes nothing
        // there.
        std::function<void(WorkerFixture&, const CaptureItem&)> before;
        std::optional<OCRState> state;  // none: no row
        // Null means the row must carry no error code. It is compared only when a row is both
        // expected and found.
        const char* errorCode;
        bool recognizerCalled;
    };
    // One Latin letter takes one byte in UTF-8, so a length of kMaxTextBytes + 1 is exactly one
    // byte over the limit.
    const auto text = [](qsizetype size) { return QString(size, QLatin1Char('a')); };
    // Three kinds of outcome are expected. An item that is not eligible, a stop or a reported
    // cancellation leaves no row; unreadable annotations give sourceUnreadable; a fault in the
    // image, the rendering, the recogniser or the text size gives recognitionFailed. The last
    // column separates faults met before the recogniser is called from those met after.
    const std::vector<Case> cases = {
        {"recognised", nullptr, OCRState::ready, nullptr, true},
        {"item trashed", [](WorkerFixture& f, const CaptureItem& i) { f.lib.store.trashItem(i.id); }, std::nullopt, nullptr, false},
        {"image not ready", [](WorkerFixture& f, const CaptureItem& i) { f.lib.exec("UPDATE image_assets SET status='pending' WHERE id=?", *i.assetID); }, std::nullopt, nullptr, false},
        {"stopped before it starts", nullptr, std::nullopt, nullptr, false},
        {"annotations unreadable", [](WorkerFixture& f, const CaptureItem& i) { f.lib.annotateRaw(i.id, "not a scene"); }, OCRState::failed, "sourceUnreadable", false},
        {"image file deleted", [](WorkerFixture& f, const CaptureItem& i) { QFile::remove(f.lib.storage.originalPath(*i.assetID)); }, OCRState::failed, "recognitionFailed", false},
        {"image file changed", [](WorkerFixture& f, const CaptureItem& i) {
             // The replacement is black but also 8 x 6, so width and height still agree with the
             // record and only the bytes differ.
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
        // The before function cannot reach the stop source, so this case is picked by its name.
        // The text here must match the table entry, or that case would run without a stop.
        if (QByteArray(c.name) == "stopped before it starts") stop.request_stop();
        f.process(item.id, stop.get_token());

        const std::optional<OCRRecord> row = f.lib.row(item.id);
        EXPECT_EQ(row.has_value(), c.state.has_value());
        // A missing or unexpected row has already been reported above; this guard keeps the test
        // from dereferencing an empty optional.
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
            // Read through the store because the fixture's row() does not load the engine
            // revision.
            const OCRRecord stored = *f.lib.ocr.ocrResult(item.id);
            EXPECT_EQ(stored.text, f.recognizer.result.text);
            EXPECT_EQ(stored.engineRevision, 50300);
        }
        // Checked for every case, so a failed or stopped run must also leave the worker idle.
        EXPECT_FALSE(f.worker.isRunning());
    }
}

// A row in any of these three end states keeps process from starting over. The unchanged
// generation ID shows that the row was not replaced by an identical looking one.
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
        // Without this wait the stop could arrive before recognition begins, which is a different
        // case, and the check for a recognizing row would race with the worker.
        ASSERT_TRUE(f.recognizer.waitInside());
        EXPECT_EQ(f.lib.row(item.id)->state, OCRState::recognizing);
        // The cancellation has to be recorded before the stop is requested. The other way round,
        // the worker could remove the row before there was anything to cancel.
        if (userCancelled) f.lib.ocr.cancelOCR(item.id);
        stop.request_stop();
        // Nothing has released the recogniser yet, so the run has to end through the stop.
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
    // A refused request returns a future that is already finished, so a finished future alone does
    // not mean the item was processed. The missing row and the single recogniser call below tell
    // the two apart.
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
    // The run began with an item without annotations. Its result now belongs to an outdated source
    // and must not be stored.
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
    // The capture is 8 x 6, so a size of 4 x 4 shows that the crop was applied before recognition.
    EXPECT_EQ(recognised.size(), QSize(4, 4));
}

namespace {

AnnotationObject mark(AnnotationTool tool, AnnotationRect rect, const QString& text = {}) {
    AnnotationObject object;
    object.id = newIdentifier();
    object.tool = tool;
    object.rect = rect;
    object.text = text;
    // Only a number badge carries a number; for other tools it stays 0.
    object.number = tool == AnnotationTool::number ? 1 : 0;
    return object;
}

}  // namespace

// What the person typed is added to the recognised text as typed, unless a
// privacy mark covers the pixels its glyphs are drawn on or the crop leaves
// them all out. The box of a label is mostly empty: a mark on the empty part
// hides nothing of it.
TEST(OCRWorker, AddsTheWordsWrittenWithTheTextToolUnlessTheirGlyphsAreHidden) {
    // A label box of 240 x 100 whose one line of 16-pixel text lies in its
    // top 25 pixels and left 110.
    const AnnotationRect box{20, 20, 240, 100};
    const auto label = [&](const char* text, AnnotationRect at = {20, 20, 240, 100}) {
        return mark(AnnotationTool::text, at, QString::fromUtf8(text));
    };
    // The glyphs lie within x 20 to 130 and y 20 to 45. The first mark, x 24 to 54 and y 26 to 34,
    // is inside that area; the second starts at y 75, 30 pixels below it; the third starts at x
    // 180, 50 pixels to its right. All three are inside the label's box, so judging by the box
    // alone would fail the second and third.
    const AnnotationRect onGlyphs{24, 26, 30, 8}, belowGlyphs{20, 75, 200, 20}, rightOfGlyphs{180, 20, 80, 30};
    struct Case {
        const char* name;
        std::optional<AnnotationRect> crop;
        std::vector<AnnotationObject> marks;
        QStringList expected;
    };
    // A redaction hides glyphs wherever it stands in the drawing order, while a label written over
    // an earlier blur stays readable. The crop case starts at y 70, below glyphs that end at 45
    // but inside a box that reaches 120. In the last case the box is 8 pixels high, too low for a
    // line, so a 4 x 2 mark anywhere inside it hides the label.
    const std::vector<Case> cases = {
        {"labels in drawing order, badge and arrow add nothing", std::nullopt,
         {label("두번째 second", {20, 150, 240, 100}), mark(AnnotationTool::number, box), label("첫째\n줄바꿈"),
          mark(AnnotationTool::rectangle, box)},
         {"두번째 second", "첫째\n줄바꿈"}},
        {"blank label", std::nullopt, {label("  ")}, {}},
        {"redaction in the box, 30 px below the glyphs", std::nullopt,
         {label("MAGNOLIA"), mark(AnnotationTool::redact, belowGlyphs)}, {"MAGNOLIA"}},
        {"redaction in the box, right of the glyphs", std::nullopt,
         {mark(AnnotationTool::redact, rightOfGlyphs), label("MAGNOLIA")}, {"MAGNOLIA"}},
        {"redaction drawn before the label still covers its glyphs", std::nullopt,
         {mark(AnnotationTool::redact, onGlyphs), label("숨김"), label("보임", {20, 150, 240, 100})}, {"보임"}},
        {"blur drawn after the label over its glyphs", std::nullopt,
         {label("숨김 hidden"), mark(AnnotationTool::blur, onGlyphs)}, {}},
        {"blur drawn after the label below its glyphs", std::nullopt,
         {label("MAGNOLIA"), mark(AnnotationTool::blur, belowGlyphs)}, {"MAGNOLIA"}},
        {"pixelation drawn after the label over part of its glyphs", std::nullopt,
         {label("숨김 hidden"), mark(AnnotationTool::pixelate, {40, 30, 4, 4})}, {}},
        {"pixelation drawn after the label below its glyphs", std::nullopt,
         {label("MAGNOLIA"), mark(AnnotationTool::pixelate, belowGlyphs)}, {"MAGNOLIA"}},
        {"label written over a blur", std::nullopt, {mark(AnnotationTool::blur, onGlyphs), label("위에 씀")},
         {"위에 씀"}},
        {"crop holding the label's box but none of its glyphs", AnnotationRect{0, 70, 300, 200},
         {label("밖"), label("안", {20, 150, 240, 100})}, {"안"}},
        {"label whose text fits no line of its box is judged by its box", std::nullopt,
         {label("작은 상자", {20, 20, 60, 8}), mark(AnnotationTool::redact, {70, 26, 4, 2})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writtenText(AnnotationScene(300, 260, c.crop, c.marks)), c.expected);
    }

    // The worker stores them after what the recogniser read.
    WorkerFixture f;
    const CaptureItem item = f.lib.capture();
    // This box is too small for a line of text, so the label is judged by its box; with no mark
    // over it, it is kept.
    f.lib.annotate(item.id, AnnotationScene(8, 6, std::nullopt, {label("MAGNOLIA", {1, 1, 4, 3})}));
    f.process(item.id);
    EXPECT_EQ(f.lib.row(item.id)->text, f.recognizer.result.text + "\nMAGNOLIA");
    // With nothing recognised, the written text must stand alone, without a leading line break.
    f.recognizer.result.text.clear();
    const CaptureItem blank = f.lib.capture();
    f.lib.annotate(blank.id, AnnotationScene(8, 6, std::nullopt, {label("MAGNOLIA", {1, 1, 4, 3})}));
    f.process(blank.id);
    EXPECT_EQ(f.lib.row(blank.id)->text, "MAGNOLIA");
}

// The capture is read as taken; of what was read, the words a privacy mark
// covers even in part are left out and every other line stays as it was read.
TEST(OCRWorker, KeepsOnlyTheWordsNoPrivacyMarkCovers) {
    // Two lines as a recogniser places them on a 400 x 120 image.
    OCRRecognition read;
    read.text = QStringLiteral("The password is hunter2\n보고서 초안 확인");
    // The boxes are in pixels of the image that was read. The word that most cases aim at covers x
    // 192 to 282 and y 14 to 34.
    read.lines = {
        {QStringLiteral("The password is hunter2"), QRect(10, 10, 320, 30),
         {{QStringLiteral("The"), QRect(14, 14, 40, 20)},
          {QStringLiteral("password"), QRect(60, 14, 100, 20)},
          {QStringLiteral("is"), QRect(166, 14, 18, 20)},
          {QStringLiteral("hunter2"), QRect(192, 14, 90, 20)}}},
        {QStringLiteral("보고서 초안 확인"), QRect(10, 60, 260, 30),
         {{QStringLiteral("보고서"), QRect(14, 64, 70, 22)},
          {QStringLiteral("초안"), QRect(92, 64, 50, 22)},
          {QStringLiteral("확인"), QRect(150, 64, 50, 22)}}},
    };
    // Dropping the last word also drops the space before it.
    const QString withoutSecret = QStringLiteral("The password is\n보고서 초안 확인");
    struct Case {
        const char* name;
        std::optional<AnnotationRect> crop;
        std::vector<AnnotationObject> marks;
        bool placed;  // the recogniser told where it read
        QString expected;
    };
    // Touching a word is enough to lose it: the corner case overlaps its box by only 4 x 4 pixels,
    // the blur by its top two rows. The mark inside the line starts at y 36, below word boxes that
    // end at 34. With the crop at 100, 50 the mark at 192, 114 lands at 92, 64, the corner of the
    // middle word on the second line. When nothing is placed, a privacy mark costs the whole text,
    // even one far from the words.
    const std::vector<Case> cases = {
        {"no mark: the text as read", std::nullopt, {}, true, read.text},
        {"no privacy mark: the text as read", std::nullopt, {mark(AnnotationTool::rectangle, {192, 14, 90, 20})}, true,
         read.text},
        {"no privacy mark, nothing placed", std::nullopt, {mark(AnnotationTool::arrow, {0, 0, 5, 5})}, false, read.text},
        {"redaction over the word", std::nullopt, {mark(AnnotationTool::redact, {188, 10, 100, 28})}, true,
         withoutSecret},
        {"redaction over a corner of the word", std::nullopt, {mark(AnnotationTool::redact, {278, 30, 30, 10})}, true,
         withoutSecret},
        {"blur over part of the word", std::nullopt, {mark(AnnotationTool::blur, {230, 0, 10, 16})}, true,
         withoutSecret},
        {"pixelation over the word", std::nullopt, {mark(AnnotationTool::pixelate, {190, 12, 94, 24})}, true,
         withoutSecret},
        {"redaction a pixel clear of the words, inside the line", std::nullopt,
         {mark(AnnotationTool::redact, {12, 36, 300, 3})}, true, read.text},
        {"redaction over a whole line", std::nullopt, {mark(AnnotationTool::redact, {0, 0, 400, 45})}, true,
         QStringLiteral("보고서 초안 확인")},
        {"marks outside the crop", AnnotationRect{0, 0, 400, 100}, {mark(AnnotationTool::redact, {0, 105, 400, 10})},
         true, read.text},
        {"crop moves the image: the mark is judged where it lands", AnnotationRect{100, 50, 300, 70},
         {mark(AnnotationTool::redact, {100 + 92, 50 + 64, 10, 10})}, true, QStringLiteral("The password is hunter2\n보고서 확인")},
        {"privacy mark and nothing placed: nothing is kept", std::nullopt,
         {mark(AnnotationTool::blur, {300, 100, 10, 10})}, false, QString()},
    };
    // The image read (whatever the crop): each word's box filled with ink.
    QImage page(400, 120, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The braces end the painter before the page is encoded.
        QPainter painter(&page);
        for (const RecognizedLine& line : read.lines)
            for (const RecognizedWord& word : line.words) painter.fillRect(word.box, Qt::black);
    }
    const QByteArray png = quillstone::testing::encodeImage(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, because the lines may be cleared and the original is used
        // again.
        OCRRecognition recognition = read;
        if (!c.placed) recognition.lines.clear();
        const AnnotationScene scene(400, 120, c.crop, c.marks);
        EXPECT_EQ(visibleText(recognition, scene, png), c.expected);
        // An image that cannot be read leaves each word to be judged by its box.
        EXPECT_EQ(visibleText(recognition, scene, QByteArray("not a picture")), c.expected);
    }

    // The worker reads the capture with none of its marks and stores only
    // what is visible, then what was written.
    WorkerFixture f;
    // The words are set by hand, so the capture can be blank; it needs only the 400 x 120 size the
    // boxes were laid out on.
    f.recognizer.result = read;
    QImage image(400, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    const CaptureItem item = f.lib.capture(quillstone::testing::encodeImage(image));
    const AnnotationScene scene(400, 120, AnnotationRect{0, 0, 400, 110},
                                {mark(AnnotationTool::redact, {188, 10, 100, 28}),
                                 mark(AnnotationTool::text, {300, 60, 100, 50}, QStringLiteral("MAGNOLIA"))});
    f.lib.annotate(item.id, scene);
    // annotate leaves the item's redaction flag alone, so it is set here to agree with the scene.
    f.lib.exec("UPDATE items SET hasRedaction=1 WHERE id=?", item.id);
    f.process(item.id);
    const std::optional<OCRRecord> row = f.lib.row(item.id);
    ASSERT_TRUE(row && row->state == OCRState::ready);
    EXPECT_EQ(row->text, withoutSecret + "\nMAGNOLIA");
    // The renderer receives the crop but neither the redaction nor the label; both take effect on
    // the text afterwards.
    EXPECT_EQ(f.renderedScene, AnnotationScene(400, 120, AnnotationRect{0, 0, 400, 110}));
}
