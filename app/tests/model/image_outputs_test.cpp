// Outputs of one capture through the real model on a temporary library: the
// shared image copied, saved and dragged out, and the shareable note copied.
#include "annotation/annotation_store.h"
#include "model/sharing/shared_image_promise.h"
#include "output_fixture.h"
#include "pool_gate.h"
#include "sharing/sharing_source.h"
#include "store/store_error.h"
#include "time_scale.h"
#include "util/document_error.h"
#include "util/identifiers.h"

#include <QMimeData>
#include <sys/stat.h>
#include <utime.h>

using quillstone::testing::scaled;

using namespace modeltest;

namespace {

// Sends single captures, and whole works that hold private ones, to the clipboard, to files and
// into drags. The results are compared with the PNG that prepareSharing makes for the same item.
// Marks are drawn through the store, because a redaction without a reviewed shared note holds an
// output back until the review is saved. To place a change in the middle of an output, the tests
// use commit hooks, a gate on the thread pool, a dialog answered late, or the exporting flag set
// by hand. Results are read once the model is idle.
const QString stale = quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description();
const QString savedText = QStringLiteral("편집한 PNG 사본을 저장했습니다.");

// Reads the path's own mode without following a link and keeps only the permission and special
// bits. A failed lookup gives 0, which no check here expects.
mode_t modeOf(const QString& path) {
    struct stat attributes {};
    if (::lstat(QFile::encodeName(path).constData(), &attributes) != 0) return 0;
    return attributes.st_mode & 07777;
}

// A file that cannot be opened gives empty bytes, so a missing copy fails the comparison with the
// expected PNG.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds marked captures and the expected PNG to the output fixture, so a test can put an item into
// a private, reviewed or plain state in one call.
struct ImageFixture : OutputFixture {
    // A capture with a mark drawn on it (and a blur, which makes it private).
    quillstone::CaptureItem annotated(const QString& note, quillstone::AnnotationTool tool,
                                      const std::optional<QString>& sharedNote = std::nullopt) {
        const quillstone::CaptureItem item = capture(note);
        quillstone::AnnotationObject mark;
        mark.id = quillstone::newIdentifier();
        mark.tool = tool;
        mark.rect = quillstone::AnnotationRect{4, 4, 20, 12};
        const quillstone::CaptureItem saved = quillstone::saveAnnotations(
            store(), item.id, item.revision, quillstone::AnnotationScene(64, 40, std::nullopt, {mark}));
        // Uses the revision returned by the save above, because the one in item is from before the
        // mark was drawn. A missing note leaves a redaction unreviewed, while an empty string
        // still counts as a review, one that shares no text.
        if (sharedNote) store().reviewSharedNote(saved.id, saved.revision, *sharedNote);
        // The store was changed without the model, which has to read its items again before a test
        // asks it for an output.
        model->reloadItems();
        // Read once more, so the caller gets the revision left by the review as well.
        return store().item(saved.id);
    }
    QString out(const QString& name) const { return QDir(f.temp.path()).filePath(name); }
    // Renders at the moment of the call, so it gives the item's present state, not the one an
    // earlier output saw. The result is dereferenced without a check: the item needs an image and
    // no open review.
    QByteArray sharedPng(const QString& itemID) {
        return *quillstone::prepareSharing(*model->storage(), itemID).png;
    }
};

// Copies the same item three times: undisturbed, with a note edited midway, and with its marks
// changed midway. What counts is whether the change would alter the image.
TEST(ImageCopy, TheClipboardGetsExactlyThePreparedPngUnlessTheItemChanged) {
    ImageFixture o;
    const quillstone::CaptureItem item = o.annotated(QStringLiteral("메모"), quillstone::AnnotationTool::rectangle);
    o.model->copyImage(item.id);
    // The running state and its message are set within the call, before the wait begins.
    EXPECT_TRUE(o.model->isExporting());
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("이미지 준비 중"));
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("편집한 이미지를 복사했습니다."));
    EXPECT_EQ(o.pasteboard->types(), QStringList{QStringLiteral("image/png")});
    EXPECT_EQ(*o.pasteboard->content.data(QStringLiteral("image/png")), o.sharedPng(item.id));

    // A note typed while it renders: the image does not hold it, and is copied.
    o.f.input->onCommit = [&] {
        // The first commit only installs this function, so the note changes at a later commit,
        // when the copy is already under way.
        o.f.input->onCommit = [&] { o.store().updateNote(item.id, QStringLiteral("바뀜")); };
    };
    // Emptied so that the PNG found below must come from the second copy.
    o.pasteboard->content = {};
    o.model->copyImage(item.id);
    ASSERT_TRUE(o.waitIdle());
    ASSERT_EQ(o.pasteboard->writes, 2);
    // The expected PNG is rendered after the note was changed and is still the same, which shows
    // that the note has no part in it.
    EXPECT_EQ(*o.pasteboard->content.data(QStringLiteral("image/png")), o.sharedPng(item.id));
    EXPECT_EQ(o.model->errorMessage(), std::nullopt);

    // A mark drawn while it renders: refused, the clipboard as it was.
    o.f.input->onCommit = [&] {
        o.f.input->onCommit = [&] {
            // The revision is read at this moment, because the note edit above has moved the item
            // on since it was captured. Saving a scene without marks is enough to count as a
            // change of the image.
            quillstone::saveAnnotations(o.store(), item.id, o.store().item(item.id).revision,
                                        quillstone::AnnotationScene(64, 40, std::nullopt, {}));
        };
    };
    o.model->copyImage(item.id);
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.pasteboard->writes, 2);
    // The "preparing" message goes away with the refusal, and the error alone tells what happened.
    EXPECT_EQ(o.model->statusMessage(), std::nullopt);
    EXPECT_EQ(o.model->errorMessage(), QStringLiteral("이미지를 복사하지 않았습니다. ") + stale);
    // A refused copy must not leave the model marked as busy, or the next output would be turned
    // away.
    EXPECT_TRUE(o.model->canOutput());
}

