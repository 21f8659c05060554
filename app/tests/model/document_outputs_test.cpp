// Outputs of a whole work through the real model on a temporary library:
// the run every output goes through, the clipboard copy and the file export.
#include "output_fixture.h"
#include "sharing/document_clipboard.h"
#include "sharing/document_file_export.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "store/store_error.h"
#include "time_scale.h"
#include "util/document_error.h"
#include "util/fs.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTest>

using namespace modeltest;
using quillstone::DocumentClipboard;
using quillstone::DocumentFileExport;

namespace {

TEST(DocumentOutputRun, CancellingStopsTheRunOnceAndLateProgressIsDropped) {
    OutputFixture o;
    for (int i = 0; i < 3; ++i) o.capture(QStringLiteral("메모 %1").arg(i));
    const QString cancelling = QStringLiteral("문서 출력을 중단하고 임시 파일을 정리하는 중입니다.");

    // Nothing runs: a cancel changes nothing, not even the status line.
    o.model->testAccess().setStatusMessage(QStringLiteral("이전 상태"));
    // The status line is given a known text first, so a cancel that cleared or replaced it would
    // show.
    o.model->cancelDocumentOutput();
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("이전 상태"));
    o.expectIdle();

    o.model->copyWork(true);
    EXPECT_TRUE(o.model->isExporting());
    EXPECT_TRUE(o.model->canCancelDocument());
    EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::preparing());
    o.model->copyWork(true);  // a second output is refused while one runs
    o.model->cancelDocumentOutput();
    EXPECT_EQ(o.model->statusMessage(), cancelling);
    EXPECT_TRUE(o.model->isCancellingDocument());
    EXPECT_FALSE(o.model->canCancelDocument());
    // The number of entries is compared and not the text, because a second cancel that set the
    // same line again would otherwise look like no change.
    const qsizetype seen = o.statuses.size();
    o.model->cancelDocumentOutput();  // the second request does nothing
    EXPECT_EQ(o.statuses.size(), seen);

    ASSERT_TRUE(o.waitIdle());
    QCoreApplication::processEvents();  // progress still queued behind the end
    o.expectIdle();
    // After the cancel request no progress line was shown, only the ending.
    const qsizetype at = o.statuses.indexOf(cancelling);
    ASSERT_GE(at, 0);
    // mid(at) takes everything from the cancel line to the end of the record, so one progress line
    // anywhere behind it, even after the closing message, breaks the equality.
    EXPECT_EQ(o.statuses.mid(at), (QStringList{cancelling, QStringLiteral("문서 복사를 중단했습니다. 원본과 메모는 그대로입니다.")}));
    EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::cancelled());
    // The cancelled copy must leave the clipboard as it was, so not even a partial document may be
    // written.
    EXPECT_EQ(o.pasteboard->writes, 0);
}

TEST(DocumentOutputRun, ProgressOfTheCurrentRunIsShown) {
    OutputFixture o;
    for (int i = 0; i < 2; ++i) o.capture(QStringLiteral("메모"));
    o.model->copyWork(true);
    ASSERT_TRUE(o.waitIdle());
    QCoreApplication::processEvents();
    // The progress lines are picked out of the recorded history, because by now the status line
    // itself already shows the result.
    const QStringList progress = o.statuses.filter(QStringLiteral("문서 준비 "));
    ASSERT_FALSE(progress.isEmpty());
    // Two captures make the last step 2/2. The size between the two checked parts depends on the
    // encoded images, so only the text around it is compared.
    EXPECT_TRUE(progress.last().startsWith(QStringLiteral("문서 준비 2/2 · 원본 기준 약 "))) << progress.last().toStdString();
    EXPECT_TRUE(progress.last().endsWith(QStringLiteral(" (출력 형식에 따라 달라짐)")));
    // The result replaces the progress line.
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("이미지와 메모를 문서 형식으로 복사했습니다."));
    o.expectIdle();
}

