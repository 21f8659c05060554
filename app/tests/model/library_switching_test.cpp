#include "model_fixture.h"

#include "model/library/ocr_controller.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "util/text.h"
#include "util/identifiers.h"

using namespace modeltest;

namespace {

// A restored library folder under the data root; `arrange` may fill its store.
QString addRestoredLibrary(const Fixture& f, const std::function<void(NotebookStore&)>& arrange = {}) {
    // The same identifier names the folder, is passed to selectLibrary and ends up in the
    // selection file.
    const QString id = quillstone::newIdentifier();
    const QString folder = f.root + "/restored/" + id;
    QDir().mkpath(folder);
    // This store is local, so it is closed on return and the model is the only one holding the
    // database during the switch.
    NotebookStore store(folder + "/notebook.sqlite");
    if (arrange) arrange(store);
    return id;
}

// Returns the raw JSON text, so a selected id is compared with its quotes on. A file that cannot
// be opened reads as an empty string, which is how a test sees that no selection was written.
QString selectionFile(const Fixture& f) {
    QFile file(f.root + "/library-selection.json");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

TEST(LibrarySwitching, ReplacesTheLibraryAndBringsBackOnlyWhatRanBefore) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "loops and hot keys on" : "everything off");
        Fixture f;
        auto model = f.open();
        const QString target = addRestoredLibrary(f);  // no project, no selection
        if (running) {
            model->startDelivery();
            model->startOCR();
            model->enableShortcuts();
        }
        // Leftovers of the old library: the search, the trash view and the error must all be gone
        // after the switch.
        model->setSearchQuery("무엇");
        model->setShowingTrash(true);
        model->setErrorMessage(QStringLiteral("이전 오류"));
        f.log().clear();

        model->selectLibrary(target);

        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_EQ(model->currentLibraryID(), target);
        // The default library and the restored one, although the second folder was added after the
        // model had opened.
        EXPECT_EQ(model->libraries().size(), 2);
        EXPECT_EQ(model->dataDirectory(), f.root + "/restored/" + target);
        EXPECT_EQ(f.factory->libraryDirectory, *model->dataDirectory());
        EXPECT_EQ(selectionFile(f), "\"" + target + "\"");
        // The empty library got its project and first work.
        ASSERT_EQ(model->projects().size(), 1u);
        EXPECT_EQ(model->currentProjectName(), "개인");
        EXPECT_EQ(model->currentWorkName(), "새 작업");
        EXPECT_EQ(model->searchQuery(), "");
        EXPECT_FALSE(model->showingTrash());

        // The order is the point. Delivery stops and pins close while the old helpers still exist,
        // all old helpers are destroyed before a new one is made, and delivery starts only after
        // the three new ones are there. The shortcut entries appear only in the running case,
        // since otherwise there were none to tear down.
        QStringList expected{"delivery.stop", "pins.closeAll"};
        if (running) expected << "shortcuts.invalidate" << "shortcuts.destroyed";
        expected << "pins.destroyed" << "delivery.destroyed" << "linear.destroyed" << "make.linear"
                 << "make.delivery" << "make.pins";
        if (running) expected << "delivery.start" << "make.shortcuts";
        EXPECT_EQ(f.log(), expected);
        // The expected log has no entry for text recognition, so its state is asked for directly.
        EXPECT_EQ(model->ocr()->isStarted(), running);
        EXPECT_EQ(model->shortcuts() != nullptr, running);
        if (running) {
            EXPECT_EQ(f.factory->shortcuts->directory, *model->dataDirectory());
        }
    }
}