// "편집한" is said only of an image with marks on it.
TEST(ImageCopy, AnImageWithoutMarksIsCopiedAsTheImage) {
    ImageFixture o;
    const quillstone::CaptureItem item = o.capture(QStringLiteral("그대로"));
    o.model->copyImage(item.id);
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.model->errorMessage(), std::nullopt);
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("이미지를 복사했습니다."));
    // An unmarked capture is still delivered as the prepared PNG, so only the wording differs from
    // a marked one.
    EXPECT_EQ(*o.pasteboard->content.data(QStringLiteral("image/png")), o.sharedPng(item.id));
}

// A plain capture shares its own note. A redacted one never shares the private note: it gives the
// reviewed text, or nothing at all until there has been a review.
TEST(NoteCopy, OnlyTheShareableTextLeaves) {
    struct Case {
        const char* name;
        std::function<QString(ImageFixture&)> make;
        std::optional<QString> copied;  // none: refused with the review text
    };
    // The empty string and the missing value mean different things here. After a review that left
    // the text empty, an empty text is copied; without a review, nothing is copied and the review
    // is offered.
    const Case cases[] = {
        {"plain capture", [](ImageFixture& o) { return o.capture(QStringLiteral("내 메모")).id; }, QStringLiteral("내 메모")},
        {"reviewed redaction",
         [](ImageFixture& o) {
             return o.annotated(QStringLiteral("비밀"), quillstone::AnnotationTool::blur, QStringLiteral("공개 설명")).id;
         },
         QStringLiteral("공개 설명")},
        {"reviewed redaction without a shared note",
         [](ImageFixture& o) { return o.annotated(QStringLiteral("비밀"), quillstone::AnnotationTool::blur, QString()).id; },
         QString()},
        {"unreviewed redaction",
         [](ImageFixture& o) { return o.annotated(QStringLiteral("비밀"), quillstone::AnnotationTool::blur).id; },
         std::nullopt},
    };
    const QString reviewText = quillstone::StoreError(quillstone::StoreError::Code::reviewRequired).description();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFixture o;
        const QString itemID = c.make(o);
        o.model->copyNote(itemID);
        // Tests whether a text is expected, not whether it has characters, so the reviewed but
        // empty note takes this branch.
        if (c.copied) {
            EXPECT_EQ(o.model->errorMessage(), std::nullopt);
            EXPECT_EQ(o.model->statusMessage(), QStringLiteral("공유용 설명을 복사했습니다."));
            // The count matters for the empty note, whose text alone could not be told from a
            // clipboard that was never written.
            ASSERT_EQ(o.pasteboard->writes, 1);
            EXPECT_EQ(QString::fromUtf8(*o.pasteboard->content.data(QStringLiteral("text/plain"))), *c.copied);
        } else {
            // Its review is offered where the copy was asked for.
            EXPECT_EQ(o.model->errorMessage(), std::nullopt);
            EXPECT_EQ(o.model->statusMessage(), reviewText);
            ASSERT_TRUE(o.model->sharedNoteReviewItem().has_value());
            EXPECT_EQ(o.model->sharedNoteReviewItem()->id, itemID);
            EXPECT_EQ(o.pasteboard->writes, 0);
        }
    }
}