TEST(CopyWork, EachKindPutsItsItemOnTheClipboard) {
    struct Case {
        const char* name;
        bool asDocument;
        bool withImages;
        QStringList types;
        QString done;
    };
    // The order matters: the list is compared as a whole with the types found on the pasteboard,
    // so RTF has to come first, then HTML, then plain text.
    const QStringList documentTypes{DocumentClipboard::rtfType, DocumentClipboard::htmlType, DocumentClipboard::textType};
    // A chat copy depends on what the work holds. Two captures and one note become a single PNG,
    // and its message counts all 3 items; two notes without any capture go out in the same three
    // text types as a document, though asDocument is false.
    const Case cases[] = {
        {"document", true, true, documentTypes, QStringLiteral("이미지와 메모를 문서 형식으로 복사했습니다.")},
        {"chat with images", false, true, {DocumentClipboard::pngType},
         QStringLiteral("3개 항목을 한 장으로 복사했습니다. 대화창에 붙여넣으세요.")},
        {"chat without images", false, false, documentTypes, QStringLiteral("메모를 복사했습니다. 붙여넣으세요.")},
    };
    // Each case gets a fresh fixture, so the count of one pasteboard write belongs to that case
    // alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFixture o;
        if (c.withImages) {
            o.capture(QStringLiteral("첫 캡처"));
            o.capture(QStringLiteral("둘째 캡처"));
        }
        o.store().addItem(o.workID, quillstone::SourceKind::note, QStringLiteral("글 메모"), std::nullopt);
        // Keeps the case without images at two items, so it covers a work of several notes and not
        // just a lone one.
        if (!c.withImages) o.store().addItem(o.workID, quillstone::SourceKind::note, QStringLiteral("또 하나"), std::nullopt);
        o.model->copyWork(c.asDocument);
        ASSERT_TRUE(o.waitIdle());
        EXPECT_EQ(o.pasteboard->writes, 1);
        EXPECT_EQ(o.pasteboard->types(), c.types);
        EXPECT_EQ(o.model->statusMessage(), c.done);
        EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::copied(c.done));
        // The two content checks apply to whichever type is there. The types comparison above has
        // already failed the test if the expected one is missing, so a skipped check hides
        // nothing.
        if (const QByteArray* text = o.pasteboard->content.data(DocumentClipboard::textType)) {
            EXPECT_TRUE(QString::fromUtf8(*text).contains(QStringLiteral("글 메모")));
        }
        if (const QByteArray* png = o.pasteboard->content.data(DocumentClipboard::pngType)) {
            EXPECT_FALSE(QImage::fromData(*png, "PNG").isNull());
        }
        o.expectIdle();
    }
}

TEST(CopyWork, AnEditBeforeTheWriteKeepsTheOldClipboard) {
    OutputFixture o;
    const quillstone::CaptureItem item = o.capture(QStringLiteral("처음"));
    // The copy writes the notes once more just before the clipboard; an edit
    // landing there makes the prepared document stale.
    o.f.input->onCommit = [&] {  // the first write of the notes, at the start
        // The first call only swaps the hook, and the second call makes the edit. Editing on the
        // first call would change the note at the start of the copy, and the document would then
        // be prepared from the new text instead of becoming stale.
        o.f.input->onCommit = [&] { o.store().updateNote(item.id, QStringLiteral("바뀐 메모")); };
    };
    o.model->copyWork(true);
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.pasteboard->writes, 0);
    // The person reads first that nothing was copied and then the reason. The reason comes from
    // StoreError itself, so the test follows its wording.
    const QString refused = QStringLiteral("클립보드에 복사하지 않았습니다. ") +
                            quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description();
    EXPECT_EQ(o.model->statusMessage(), refused);
    EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::failed(refused));
    o.expectIdle();
}

// The copy belongs to the work it was started for, not to the one selected when it ends. The
// status line says that the previous work was copied, while the copy feedback stays idle, since
// the work now on screen was not the one copied.
TEST(CopyWork, AnotherWorkSelectedMeanwhileStillGetsTheCopiedWork) {
    OutputFixture o;
    o.capture(QStringLiteral("처음 작업의 메모"));
    const quillstone::Project other = o.store().createProject(QStringLiteral("다른 프로젝트"));
    o.model->copyWork(true);
    o.model->selectProject(other.id);
    // Guards the premise: if selecting the project left the old work selected, the checks below
    // would prove nothing.
    ASSERT_NE(o.model->selectedWorkID(), o.workID);
    ASSERT_TRUE(o.waitIdle());
    ASSERT_EQ(o.pasteboard->writes, 1);
    EXPECT_TRUE(QString::fromUtf8(*o.pasteboard->content.data(DocumentClipboard::textType))
                    .contains(QStringLiteral("처음 작업의 메모")));
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("이전 작업을 복사했습니다."));
    EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::idle());
}

