// Handing a work on through the real model on a temporary library: the agent
// checklist folder and its prompt, the prompt copied again from a saved
// folder, and the archive of handed-off works.
#include "output_fixture.h"
#include "sharing/agent_reference_error.h"
#include "sharing/document_file_export.h"
#include "store/store_error.h"
#include "util/fs.h"

#include <QRegularExpression>
#include <sys/stat.h>

using namespace modeltest;
using quillstone::DocumentFileExport;

namespace {

// Drives hand-offs through the real model and checks three places afterwards: the folders on disk,
// the recording clipboard, and the model's status, error and copy feedback. An output goes on
// after the call that starts it, so a test starts one, waits until the model is idle, and only
// then compares texts, folder entries, modes and inode numbers. Changes made in between, to the
// store or to the written files, show when a hand-off is refused and what it leaves untouched. The
// two texts here come from the error types themselves, so the expectations follow their wording.
const QString changedFolder = quillstone::AgentReferenceError().description();
const QString stale = quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description();

// Hidden entries are listed too, so a leftover dot file would break the comparisons below. Sorting
// by name lets a test compare the whole list at once. A folder that does not exist gives an empty
// list, the same as an empty one.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// lstat looks at the path itself, so a symbolic link in place of a folder would show its own mode.
// The mask drops the file type and keeps the permission and special bits: a private folder's
// 040700 becomes 0700. A failed lookup gives 0, which matches no mode expected here.
mode_t modeOf(const QString& path) {
    struct stat attributes {};
    if (::lstat(QFile::encodeName(path).constData(), &attributes) != 0) return 0;
    return attributes.st_mode & 07777;
}

// Tells a file left alone from one replaced under the same name, which a list of names cannot
// show. A failed lookup gives 0.
ino_t inodeOf(const QString& path) {
    struct stat attributes {};
    if (::lstat(QFile::encodeName(path).constData(), &attributes) != 0) return 0;
    return attributes.st_ino;
}

// Gives an empty string when no plain text was put on the clipboard, so a missing type and an
// empty text look the same to the caller.
QString clipboardText(const RecordingPasteboard& pasteboard) {
    const QByteArray* text = pasteboard.content.data(QStringLiteral("text/plain"));
    return text ? QString::fromUtf8(*text) : QString();
}

struct HandoffFixture : OutputFixture {
    // True means that the model came to rest, not that the checklist was delivered: a refused run
    // also ends idle. Callers therefore check the messages and the clipboard as well.
    bool checklist(bool archive = false) {
        model->prepareChecklist(archive);
        return waitIdle();
    }
    // Dereferences the library directory without a check, so the model must have a library open.
    QString handoffs() const { return QDir(*model->libraryDirectory()).filePath(QStringLiteral("handoffs")); }
};

TEST(Checklist, TheLibraryFolderIsNamedByTheDigestAndReusedWhileTheWorkIsUnchanged) {
    HandoffFixture o;
    const quillstone::CaptureItem item = o.capture(QStringLiteral("첫 메모"));
    // This item carries no image, so the status below counts one image although the work has two
    // items.
    o.store().addItem(o.workID, quillstone::SourceKind::note, QStringLiteral("글 메모"), std::nullopt);

    ASSERT_TRUE(o.checklist());
    ASSERT_EQ(o.model->errorMessage(), std::nullopt);
    const QStringList first = entries(o.handoffs());
    ASSERT_EQ(first.size(), 1);
    // 64 lowercase hex digits are 256 bits, four bits to a digit.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first[0]).hasMatch()) << first[0].toStdString();
    EXPECT_EQ(modeOf(o.handoffs()), 0700u);
    const QString folder = QDir(o.handoffs()).filePath(first[0]);
    // The person is told that the prompt is on the clipboard and where the files are.
    const QString done = QStringLiteral("MD와 이미지 1개를 저장하고 프롬프트를 클립보드에 복사했습니다. 에이전트에 붙여넣으세요. 저장 위치: ") + folder;
    EXPECT_EQ(o.model->statusMessage(), done);
    // The copy feedback carries the same sentence as the status, folder path included.
    EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::copied(done));
    ASSERT_TRUE(o.model->currentAgentReference());
    EXPECT_EQ(o.model->currentAgentReference()->folder, folder);
    EXPECT_EQ(entries(folder), (QStringList{"document.html", "images", "manifest.json", "notes.md"}));
    // The prompt is the only thing on the clipboard and points at the checklist.
    EXPECT_EQ(o.pasteboard->types(), QStringList{QStringLiteral("text/plain")});
    // The expected prompt is built by the preferences from the full path of notes.md, so the test
    // pins the path and not the prompt's wording.
    EXPECT_EQ(clipboardText(*o.pasteboard), o.preferences->handoffPrompt(folder + QStringLiteral("/notes.md")));
    o.expectIdle();