// An output that would be refused is refused before its save dialog asks
// for a name, or before a copy runs: an unreviewed redaction offers its review
// in the window that asked, an empty work says so at once.
TEST(OutputNeeds, AReviewIsOfferedAndOtherRefusalsComeBeforeTheDialog) {
    using quillstone::DocumentFileExport;
    const QString reviewText = quillstone::StoreError(quillstone::StoreError::Code::reviewRequired).description();
    struct Case {
        const char* name;
        std::function<void(ImageFixture&, const QString& itemID, SheetHost host)> ask;
        SheetHost host;
        // True for the exports that open a save dialog. The copies set it to false, and the end of
        // each case is checked on the clipboard instead.
        bool asksName = true;  // otherwise it copies onto the clipboard
    };
    // Covers exports, whole-work copies and single-item copies from both places that can ask,
    // because the review has to open in the window the request came from.
    const Case cases[] = {
        {"PDF of the work from the sidebar",
         [](ImageFixture& o, const QString&, SheetHost host) {
             o.model->chooseDocumentExport(DocumentFileExport::Format::pdf, std::nullopt, host);
         },
         SheetHost::sidebar},
        {"folder of the work from the library",
         [](ImageFixture& o, const QString&, SheetHost host) {
             o.model->chooseDocumentExport(DocumentFileExport::Format::folder, false, host);
         },
         SheetHost::library},
        {"PNG of the item from the sidebar",
         [](ImageFixture& o, const QString& itemID, SheetHost host) { o.model->chooseImageExport(itemID, host); },
         SheetHost::sidebar},
        {"work copied as one image from the sidebar",
         [](ImageFixture& o, const QString&, SheetHost host) { o.model->copyWork(false, false, host); },
         SheetHost::sidebar, false},
        {"work copied as a document from the library",
         [](ImageFixture& o, const QString&, SheetHost host) { o.model->copyWork(true, false, host); },
         SheetHost::library, false},
        {"checklist from the sidebar",
         [](ImageFixture& o, const QString&, SheetHost host) { o.model->prepareChecklist(false, host); },
         SheetHost::sidebar, false},
        {"item's image copied from the sidebar",
         [](ImageFixture& o, const QString& itemID, SheetHost host) { o.model->copyImage(itemID, host); },
         SheetHost::sidebar, false},
        {"item's shared note copied from the library",
         [](ImageFixture& o, const QString& itemID, SheetHost host) { o.model->copyNote(itemID, host); },
         SheetHost::library, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFixture o;
        o.capture(QStringLiteral("공개 메모"));
        // The work also holds a public capture made earlier, so the review must pick out the
        // redacted item and not just the first one.
        const quillstone::CaptureItem redacted = o.annotated(QStringLiteral("비밀"), quillstone::AnnotationTool::redact);
        c.ask(o, redacted.id, c.host);
        EXPECT_TRUE(o.chooser->saveRequests.isEmpty());
        ASSERT_TRUE(o.model->sharedNoteReviewItem().has_value());
        EXPECT_EQ(o.model->sharedNoteReviewItem()->id, redacted.id);
        EXPECT_EQ(o.model->sharedNoteReviewHost(), c.host);
        EXPECT_EQ(o.model->statusMessage(), reviewText);
        EXPECT_EQ(o.model->errorMessage(), std::nullopt);
        // Waiting for a review is not a failed copy, so the feedback stays idle and only the
        // status carries the reminder.
        EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::idle());
        o.expectIdle();
        EXPECT_EQ(o.pasteboard->writes, 0);

        // Saved in the sheet, the request's reminder goes and the request
        // goes on by itself: it asks for the name, or copies.
        ASSERT_TRUE(o.model->saveSharedNoteReview(*o.model->sharedNoteReviewItem(), QStringLiteral("공유 설명")));
        EXPECT_NE(o.model->statusMessage(), reviewText);
        if (c.asksName) {
            // The request goes on from the event loop and not within the save call, so the test
            // has to let the loop run.
            EXPECT_TRUE(QTest::qWaitFor([&] { return o.chooser->saveRequests.size() == 1; }, scaled(5000)));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return o.pasteboard->writes == 1; }, scaled(20000)));
            ASSERT_TRUE(o.waitIdle());
            EXPECT_EQ(o.model->errorMessage(), std::nullopt);
        }
        EXPECT_FALSE(o.model->sharedNoteReviewItem().has_value());
        // An export stops at its dialog, which has no answer queued, and leaves the clipboard
        // alone. A copy writes it exactly once.
        EXPECT_EQ(o.pasteboard->writes, c.asksName ? 0 : 1);
    }

    // A work without items is refused with its reason, and no dialog opens;
    // a copy of it fails at once, nothing runs.
    ImageFixture empty;
    const QString emptyText = quillstone::DocumentError(quillstone::DocumentError::Code::emptyWork).description();
    empty.model->chooseDocumentExport(DocumentFileExport::Format::html);
    EXPECT_TRUE(empty.chooser->saveRequests.isEmpty());
    EXPECT_EQ(empty.model->errorMessage(), emptyText);
    EXPECT_FALSE(empty.model->sharedNoteReviewItem().has_value());
    // Cleared so that the messages of the copies below are not mixed with the error of the refused
    // export.
    empty.model->setErrorMessage(std::nullopt);
    // For an empty work, an export reports an error as no copy was asked for, while both copies
    // report a failed copy with the same reason in the status.
    for (const auto& copy : std::initializer_list<std::function<void()>>{
             [&] { empty.model->copyWork(true); }, [&] { empty.model->prepareChecklist(false, SheetHost::sidebar); }}) {
        copy();
        // Checked straight after the call, without a wait, since the refusal must come before
        // anything is started.
        EXPECT_FALSE(empty.model->isExporting());
        EXPECT_EQ(empty.model->copyFeedback(), CopyFeedback::failed(emptyText));
        EXPECT_EQ(empty.model->statusMessage(), emptyText);
        EXPECT_FALSE(empty.model->sharedNoteReviewItem().has_value());
    }
    EXPECT_EQ(empty.pasteboard->writes, 0);
}