// A work without items is accepted by copyWork and fails only as the run's result, so the test
// waits for idle before it reads the error text.
TEST(CopyWork, AnEmptyWorkFailsWithTheDocumentText) {
    OutputFixture o;
    o.model->copyWork(true);
    ASSERT_TRUE(o.waitIdle());
    const QString empty = quillstone::DocumentError(quillstone::DocumentError::Code::emptyWork).description();
    EXPECT_EQ(o.model->statusMessage(), empty);
    EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::failed(empty));
    EXPECT_EQ(o.pasteboard->writes, 0);
    o.expectIdle();
}

// Returns the tool's exit code, or -1 when it could not be started, ran past the time limit or
// crashed. Callers compare with 0, so a missing tool fails the test and does not pass unnoticed.
int exitCode(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(quillstone::testing::scaled(30000))) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Takes each format through the whole path: the save dialog with its proposed name, the written
// output, the message and the remembered folder. The title holds a colon and a slash so that the
// proposed name has to differ from it.
TEST(ExportWork, EveryFormatReachesItsFileUnderTheProposedName) {
    for (const DocumentFileExport::Format format : DocumentFileExport::allFormats) {
        const QString raw = DocumentFileExport::rawValue(format);
        SCOPED_TRACE(raw.toStdString());
        OutputFixture o;
        o.capture(QStringLiteral("첫 캡처"));
        o.store().addItem(o.workID, quillstone::SourceKind::note, QStringLiteral("글 메모"), std::nullopt);
        o.store().renameWork(o.workID, QStringLiteral("Plan: A/B"));
        // The rename went straight to the store, so the model's lists are refreshed before it is
        // asked for a name.
        o.model->refreshWorkLists();
        const QString folder = QDir(o.f.temp.path()).filePath(QStringLiteral("내보내기"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const bool isFolder = format == DocumentFileExport::Format::folder;
        // The colon and the slash each become a space: "Plan: A/B" turns into "Plan", two spaces,
        // then "A B". A file format adds a dot and its raw value, while a folder gets no
        // extension.
        const QString name = isFolder ? QStringLiteral("Plan  A B") : QStringLiteral("Plan  A B.") + raw;
        const QString target = QDir(folder).filePath(name);
        // The answer has to be in place before the export is asked for, because the request is
        // checked right after the call, ahead of any waiting.
        o.chooser->saveAnswers.push_back(target);

        o.model->chooseDocumentExport(format);
        ASSERT_EQ(o.chooser->saveRequests.size(), 1);
        EXPECT_EQ(o.chooser->saveRequests[0].title, DocumentFileExport::title(format));
        EXPECT_EQ(o.chooser->saveRequests[0].suggestedName, name);
        // Name filters are expected for every format but the folder, which has no file type to
        // filter by.
        EXPECT_EQ(o.chooser->saveRequests[0].nameFilters.isEmpty(), isFolder);
        ASSERT_TRUE(o.waitIdle());
        EXPECT_EQ(o.model->errorMessage(), std::nullopt);
        // What was saved, and where, with the particle of the word before
        // the bracketed name.
        const QString saved = format == DocumentFileExport::Format::zip
                                  ? QStringLiteral("이미지·메모 묶음 (ZIP)을")
                                  : DocumentFileExport::title(format) + QStringLiteral("를");
        EXPECT_EQ(o.model->statusMessage(), saved + QStringLiteral(" 저장했습니다. 저장 위치: ") + target);
        // The remembered place is the folder that holds the output, also when the output is itself
        // a folder.
        EXPECT_EQ(o.model->lastDocumentExportParent(), folder);
        // Only a folder export leaves an agent reference behind; the single-file formats must not
        // set one.
        EXPECT_EQ(o.model->agentReference().has_value(), isFolder);
        // PDF and ZIP are opened by outside tools, pdfinfo and unzip in its test mode, so both
        // must be installed where the tests run. A folder is checked for its notes and its first
        // image, and the remaining formats only for not being empty.
        switch (format) {
        case DocumentFileExport::Format::pdf:
            EXPECT_EQ(exitCode(QStringLiteral("pdfinfo"), {target}), 0);
            break;
        case DocumentFileExport::Format::zip:
            EXPECT_EQ(exitCode(QStringLiteral("unzip"), {QStringLiteral("-tq"), target}), 0);
            break;
        case DocumentFileExport::Format::folder:
            EXPECT_TRUE(QFileInfo(QDir(target).filePath(QStringLiteral("notes.md"))).isFile());
            EXPECT_TRUE(QFileInfo(QDir(target).filePath(QStringLiteral("images/001.png"))).isFile());
            break;
        default:
            EXPECT_GT(QFileInfo(target).size(), 0);
        }
        // Nothing is left beside the output.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
        o.expectIdle();
    }
}

TEST(ExportWork, AnExistingTargetIsRefusedAndKept) {
    OutputFixture o;
    o.capture(QStringLiteral("메모"));
    const QString target = QDir(o.f.temp.path()).filePath(QStringLiteral("있는 파일.html"));
    writeFile(target, "이전 내용");
    // Calling exportWork directly skips the save dialog, so the refusal has to come from the
    // export itself and not from a question about replacing the file.
    o.model->exportWork(o.workID, DocumentFileExport::Format::html, target);
    ASSERT_TRUE(o.waitIdle());
    // A refused export speaks through the error alone. The status line stays empty, so it cannot
    // be taken for a saved file.
    EXPECT_EQ(o.model->statusMessage(), std::nullopt);
    EXPECT_EQ(o.model->errorMessage(),
              quillstone::DocumentError(quillstone::DocumentError::Code::targetExists).description());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reading the bytes back shows that the old file was neither truncated nor replaced on the way
    // to the refusal.
    EXPECT_EQ(file.readAll(), QByteArray("이전 내용"));
    o.expectIdle();
}

TEST(ExportWork, CancellingWhilePreparingWritesNothing) {
    OutputFixture o;
    for (int i = 0; i < 3; ++i) o.capture(QStringLiteral("메모"));
    o.model->setErrorMessage(QStringLiteral("이전 오류"));
    const QString target = QDir(o.f.temp.path()).filePath(QStringLiteral("중단.pdf"));
    o.model->exportWork(o.workID, DocumentFileExport::Format::pdf, target);
    // The cancel follows the start directly, with no waiting in between, and three captures give
    // the run some preparing to do.
    o.model->cancelDocumentOutput();
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("문서 저장을 중단했습니다. 원본과 메모는 그대로입니다."));
    EXPECT_FALSE(QFileInfo::exists(target));
    // The export would have been written into this same folder. The prefix searched for begins
    // with a dot, so the listing must include hidden entries or a leftover would go unseen.
    EXPECT_EQ(QDir(o.f.temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".glimmerpad-file-")),
              QStringList());
    o.expectIdle();
}