    // Unchanged: the same folder, nothing written again.
    const ino_t notes = inodeOf(folder + QStringLiteral("/notes.md"));
    // The second run must find the folder by its name and leave it. The inode taken before it
    // would differ if notes.md had been written to a new file and moved into place.
    ASSERT_TRUE(o.checklist());
    EXPECT_EQ(o.model->statusMessage(), done);
    EXPECT_EQ(entries(o.handoffs()), first);
    EXPECT_EQ(inodeOf(folder + QStringLiteral("/notes.md")), notes);
    // Reusing the folder still copies the prompt again: one clipboard write for each of the two
    // runs.
    EXPECT_EQ(o.pasteboard->writes, 2);

    // An edited note is another document: a new folder, the old one stays.
    o.store().updateNote(item.id, QStringLiteral("고친 메모"));
    ASSERT_TRUE(o.checklist());
    EXPECT_EQ(entries(o.handoffs()).size(), 2);
    // The earlier folder may already be in an agent's hands, so the new one is added beside it and
    // does not replace it.
    EXPECT_TRUE(entries(o.handoffs()).contains(first[0]));
    EXPECT_NE(o.model->currentAgentReference()->folder, folder);
}

// In a folder the person chose, the name is a readable stem, a hyphen and twelve hex digits, in
// place of the 64 digits used inside the library. When that name is taken by a folder with other
// content, a further identifier is added and the foreign folder is left as it is.
TEST(Checklist, AChosenFolderGetsTheStemAndTwelveDigitsBesideForeignContent) {
    struct Case {
        const char* name;
        QString pattern;
        QString prefix;
        bool foreignFolderThere;
    };
    // The title pattern turns the work's name into the stem, and an empty pattern falls back to
    // the stem "캡처". The third case repeats the first with its name already taken.
    const Case cases[] = {
        {"title stem", QStringLiteral("{title}"), QStringLiteral("계획 A-"), false},
        {"empty stem", QString(), QStringLiteral("캡처-"), false},
        {"foreign folder of that name", QStringLiteral("{title}"), QStringLiteral("계획 A-"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandoffFixture o;
        o.capture(QStringLiteral("메모"));
        // The rename goes straight to the store, so the model has to be told to read its lists
        // again.
        o.store().renameWork(o.workID, QStringLiteral("계획 A"));
        o.model->refreshWorkLists();
        // Missing parents are made private.
        const QString parent = QDir(o.f.temp.path()).filePath(QStringLiteral("전달/에이전트"));
        o.preferences->setExportFolder(parent);
        o.preferences->setDocumentNamePattern(c.pattern);
        QString foreign;
        if (c.foreignFolderThere) {
            // The folder the first run names, then edited by someone else.
            ASSERT_TRUE(o.checklist());
            foreign = o.model->currentAgentReference()->folder;
            // The changed notes no longer match what the model wrote, so the next run may not
            // reuse this folder even though the work, and with it the twelve digits, is unchanged.
            writeFile(foreign + QStringLiteral("/notes.md"), "에이전트가 고침");
        }
        // The footer writes the person's home folder as "~".
        const QByteArray home = qgetenv("HOME");
        // The chosen folder lies below the temporary directory. With that as home, its "전달/에이전트"
        // is shown as "~/전달/에이전트" in the status.
        qputenv("HOME", QFile::encodeName(o.f.temp.path()));
        const bool written = o.checklist();
        // HOME belongs to the whole process. It is put back before the assertion, because a
        // failing ASSERT_TRUE returns from the test at once and would leave the temporary home to
        // the tests that follow.
        qputenv("HOME", home);
        ASSERT_TRUE(written);
        ASSERT_EQ(o.model->errorMessage(), std::nullopt);
        const QString name = QFileInfo(o.model->currentAgentReference()->folder).fileName();
        EXPECT_TRUE(o.model->statusMessage()->endsWith(QStringLiteral("저장 위치: ~/전달/에이전트/") + name))
            << o.model->statusMessage()->toStdString();
        // Builds "계획 A-" plus twelve lowercase digits for the plain case. With a foreign folder
        // there, a hyphen and an uppercase identifier follow, in groups of 8, 4, 4, 4 and 12
        // digits. The prefix is escaped so that it is matched literally.
        const QString pattern = QRegularExpression::escape(c.prefix) + QStringLiteral("[0-9a-f]{12}") +
                                (c.foreignFolderThere ? QStringLiteral("-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")
                                                      : QString());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")).match(name).hasMatch())
            << name.toStdString();
        EXPECT_EQ(modeOf(parent), 0700u);
        // Both missing levels are checked: "에이전트" above and its parent "전달" here.
        EXPECT_EQ(modeOf(QFileInfo(parent).absolutePath()), 0700u);
        if (c.foreignFolderThere) {
            // The foreign folder and the new one, with nothing left over from the collision.
            EXPECT_EQ(entries(parent).size(), 2);
            QFile edited(foreign + QStringLiteral("/notes.md"));
            ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
            EXPECT_EQ(edited.readAll(), QByteArray("에이전트가 고침"));
        }
    }
}

TEST(Checklist, AnEditAfterTheFolderWasWrittenKeepsTheClipboard) {
    HandoffFixture o;
    const quillstone::CaptureItem item = o.capture(QStringLiteral("처음"));
    // Set on the content directly, which is not counted as a write, so the count of 0 below speaks
    // for the model alone.
    o.pasteboard->content.set(QStringLiteral("text/plain"), "이전 클립보드");
    // The notes are written at the start and again once the folder is there.
    o.f.input->onCommit = [&] {
        // The first commit only installs this second function, so the edit happens at the second
        // commit, when the folder is already written. Editing at the first commit would come too
        // early for the case tested here.
        o.f.input->onCommit = [&] { o.store().updateNote(item.id, QStringLiteral("바뀐 메모")); };
    };
    ASSERT_TRUE(o.checklist());
    EXPECT_EQ(o.pasteboard->writes, 0);
    EXPECT_EQ(clipboardText(*o.pasteboard), QStringLiteral("이전 클립보드"));
    const QString refused = QStringLiteral("문서를 전달하지 않았습니다. ") + stale;
    EXPECT_EQ(o.model->statusMessage(), refused);
    EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::failed(refused));
    // The folder remains on disk, but the model does not offer it as a reference because its
    // content is out of date.
    EXPECT_EQ(o.model->agentReference(), std::nullopt);
    EXPECT_EQ(entries(o.handoffs()).size(), 1);  // the written folder stays
    o.expectIdle();
}

// The cancel comes right after the start, before the test lets the event loop run. The run then
// ends as cancelled, not failed, and leaves neither a folder nor a clipboard write.
TEST(Checklist, CancellingWhilePreparingWritesNothing) {
    HandoffFixture o;
    for (int i = 0; i < 3; ++i) o.capture(QStringLiteral("메모"));
    o.model->prepareChecklist(false);
    o.model->cancelDocumentOutput();
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("복사를 중단했습니다. 기존 클립보드는 그대로입니다."));
    EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::cancelled());
    EXPECT_EQ(o.pasteboard->writes, 0);
    EXPECT_TRUE(entries(o.handoffs()).isEmpty());
    o.expectIdle();
}