// A review closed unsaved stops the output that asked for it quietly; an
// output waits for each review it asks for, one after the other, and goes on
// once the last is saved.
TEST(OutputNeeds, AClosedReviewStopsTheOutputAndEachSavedOneLetsItGoOn) {
    using quillstone::DocumentFileExport;
    ImageFixture o;
    const quillstone::CaptureItem first = o.annotated(QStringLiteral("비밀 하나"), quillstone::AnnotationTool::redact);
    const quillstone::CaptureItem second = o.annotated(QStringLiteral("비밀 둘"), quillstone::AnnotationTool::blur);

    o.model->chooseDocumentExport(DocumentFileExport::Format::pdf, std::nullopt, SheetHost::sidebar);
    ASSERT_TRUE(o.model->sharedNoteReviewItem().has_value());
    // Taking the item away is how the sheet closes. Without a save before it, this means that the
    // person gave up the output.
    o.model->setSharedNoteReviewItem(std::nullopt);  // closed without saving
    // Lets events already queued run, so an export that wrongly went on would have opened its
    // dialog before the check.
    QTest::qWait(0);
    EXPECT_TRUE(o.chooser->saveRequests.isEmpty());
    EXPECT_EQ(o.model->errorMessage(), std::nullopt);

    o.model->copyWork(true, false, SheetHost::library);
    // The reviews come in the order of the items. Saving the first brings up the second, and the
    // clipboard stays untouched until both are saved.
    for (const QString& id : {first.id, second.id}) {
        // The next review is opened from the event loop, so it may not be there yet when the save
        // before it returns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return o.model->sharedNoteReviewItem().has_value(); }, scaled(5000)));
        EXPECT_EQ(o.model->sharedNoteReviewItem()->id, id);
        EXPECT_EQ(o.model->sharedNoteReviewHost(), SheetHost::library);
        EXPECT_EQ(o.pasteboard->writes, 0);
        ASSERT_TRUE(o.model->saveSharedNoteReview(*o.model->sharedNoteReviewItem(), QStringLiteral("공유 설명")));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return o.pasteboard->writes == 1; }, scaled(20000)));
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.model->errorMessage(), std::nullopt);
    // The export closed unsaved never came back.
    EXPECT_TRUE(o.chooser->saveRequests.isEmpty());
}