TEST(RevealFolders, OnlyAFolderIsRevealedAndAnythingElseIsReported) {
    OutputFixture o;
    QList<QList<QUrl>> revealed;
    // Stands in for the file manager: it records the URLs it is handed, so the size of revealed
    // counts the folders that would have been opened.
    const auto reveal = [&](const QList<QUrl>& urls) { revealed.append(urls); };
    const QString exportPrefix = QStringLiteral("문서 저장 위치를 열 수 없습니다. ");

    // Without an earlier export there is no folder to open, and that is not an error: the call
    // neither reveals nor reports.
    o.model->revealDocumentExportDirectory(reveal);  // nothing exported yet
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_EQ(o.model->retentionError(), std::nullopt);

    o.model->revealLibraryDirectory(reveal);
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_EQ(revealed[0], QList<QUrl>{QUrl::fromLocalFile(*o.model->libraryDirectory())});

    o.capture(QStringLiteral("메모"));
    const QString folder = QDir(o.f.temp.path()).filePath(QStringLiteral("내보낸 곳"));
    ASSERT_TRUE(QDir().mkpath(folder));
    o.model->exportWork(o.workID, DocumentFileExport::Format::html, QDir(folder).filePath(QStringLiteral("a.html")));
    ASSERT_TRUE(o.waitIdle());
    o.model->revealDocumentExportDirectory(reveal);
    ASSERT_EQ(revealed.size(), 2);
    // What is revealed is the folder around a.html, not the file itself.
    EXPECT_EQ(revealed[1], QList<QUrl>{QUrl::fromLocalFile(folder)});

    // The folder replaced by a file, then by a link to a folder, then gone.
    const QString invalid =
        exportPrefix + quillstone::ImageStorageError(quillstone::ImageStorageError::Code::invalidID).description();
    // The model still remembers this path from the export, so each change made to it on disk tests
    // what is found there at the moment of the reveal.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeFile(folder, "파일");
    o.model->revealDocumentExportDirectory(reveal);
    EXPECT_EQ(o.model->retentionError(), invalid);
    ASSERT_TRUE(QFile::remove(folder));
    // The link leads to a real folder and is refused all the same, so the check looks at the link
    // itself and does not follow it.
    ASSERT_TRUE(QFile::link(o.f.temp.path(), folder));
    o.model->revealDocumentExportDirectory(reveal);
    EXPECT_EQ(o.model->retentionError(), invalid);
    ASSERT_TRUE(QFile::remove(folder));
    o.model->revealDocumentExportDirectory(reveal);
    // A missing folder is reported as a file error with ENOENT, unlike the file and the link,
    // which exist but are of the wrong kind.
    EXPECT_EQ(o.model->retentionError(),
              exportPrefix + quillstone::FileError(quillstone::FileError::Code::io, ENOENT).description());
    // Still the two earlier reveals: none of the three refused calls reached the callback.
    EXPECT_EQ(revealed.size(), 2);

    // A successful reveal leaves the earlier error in place.
    o.model->revealLibraryDirectory(reveal);
    EXPECT_EQ(revealed.size(), 3);
    EXPECT_TRUE(o.model->retentionError().has_value());
}