TEST(Checklist, OpeningTheChecklistFollowsTheSelectedWork) {
    HandoffFixture o;
    o.capture(QStringLiteral("메모"));
    ASSERT_TRUE(o.checklist());
    QList<QUrl> opened;
    bool answer = true;
    // Stands in for the desktop's opener: it records the URL, starts no program, and its answer
    // tells the model whether opening worked.
    const auto open = [&](const QUrl& url) {
        opened.append(url);
        return answer;
    };
    o.model->openChecklist(open);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(o.model->agentReference()->markdownPath())});
    // A false answer plays a desktop that could not open the file. The model then names notes.md,
    // so the person can open it by hand.
    answer = false;
    o.model->openChecklist(open);
    EXPECT_EQ(o.model->errorMessage(), QStringLiteral("MD 파일을 열지 못했습니다. 저장 폴더에서 notes.md를 열어 주세요."));

    o.model->newWork();
    ASSERT_NE(o.model->selectedWorkID(), o.workID);
    o.model->openChecklist(open);
    // Still the two calls from before: with another work selected, the checklist of the earlier
    // one is not opened.
    EXPECT_EQ(opened.size(), 2);
}

// Takes one exported folder through four states: intact, one image byte changed, renamed, and
// outdated by an edited note. The error is the same for changed and missing files, while an edited
// note gives the stale text.
TEST(AgentReference, TheSavedFolderIsProvedBeforeItsPromptIsCopied) {
    HandoffFixture o;
    const quillstone::CaptureItem item = o.capture(QStringLiteral("메모"));
    const QString folder = QDir(o.f.temp.path()).filePath(QStringLiteral("폴더 묶음"));
    o.model->exportWork(o.workID, DocumentFileExport::Format::folder, folder);
    ASSERT_TRUE(o.waitIdle());
    ASSERT_TRUE(o.model->currentAgentReference());
    QList<QList<QUrl>> revealed;
    const auto reveal = [&](const QList<QUrl>& urls) { revealed.append(urls); };

    o.model->copyAgentReference();
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.model->errorMessage(), std::nullopt);
    EXPECT_EQ(o.model->statusMessage(),
              QStringLiteral("폴더 참조 프롬프트를 클립보드에 복사했습니다. 이미지 첨부는 포함되지 않습니다. 저장 위치: ") +
                  folder);
    EXPECT_EQ(clipboardText(*o.pasteboard), o.preferences->handoffPrompt(folder + QStringLiteral("/notes.md")));
    o.model->revealAgentReference(reveal);
    // The reveal is handed the folder itself, not the files inside it.
    EXPECT_EQ(revealed, QList<QList<QUrl>>{{QUrl::fromLocalFile(folder)}});
    o.expectIdle();

    // One changed byte of an image: refused, the clipboard keeps its content.
    const QString image = folder + QStringLiteral("/images/001.png");
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Flips the lowest bit of the middle byte, so the file keeps its length and a check of sizes
    // or names alone would not notice the change.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    // Reading left the position at the end of the file. Without going back to the start, the bytes
    // would be appended and the length would change too.
    file.seek(0);
    file.write(bytes);
    // Closing flushes the file's buffer, so the model finds the changed byte on disk.
    file.close();
    o.model->copyAgentReference();
    ASSERT_TRUE(o.waitIdle());
    EXPECT_EQ(o.model->errorMessage(), changedFolder);
    EXPECT_EQ(o.model->statusMessage(), std::nullopt);
    // The single write is the successful copy from before the change.
    EXPECT_EQ(o.pasteboard->writes, 1);
    o.expectIdle();

    // The folder renamed: the reveal says the same, whatever the cause.
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(" 옛")));
    // The refused copy left this very text. Clearing it makes the check below prove that the
    // reveal reported by itself.
    o.model->setErrorMessage(std::nullopt);
    o.model->revealAgentReference(reveal);
    EXPECT_EQ(o.model->errorMessage(), changedFolder);
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_TRUE(o.model->agentReference());

    // An edited note is refused before any run begins, and nothing is copied.
    o.store().updateNote(item.id, QStringLiteral("고침"));
    o.model->copyAgentReference();
    // Checked without waiting: the refusal comes within the call, before an output is marked as
    // running.
    EXPECT_FALSE(o.model->isExporting());
    EXPECT_EQ(o.model->errorMessage(), QStringLiteral("프롬프트를 복사하지 않았습니다. ") + stale);
    EXPECT_EQ(o.pasteboard->writes, 1);
}