// Saves one item twice under different names, then tries a name that is taken, then reveals the
// last copy before and after it was deleted. The model remembers one file for the item, the latest
// that was saved successfully.
TEST(ImageSave, TheDialogSavesAFreshFileAndRemembersTheLastOne) {
    ImageFixture o;
    o.capture(QStringLiteral("첫째"));
    const quillstone::CaptureItem item = o.annotated(QStringLiteral("둘째"), quillstone::AnnotationTool::rectangle);
    const QString first = o.out(QStringLiteral("첫 사본.png"));
    const QString second = o.out(QStringLiteral("둘째 사본.png"));
    for (const QString& path : {first, second}) {
        // The answer is queued before the dialog is asked for, as the chooser takes its answers
        // from this list.
        o.chooser->saveAnswers.push_back(path);
        // A saved copy gets the mode other programs' saved files get.
        const mode_t previous = ::umask(027);
        o.model->chooseImageExport(item.id);
        // The result is kept until the umask is restored. The umask holds for the whole process,
        // and a failing assertion here would return with the changed one still set.
        const bool idle = o.waitIdle();
        ::umask(previous);
        ASSERT_TRUE(idle);
        // Said with where it went: the file's path whole.
        EXPECT_EQ(o.model->statusMessage(), savedText + QStringLiteral(" 저장 위치: ") + path);
        EXPECT_EQ(contents(path), o.sharedPng(item.id));
        // With the umask 027, a new file's 0666 loses the group's write bit and all bits of
        // others, which leaves 0640.
        EXPECT_EQ(modeOf(path), 0640u);
        EXPECT_EQ(o.model->savedImageURL(item.id), path);
    }
    ASSERT_EQ(o.chooser->saveRequests.size(), 2);
    const FileChooser::SaveRequest& request = o.chooser->saveRequests[0];
    EXPECT_EQ(request.title, QStringLiteral("공유 이미지 PNG 저장"));
    EXPECT_EQ(request.message, QStringLiteral("가림·주석이 반영된 사본을 저장합니다. 기존 파일을 덮어쓰지 않습니다."));
    // The suggested number is the item's place in the work: it is the second capture.
    EXPECT_EQ(request.suggestedName, QStringLiteral("캡처 2.png"));

    // An existing target is refused and kept; the remembered file stays.
    const QString taken = o.out(QStringLiteral("있는 파일.png"));
    writeFile(taken, "이전");
    o.chooser->saveAnswers.push_back(taken);
    o.model->chooseImageExport(item.id);
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.model->errorMessage(),
              quillstone::DocumentError(quillstone::DocumentError::Code::targetExists).description());
    EXPECT_EQ(contents(taken), QByteArray("이전"));
    // A failed save must not replace the remembered file, or a later reveal would point at a file
    // that the model did not write.
    EXPECT_EQ(o.model->savedImageURL(item.id), second);

    // Revealing a deleted copy says so once and forgets it.
    QList<QList<QUrl>> revealed;
    const auto reveal = [&](const QList<QUrl>& urls) { revealed.append(urls); };
    o.model->revealSavedImage(item.id, reveal);
    EXPECT_EQ(revealed, QList<QList<QUrl>>{{QUrl::fromLocalFile(second)}});
    ASSERT_TRUE(QFile::remove(second));
    // Removes the error left by the refused save, so the next check sees what the reveal says.
    o.model->setErrorMessage(std::nullopt);
    o.model->revealSavedImage(item.id, reveal);
    EXPECT_EQ(o.model->errorMessage(), QStringLiteral("저장했던 PNG를 찾지 못했습니다. 다시 저장해 주세요."));
    o.model->setErrorMessage(std::nullopt);
    o.model->revealSavedImage(item.id, reveal);
    // The first failed reveal dropped the remembered path, so a second one has nothing to look for
    // and stays silent.
    EXPECT_EQ(o.model->errorMessage(), std::nullopt);
    // Only the reveal made while the file existed reached the callback.
    EXPECT_EQ(revealed.size(), 1);
}