TEST(LibrarySwitching, TextStillBeingComposedIsSavedIntoTheLibraryItWasTypedIn) {
    Fixture f;
    auto model = f.open();
    NotebookStore& store = *model->store();
    const QString item = addNotes(store, *model->selectedWorkID(), "처음", 1).front().id;
    // The note went straight into the store, so the model has to reread before it can edit it.
    model->reloadItems();
    const QString target = addRestoredLibrary(f);
    // The input method hands its composition to the editor, which saves it.
    f.input->onCommit = [&] { model->updateNote(item, QStringLiteral("한글 조합")); };

    model->selectLibrary(target);

    EXPECT_GE(f.input->commits, 1);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(model->editorDrafts().isEmpty());
    EXPECT_EQ(model->currentLibraryID(), target);
    EXPECT_EQ(model->dataDirectory(), f.root + "/restored/" + target);
    // An empty list here shows that the composed text did not follow the switch into the new
    // library.
    EXPECT_TRUE(model->items().empty());
    EXPECT_EQ(selectionFile(f), "\"" + target + "\"");

    // Going back reads the note from disk again, which proves it was saved and not just held in
    // memory.
    model->selectLibrary("default");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_EQ(model->items().size(), 1u);
    EXPECT_EQ(model->items()[0].note, "한글 조합");
}

TEST(LibrarySwitching, AFailureBeforeTheSwitchOrABusyModelChangesNothing) {
    Fixture f;
    auto model = f.open();
    const QString target = addRestoredLibrary(f);
    model->startDelivery();
    model->enableShortcuts();
    const QString work = *model->selectedWorkID();
    f.log().clear();

    // Busy: refused without a word.
    model->testAccess().setBackingUp(true);
    model->selectLibrary(target);
    EXPECT_EQ(model->currentLibraryID(), "default");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // Left on, this flag would refuse the next attempt too, and the missing folder would not be
    // tested.
    model->testAccess().setBackingUp(false);

    // The target's folder was deleted after the list was read.
    QDir(f.root + "/restored/" + target).removeRecursively();
    model->selectLibrary(target);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_FALSE(model->errorMessage()->isEmpty());
    EXPECT_EQ(model->currentLibraryID(), "default");
    EXPECT_EQ(model->selectedWorkID(), work);
    // A completed switch logs "delivery.stop" first, so an empty log shows that neither attempt
    // got as far as touching the running helpers.
    EXPECT_TRUE(f.log().isEmpty());
    EXPECT_TRUE(f.factory->delivery->isStarted());
    EXPECT_NE(model->shortcuts(), nullptr);
    EXPECT_EQ(selectionFile(f), "");
}

TEST(LibrarySwitching, AFailedLoadLeavesControllersOverTheNewLibraryWithLoopsOff) {
    Fixture f;
    auto model = f.open();
    // A trashed project the store cannot decode: only the last read of the
    // switch meets it.
    const QString target = addRestoredLibrary(f, [](NotebookStore& store) {
        store.createProject(QStringLiteral("정상"));
        store.database().write([](quillstone::db::Transaction& tx) {
            // The single zero byte is not valid JSON, so decoding the destination fails. The row
            // below puts this project in the trash, which keeps it out of the live project list.
            tx.execute("INSERT INTO projects (id,name,destinationJSON) VALUES ('broken','망가짐',X'00')");
            tx.execute("INSERT INTO project_trash (projectID,deletedAt) VALUES ('broken','2026-01-01 00:00:00.000')");
        });
    });
    model->startDelivery();
    model->startOCR();
    model->enableShortcuts();
    f.log().clear();

    model->selectLibrary(target);

    ASSERT_TRUE(model->errorMessage());
    // The switch is not rolled back: the target stays current even though an error is reported.
    EXPECT_EQ(model->currentLibraryID(), target);
    EXPECT_EQ(f.factory->libraryDirectory, f.root + "/restored/" + target);
    ASSERT_NE(model->ocr(), nullptr);
    EXPECT_FALSE(model->ocr()->isStarted());
    EXPECT_FALSE(f.factory->delivery->isStarted());
    EXPECT_EQ(model->shortcuts(), nullptr);
    EXPECT_FALSE(f.log().contains("delivery.start"));
    EXPECT_FALSE(f.log().contains("make.shortcuts"));
    EXPECT_TRUE(f.log().contains("make.pins"));
}