// The copy is made first and the archive follows. An archive that fails therefore cannot take the
// copy back, and the work has to stay selected.
TEST(HandoffArchive, ACopyWithTheArchiveFlagSetsTheWorkAsideAndAFailedArchiveKeepsTheCopy) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "archive fails" : "archive succeeds");
        HandoffFixture o;
        o.capture(QStringLiteral("전달할 메모"));
        // Makes inserts into the archive's table fail while other writes go through, so the copy
        // itself still succeeds.
        if (failing) failWrites(o.store(), "handoff_archive", "INSERT");
        o.model->copyWork(true, true);
        ASSERT_TRUE(o.waitIdle());
        EXPECT_EQ(o.pasteboard->writes, 1);
        if (failing) {
            // The feedback reports a failure although the clipboard was written, because the
            // hand-off as a whole was not completed.
            EXPECT_EQ(o.model->copyFeedback().kind(), CopyFeedback::Kind::failed);
            EXPECT_EQ(o.model->selectedWorkID(), o.workID);
            EXPECT_TRUE(o.model->archivedCaptureWorks().empty());
        } else {
            // It says what was copied, too.
            const QString done =
                QStringLiteral("전달 완료 · 이전 캡처는 보관했습니다. 이미지와 메모를 문서 형식으로 복사했습니다.");
            EXPECT_EQ(o.model->statusMessage(), done);
            // The new, empty work shown now has copied nothing.
            EXPECT_EQ(o.model->copyFeedback(), CopyFeedback::idle());
            EXPECT_NE(o.model->selectedWorkID(), o.workID);
            EXPECT_EQ(o.model->currentWorkName(), QStringLiteral("새 작업"));
            const std::vector<quillstone::Work> archived = o.model->archivedCaptureWorks();
            ASSERT_EQ(archived.size(), 1u);
            EXPECT_EQ(archived[0].id, o.workID);
        }
        o.expectIdle();
    }
}