// A save the person confirmed is written though they type on in the note
// while it runs (the note goes to the library on the note writer's thread):
// the image does not hold the note. A private capture, whose review the edit
// undoes, is refused with the reason, which stays while they type on.
TEST(ImageSave, TypingOnWhileItIsWrittenKeepsTheSaveOrItsReason) {
    for (const bool isPrivate : {false, true}) {
        SCOPED_TRACE(isPrivate ? "private capture" : "capture");
        ImageFixture o;
        const quillstone::CaptureItem item =
            isPrivate ? o.annotated(QStringLiteral("메모"), quillstone::AnnotationTool::blur, QStringLiteral("공유 설명"))
                      : o.annotated(QStringLiteral("메모"), quillstone::AnnotationTool::rectangle);
        // Taken before the edit, while the private capture's review still holds and its PNG can
        // still be prepared.
        const QByteArray expected = *quillstone::prepareSharing(*o.model->storage(), item.id).png;
        const QString path = o.out(QStringLiteral("사본.png"));
        o.chooser->saveAnswers.push_back(path);
        const auto typeOn = [&](const QString& note) {
            o.model->updateNote(item.id, note);
            return QTest::qWaitFor(
                [&] {
                    // Three signs are needed: no draft is waiting, the store holds the new text,
                    // and the status announces the save. The last shows that the message of a
                    // finished autosave has had its chance to replace others.
                    return o.model->editorDrafts().isEmpty() && o.store().item(item.id).note == note &&
                           o.model->statusMessage() == QStringLiteral("자동 저장됨");
                },
                scaled(5000));
        };
        {
            // Holds back work on the thread pool until the end of this block. The note is still
            // saved meanwhile, since it has a thread of its own, so the order of edit and file
            // write is fixed.
            glimmerpad::testing::PoolGate gate;  // the file is written once the note is in
            o.model->chooseImageExport(item.id);
            ASSERT_TRUE(o.model->isExporting());
            ASSERT_TRUE(typeOn(QStringLiteral("메모 고침")));
        }
        ASSERT_TRUE(o.waitIdle());
        if (!isPrivate) {
            EXPECT_EQ(o.model->errorMessage(), std::nullopt);
            EXPECT_EQ(contents(path), expected);
            EXPECT_EQ(o.model->savedImageURL(item.id), path);
            // A plain capture ends here; the checks below are for the private one, whose edit
            // undoes its review.
            continue;
        }
        const QString refused =
            QStringLiteral("PNG를 저장하지 않았습니다. 가림이 있는 캡처가 그사이 수정되었습니다. ") +
            quillstone::StoreError(quillstone::StoreError::Code::reviewRequired).description();
        EXPECT_EQ(o.model->errorMessage(), refused);
        // The refusal comes before the target exists, so no file is left for the person to find.
        EXPECT_FALSE(QFileInfo::exists(path));
        // A second edit runs through the autosave and its status message again, and the reason for
        // the refusal has to outlast both.
        ASSERT_TRUE(typeOn(QStringLiteral("메모 고침 또")));
        EXPECT_EQ(o.model->errorMessage(), refused);
    }
}

// A dialog that stays open until the test answers it.
class HeldChooser : public FileChooser {
public:
    // An open dialog is answered at once with no files, as if cancelled.
    void chooseToOpen(const OpenRequest&, std::function<void(const QStringList&)> done) override { done({}); }
    void chooseToSave(const SaveRequest&, std::function<void(const std::optional<QString>&)> done) override {
        // Keeps the callback instead of answering. A test calls it later with a path to play the
        // person confirming the dialog.
        pending = std::move(done);
    }
    std::function<void(const std::optional<QString>&)> pending;
};

// The state can change while a save dialog is open, so it is checked again when the answer
// arrives. Both a running output and a reopened library turn the late answer away with the same
// message.
TEST(ImageSave, ADialogConfirmedWhileAnotherOutputRunsOrAfterALibrarySwitchWritesNothing) {
    for (const bool switchLibrary : {false, true}) {
        SCOPED_TRACE(switchLibrary ? "library reopened" : "another output running");
        ImageFixture o;
        auto held = std::make_shared<HeldChooser>();
        // Opens the model again with the held dialog in place of the one that answers from a list.
        o.open(held);
        const quillstone::CaptureItem item = o.capture(QStringLiteral("메모"));
        o.model->chooseImageExport(item.id);
        // The dialog is now open and waits; everything up to the call of pending happens behind
        // it.
        ASSERT_TRUE(held->pending);
        if (switchLibrary) {
            // A restored library beside the first, then back: a new store.
            const QString other = quillstone::newIdentifier();
            const QString folder = o.f.root + QStringLiteral("/restored/") + other;
            ASSERT_TRUE(QDir().mkpath(folder));
            { NotebookStore restored(folder + QStringLiteral("/notebook.sqlite")); }
            const QString first = o.model->currentLibraryID();
            o.model->selectLibrary(other);
            // Returning to the first library gives the same identifier but a newly opened store,
            // so comparing identifiers would not reveal the switch.
            o.model->selectLibrary(first);
            ASSERT_EQ(o.model->errorMessage(), std::nullopt);
        } else {
            // Sets the running state by hand, with no second output that could finish before the
            // dialog is answered.
            o.model->testAccess().setExporting(true);
        }
        const QString path = o.out(QStringLiteral("늦은 사본.png"));
        held->pending(path);
        EXPECT_EQ(o.model->errorMessage(), QStringLiteral("다른 출력 작업을 마치고 현재 보관함에서 다시 시도해 주세요."));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(o.model->savedImageURL(item.id), std::nullopt);
    }
}