// A work's output refused because the note changed while it was made (typed
// on right after the person asked for it) says first that nothing was
// written, copied or handed on, then why, until they act on it: typing on,
// and the autosave that follows, leave the refusal in sight; the next output
// asked for takes its place.
TEST(OutputRefusal, SaysNothingWasMadeAndStaysWhileThePersonTypesOn) {
    const QString stale = quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description();
    // One row for each output: how to start it, where its refusal is shown, and the sentence that
    // says what was not done.
    struct Case {
        const char* label;
        std::function<void(OutputFixture&, const QString& path)> start;
        bool inStatusLine;  // a copy's refusal is its feedback; other outputs' the error
        QString notDone;
    };
    // Builds a start function for one format. The format is captured by value because the returned
    // function runs long after saveAs has ended.
    const auto saveAs = [](DocumentFileExport::Format format) {
        return [format](OutputFixture& o, const QString& path) { o.model->exportWork(o.workID, format, path); };
    };
    const std::vector<Case> cases{
        {"HTML export", saveAs(DocumentFileExport::Format::html), false,
         QStringLiteral("웹 문서 (HTML)를 저장하지 않았습니다.")},
        {"PDF export", saveAs(DocumentFileExport::Format::pdf), false, QStringLiteral("PDF 문서를 저장하지 않았습니다.")},
        {"document copy", [](OutputFixture& o, const QString&) { o.model->copyWork(true); }, true,
         QStringLiteral("클립보드에 복사하지 않았습니다.")},
        {"combined image copy", [](OutputFixture& o, const QString&) { o.model->copyWork(false); }, true,
         QStringLiteral("클립보드에 복사하지 않았습니다.")},
        {"hand-off", [](OutputFixture& o, const QString&) { o.model->prepareChecklist(false); }, true,
         QStringLiteral("문서를 전달하지 않았습니다.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OutputFixture o;
        const quillstone::CaptureItem item = o.capture(QStringLiteral("처음"));
        const QString path = QDir(o.f.temp.path()).filePath(QStringLiteral("문서.html"));
        // Read anew at each check. A copy or hand-off is looked up in statusLine and not in
        // statusMessage, because the autosave below replaces the message while the line must go on
        // showing the refusal.
        const auto refusal = [&] {
            return c.inStatusLine ? std::optional(o.model->statusLine()) : o.model->errorMessage();
        };
        // The note typed lands just before the output would be handed on.
        o.f.input->onCommit = [&] {
            // As in the clipboard test, the first call only arms the hook and the second makes the
            // edit, but here it goes through the model's updateNote, the way typing does.
            o.f.input->onCommit = [&] { o.model->updateNote(item.id, QStringLiteral("처음 고침")); };
        };
        const QString refused = c.notDone + QLatin1Char(' ') + stale;
        c.start(o, path);
        ASSERT_TRUE(o.waitIdle());
        EXPECT_EQ(refusal(), refused);

        o.model->updateNote(item.id, QStringLiteral("처음 고침 또"));
        // Waits for both signs of the autosave, no drafts left and its status message, so the next
        // check comes after the event that could have pushed the refusal away.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return o.model->editorDrafts().isEmpty() && o.model->statusMessage() == QStringLiteral("자동 저장됨"); },
            quillstone::testing::scaled(5000)));
        EXPECT_EQ(refusal(), refused);
        if (c.inStatusLine) EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::failed(refused));
        EXPECT_EQ(o.pasteboard->writes, 0);
        // The path is checked in all cases, though only the exports use it; for a copy or a
        // hand-off it simply must not appear.
        EXPECT_FALSE(QFileInfo::exists(path));

        // The hook stays installed and sets the same text at each call, and this second run is
        // still expected to go through.
        c.start(o, path);
        ASSERT_TRUE(o.waitIdle());
        EXPECT_NE(refusal(), refused);
        EXPECT_EQ(o.model->errorMessage(), std::nullopt);
        // One output means one result: an export leaves the file and no pasteboard write, while a
        // copy or a hand-off writes the pasteboard once and leaves no file. Both together, or
        // neither, would miss the sum of 1.
        EXPECT_EQ(o.pasteboard->writes + int(QFileInfo::exists(path)), 1);
    }
}