// Runs three ways of handing on, each with a fresh fixture, and expects the same end: the work
// archived, a new one selected, and a status made of the common first sentence and the hand-off's
// own text.
TEST(HandoffArchive, EveryHandOffArchivesItsWorkWhenAsked) {
    struct Case {
        const char* name;
        // Starts the hand-off and may leave it running, as the loop waits for it afterwards.
        std::function<void(HandoffFixture&)> handOn;
        // What the status says after "전달 완료 · 이전 캡처는 보관했습니다.": what was
        // handed on, and where the files went.
        std::function<QString(HandoffFixture&)> done;
    };
    const Case cases[] = {
        {"checklist", [](HandoffFixture& o) { o.model->prepareChecklist(true); },
         [](HandoffFixture& o) {
             // agentReference() still gives the folder after the archive, when the selected work
             // is already the new one.
             return QStringLiteral("MD와 이미지 1개를 저장하고 프롬프트를 클립보드에 복사했습니다. 에이전트에 붙여넣으세요. 저장 위치: ") +
                    o.model->agentReference()->folder;
         }},
        {"export confirmed with the preference on",
         [](HandoffFixture& o) {
             // Here the preference asks for the archive, where the other two cases pass a flag.
             o.preferences->setArchiveAfterDelivery(true);
             o.chooser->saveAnswers.push_back(QDir(o.f.temp.path()).filePath(QStringLiteral("전달.html")));
             o.model->chooseDocumentExport(DocumentFileExport::Format::html);
         },
         [](HandoffFixture& o) {
             return QStringLiteral("웹 문서 (HTML)를 저장했습니다. 저장 위치: ") +
                    QDir(o.f.temp.path()).filePath(QStringLiteral("전달.html"));
         }},
        {"saved folder's prompt",
         [](HandoffFixture& o) {
             o.model->exportWork(o.workID, DocumentFileExport::Format::folder,
                                 QDir(o.f.temp.path()).filePath(QStringLiteral("묶음")));
             // The export has to be over first, because the prompt copied next is that of the
             // folder it leaves. A failure here returns from this function only, not from the
             // test.
             ASSERT_TRUE(o.waitIdle());
             o.model->copyAgentReference(true);
         },
         [](HandoffFixture& o) {
             return QStringLiteral("폴더 참조 프롬프트를 클립보드에 복사했습니다. 이미지 첨부는 포함되지 않습니다. 저장 "
                                   "위치: ") +
                    QDir(o.f.temp.path()).filePath(QStringLiteral("묶음"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandoffFixture o;
        o.capture(QStringLiteral("메모"));
        c.handOn(o);
        ASSERT_TRUE(o.waitIdle());
        EXPECT_EQ(o.model->errorMessage(), std::nullopt);
        EXPECT_EQ(o.model->statusMessage(), QStringLiteral("전달 완료 · 이전 캡처는 보관했습니다. ") + c.done(o));
        EXPECT_EQ(o.model->currentWorkName(), QStringLiteral("새 작업"));
        const std::vector<quillstone::Work> archived = o.model->archivedCaptureWorks();
        ASSERT_EQ(archived.size(), 1u);
        EXPECT_EQ(archived[0].id, o.workID);
        o.expectIdle();
    }
}

// Archiving after the fact depends on the delivered files: a changed notes.md blocks it and the
// work stays selected. Archiving by hand does not ask for a delivery at all.
TEST(HandoffArchive, TheDeliveredChecklistIsArchivedOnlyWhileItsFolderIsIntact) {
    HandoffFixture o;
    o.capture(QStringLiteral("메모"));
    ASSERT_TRUE(o.checklist());
    const QString notes = o.model->agentReference()->markdownPath();
    writeFile(notes, "바뀜");
    o.model->archiveDeliveredChecklist();
    EXPECT_EQ(o.model->errorMessage(), QStringLiteral("보관하지 못했습니다. 기존 캡처와 메모는 유지됩니다. ") + changedFolder);
    EXPECT_EQ(o.model->selectedWorkID(), o.workID);

    // The changed folder is removed whole, so the next run writes it anew with the expected
    // content.
    ASSERT_TRUE(QDir(QFileInfo(notes).absolutePath()).removeRecursively());
    ASSERT_TRUE(o.checklist());  // written again
    o.model->archiveDeliveredChecklist();
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("전달한 캡처를 보관했습니다. 새 캡처를 추가하세요."));
    EXPECT_NE(o.model->selectedWorkID(), o.workID);

    // The selected work now is the fresh one: archived by hand, whatever was handed on.
    const QString fresh = *o.model->selectedWorkID();
    o.model->archiveCurrentCollection();
    EXPECT_EQ(o.model->statusMessage(), QStringLiteral("캡처를 보관했습니다. 새 캡처를 추가하세요."));
    const std::vector<quillstone::Work> archived = o.model->archivedCaptureWorks();
    ASSERT_EQ(archived.size(), 2u);
    // The latest archived work comes first.
    EXPECT_EQ(archived[0].id, fresh);
    EXPECT_EQ(archived[1].id, o.workID);
}

}  // namespace