// A drag offers the PNG both as a file and as bytes. The file is written into a folder of its own
// below the cache and has to outlive the drag once a receiver took it.
TEST(DragOut, TheDropGetsTheAnnotatedPngFromAPrivateCacheFolder) {
    ImageFixture o;
    o.capture(QStringLiteral("첫째"));
    o.capture(QStringLiteral("둘째"));
    const quillstone::CaptureItem item = o.annotated(QStringLiteral("셋째"), quillstone::AnnotationTool::rectangle);
    std::shared_ptr<SharedImagePromise> promise = o.model->makeImagePromise(item.id);
    ASSERT_TRUE(promise);
    // Named by the item's place in the work, the third capture here.
    EXPECT_EQ(promise->fileName(), QStringLiteral("캡처 3.png"));
    // The caller owns the returned data, so the test holds it in a unique_ptr.
    std::unique_ptr<QMimeData> data(promise->makeMimeData());
    EXPECT_EQ(data->formats(), (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("image/png")}));

    const QByteArray expected = o.sharedPng(item.id);
    EXPECT_EQ(data->data(QStringLiteral("image/png")), expected);
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 1);
    const QString path = urls[0].toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("캡처 3.png"));
    // Two steps up from the file: its own folder for this drag, then the directory shared by the
    // drags.
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), o.model->dragOutDirectory());
    EXPECT_EQ(contents(path), expected);
    // The file is what the drop takes away (a file manager keeps its mode): it
    // gets the mode of a saved file, kept from others by its private folder.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can only be read by setting another, so it was set to 0 and put back at once. With
    // a mask of 022, for example, the file is expected to have 0644.
    EXPECT_EQ(modeOf(path), 0666u & ~mask);
    // The drag's folder and the missing parents made for it are private.
    QString folder = QFileInfo(path).absolutePath();
    // Climbs three levels from the drag's own folder, checking each, and so ends at the cache
    // directory itself. That one existed before and its mode is not checked.
    for (int level = 0; level < 3; ++level, folder = QFileInfo(folder).absolutePath())
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    EXPECT_EQ(folder, o.cache.path());

    promise->finish(Qt::CopyAction);
    // No path is added here, unlike after a save from the dialog, because the model does not know
    // where the receiver put its copy.
    EXPECT_EQ(o.model->statusMessage(), savedText);
    EXPECT_EQ(o.model->savedImageURL(item.id), std::nullopt);  // the receiver chose the place
    // Both owners are dropped to show that a file taken by the receiver is not removed along with
    // them.
    data.reset();
    promise.reset();
    EXPECT_TRUE(QFileInfo::exists(path));  // the receiver may still copy it
}

// Starts a drag, lets its file be written, then changes the image before anything is dropped. The
// promise must notice the new revision, withdraw the file and stay refused.
TEST(DragOut, AMarkDrawnBeforeTheDropServesNothing) {
    ImageFixture o;
    const quillstone::CaptureItem item = o.capture(QStringLiteral("메모"));
    std::shared_ptr<SharedImagePromise> promise = o.model->makeImagePromise(item.id);
    ASSERT_TRUE(promise);
    const std::optional<QString> path = promise->file();
    ASSERT_TRUE(path);
    // Even a scene without marks gives the item a new revision, and that is enough to make the
    // file outdated.
    quillstone::saveAnnotations(o.store(), item.id, item.revision, quillstone::AnnotationScene(64, 40, std::nullopt, {}));
    std::unique_ptr<QMimeData> data(promise->makeMimeData());
    EXPECT_TRUE(data->data(QStringLiteral("image/png")).isEmpty());
    EXPECT_EQ(o.model->errorMessage(), stale);
    EXPECT_FALSE(QFileInfo::exists(*path));
    // The drag's own folder goes along with the file, so nothing of the outdated image stays in
    // the cache.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*path).absolutePath()));
    o.model->setErrorMessage(std::nullopt);
    EXPECT_TRUE(data->urls().isEmpty());  // refused for good, reported once
    EXPECT_EQ(o.model->errorMessage(), std::nullopt);
    // Even if the receiver reports a copy, nothing was handed out, so no success may be announced.
    promise->finish(Qt::CopyAction);
    EXPECT_EQ(o.model->statusMessage(), std::nullopt);
}