// An output ends whenever its background work does, in the middle of a
// syllable the person is composing: the drafts are written, but nothing asks
// the input method to commit (which would split or double the syllable).
TEST(OutputEnd, WritesTheDraftsAndLeavesTheCompositionAlone) {
    struct Case {
        const char* label;
        // The item ID is passed along because the image copy works on a single item, while the
        // other outputs take the whole work.
        std::function<void(OutputFixture&, const QString& itemID, const QString& path)> start;
    };
    const std::vector<Case> cases{
        {"image copy", [](OutputFixture& o, const QString& itemID, const QString&) { o.model->copyImage(itemID); }},
        {"document copy", [](OutputFixture& o, const QString&, const QString&) { o.model->copyWork(true); }},
        {"combined image copy", [](OutputFixture& o, const QString&, const QString&) { o.model->copyWork(false); }},
        {"HTML export",
         [](OutputFixture& o, const QString&, const QString& path) {
             o.model->exportWork(o.workID, DocumentFileExport::Format::html, path);
         }},
        {"hand-off", [](OutputFixture& o, const QString&, const QString&) { o.model->prepareChecklist(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OutputFixture o;
        const quillstone::CaptureItem item = o.capture(QStringLiteral("처음"));
        const QString path = QDir(o.f.temp.path()).filePath(QStringLiteral("문서.html"));
        c.start(o, item.id, path);
        // Both counters are read after the start, because the start is a moment the person chose
        // and may commit the composition. Only what the end of the run adds is judged.
        const int commitsAtStart = o.f.input->commits;
        const int writesAtStart = o.f.input->writes;
        ASSERT_TRUE(o.waitIdle());
        EXPECT_EQ(o.f.input->commits, commitsAtStart) << "the output's end committed the composition";
        // Shows that the drafts were written again after the start. Together with the unchanged
        // commit count it proves that the writing was done without asking the input method.
        EXPECT_GT(o.f.input->writes, writesAtStart);
        EXPECT_EQ(o.model->errorMessage(), std::nullopt);
        // The output must also have succeeded, with one file or one pasteboard write, since a run
        // that failed early would say little about a normal end.
        EXPECT_EQ(o.pasteboard->writes + int(QFileInfo::exists(path)), 1);
    }
}

}  // namespace