TEST(LibrarySwitching, ReselectingTheOpenLibraryRereadsItWithoutReplayingDeliveries) {
    Fixture f;
    auto model = f.open();
    NotebookStore& store = *model->store();
    const QString workID = *model->selectedWorkID();
    const auto item = addNotes(store, workID, "보내는 중", 1).front();
    // A job caught in the middle of sending. Its state must survive, because choosing the open
    // library again is not a fresh start that may take up interrupted work.
    store.database().write([&](quillstone::db::Transaction& tx) {
        tx.execute("INSERT INTO transfer_jobs (id,itemID,intent,sourceRevision,snapshotJSON,state,restored) "
                   "VALUES ('job',?,'manual',1,'{}','sending',0)",
                   item.id);
    });
    model->startDelivery();
    model->enableShortcuts();
    addRestoredLibrary(f);
    f.log().clear();
    // The model has not seen the new note yet, so the one item found after the call can only come
    // from a reread.
    EXPECT_TRUE(model->items().empty());

    model->selectLibrary("default");

    EXPECT_EQ(text(store, "SELECT state FROM transfer_jobs WHERE id=?", "job"), "sending");
    EXPECT_TRUE(f.log().isEmpty());
    // The same address means the store was kept, not closed and opened again.
    EXPECT_EQ(model->store(), &store);
    EXPECT_EQ(model->libraries().size(), 2);
    ASSERT_EQ(model->items().size(), 1u);
    EXPECT_EQ(model->items()[0].id, item.id);
    EXPECT_EQ(selectionFile(f), "\"default\"");
}

// A library whose images were lost or damaged while another was open: the
// switch back is done and said so, and the message names the capture (the
// first, with how many in all) and where to repair it.
TEST(LibrarySwitching, ALibraryWithADamagedImageOpensNamingTheCaptureAndTheRepair) {
    struct Case {
        const char* name;
        // Counted from 0, while the message counts from 1: position 1 is reported as capture 2,
        // and 0, 1, 2 as capture 1 with three images in all.
        QList<int> damaged;  // positions of the captures whose files are damaged
        QString lost;        // what the message says of them
    };
    const QString work = quillstone::isolatedName(QStringLiteral("회의록"));
    const Case cases[] = {
        {"one", {1}, QStringLiteral("‘%1’ 작업의 2번 캡처 이미지가 없거나 손상되었습니다.").arg(work)},
        {"three", {0, 1, 2}, QStringLiteral("‘%1’ 작업의 1번 캡처 등 이미지 3개가 없거나 손상되었습니다.").arg(work)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto model = f.open();
        model->store()->renameWork(*model->selectedWorkID(), QStringLiteral("회의록"));
        QStringList originals;
        for (int i = 0; i < 3; ++i) {
            quillstone::CaptureJournal journal(*model->store());
            const auto ticket = journal.beginCapture(*model->selectedWorkID());
            model->storage()->save(quillstone::testing::solidPng(8, 8, 0xff336699), ticket);
            // The paths are collected now because after the switch storage() belongs to the other
            // library.
            originals << model->storage()->originalPath(ticket.id);
        }
        const QString other = addRestoredLibrary(f);
        model->selectLibrary(other);
        ASSERT_EQ(model->errorMessage(), std::nullopt);
        // Cut to 10 bytes, the file still exists but holds little more than the 8-byte PNG
        // signature. This happens while the other library is open, so the switch back is what
        // meets the damage.
        for (int position : c.damaged) ASSERT_TRUE(QFile::resize(originals[position], 10));

        model->selectLibrary(QStringLiteral("default"));

        EXPECT_EQ(model->currentLibraryID(), "default");
        EXPECT_EQ(model->items().size(), 3u);
        // The title reports success while the message carries the warning, so a damaged image does
        // not count as a failed opening.
        EXPECT_EQ(model->errorTitle(), QStringLiteral("보관함을 열었습니다"));
        EXPECT_EQ(model->errorMessage(), c.lost + QStringLiteral(" 메모와 기존 파일은 보존되어 있습니다. 보관함 창의 ‘전달 ▾’ "
                                                                 "메뉴에서 ‘보관함 파일 점검·복구…’를 열어 확인해 주세요."));
        // The next message is the usual kind again.
        model->setErrorMessage(QStringLiteral("다른 오류"));
        EXPECT_EQ(model->errorTitle(), std::nullopt);
    }
}