TEST(DragOut, NoDragStartsWithoutAnImageOrWhileAnotherOutputRuns) {
    ImageFixture o;
    const quillstone::CaptureItem item = o.capture(QStringLiteral("메모"));
    const quillstone::CaptureItem note =
        o.store().addItem(o.workID, quillstone::SourceKind::note, QStringLiteral("글"), std::nullopt);
    // A text item has nothing to drag, and the reason is shown. The null result tells the caller
    // not to start a drag.
    EXPECT_EQ(o.model->makeImagePromise(note.id), nullptr);
    EXPECT_EQ(o.model->errorMessage(), quillstone::StoreError(quillstone::StoreError::Code::missingImage).description());

    o.model->setErrorMessage(std::nullopt);
    o.model->testAccess().setExporting(true);
    EXPECT_EQ(o.model->makeImagePromise(item.id), nullptr);
    // While another output runs, the drag simply does not start and no error is shown, unlike the
    // missing image above.
    EXPECT_EQ(o.model->errorMessage(), std::nullopt);

    // A drag that started before the other output began hands nothing out.
    o.model->testAccess().setExporting(false);
    std::shared_ptr<SharedImagePromise> promise = o.model->makeImagePromise(item.id);
    ASSERT_TRUE(promise);
    // The output begins after the promise was made, so the check on starting a drag has passed
    // already and the one on handing out data must catch it. This time the person is told, since a
    // drop was under way.
    o.model->testAccess().setExporting(true);
    std::unique_ptr<QMimeData> data(promise->makeMimeData());
    EXPECT_TRUE(data->urls().isEmpty());
    EXPECT_EQ(o.model->errorMessage(), QStringLiteral("다른 출력 작업을 마치고 현재 보관함에서 다시 시도해 주세요."));
}

// Covers both ways files leave the cache: the folder of a drag that nobody received, and folders
// left by earlier drags once they are old enough.
TEST(DragOut, UnreceivedFilesGoWithTheDragAndOldFoldersAreSwept) {
    ImageFixture o;
    const quillstone::CaptureItem item = o.capture(QStringLiteral("메모"));
    const QString old = o.model->dragOutDirectory() + QStringLiteral("/오래된");
    const QString recent = o.model->dragOutDirectory() + QStringLiteral("/최근");
    writeFile(old + QStringLiteral("/캡처 1.png"), "png");
    writeFile(recent + QStringLiteral("/캡처 1.png"), "png");
    // Two days are 172800 seconds. The other folder keeps its present time, so the test brackets
    // the age limit without fixing its value.
    const time_t twoDaysAgo = ::time(nullptr) - 2 * 24 * 3600;
    const utimbuf times{twoDaysAgo, twoDaysAgo};
    // The age is set on the folder, not on the file in it, and only after the file was written,
    // because adding a file renews the folder's modification time.
    ASSERT_EQ(::utime(QFile::encodeName(old).constData(), &times), 0);

    std::shared_ptr<SharedImagePromise> promise = o.model->makeImagePromise(item.id);
    ASSERT_TRUE(promise);
    const std::optional<QString> path = promise->file();
    ASSERT_TRUE(path);
    // Writing the new drag's file has already swept the old folder by the time the path is
    // returned, while the recent one may still be in use.
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));

    // Dropped nowhere: the file is not kept.
    promise->finish(Qt::IgnoreAction);
    promise.reset();
    // The removal may come a little after the promise is gone, so the test waits for it with the
    // event loop running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(*path); }, scaled(5000)));
    EXPECT_EQ(o.model->statusMessage(), std::nullopt);
}

}  // namespace
