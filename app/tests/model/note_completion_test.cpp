/*
 * Checks how the model finalises captured items: one by one, all items of the open work together,
 * or just before a new capture, and how saving a shared note review reopens an item. Each test
 * builds its own fixture, whose project delivers on finalisation, so a finalised item should also
 * have an automatic job in the store. Captures are saved through the journal and storage without
 * telling the model, so the tests reload its list before relying on it. Persisted state is read
 * from the store, and what the user would see from the model.
 */
#include "model_fixture.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/store_error.h"
#include "test_images.h"

using namespace modeltest;
using quillstone::CaptureItem;

namespace {

// A model showing a project whose captures go to the tracker once they are
// completed.
struct CompletionFixture {
    // Must stay above the model: members are initialised in declaration order and destroyed in
    // reverse, so the model is opened from a live fixture and goes before it.
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    QString workID;

    // The work can be read only after the project is selected; the dereference relies on that
    // selection also choosing a work.
    CompletionFixture() {
        const quillstone::Destination destination{"C-1", "O-1", "T-1", "P-1", quillstone::DeliveryPolicy::onFinalization};
        const quillstone::Project project = model->store()->createProject(QStringLiteral("전송 프로젝트"), destination);
        model->selectProject(project.id);
        workID = *model->selectedWorkID();
    }

    // The ticket ties the image to the work before anything is saved. The returned item is a
    // snapshot from that moment, so later state has to be read again by its id.
    CaptureItem capture(const QString& work) {
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(*model->store()).beginCapture(work);
        return model->storage()->save(quillstone::testing::solidPng(12, 12, qRgb(9, 8, 7)), ticket);
    }

    // Both the item and the intent must match, so a job made for the item with another intent does
    // not count.
    bool hasAutomaticJob(const QString& itemID) {
        for (const quillstone::TransferJob& job : model->store()->jobs())
            if (job.itemID == itemID && job.intent == QLatin1String(quillstone::TransferJob::automaticCreate))
                return true;
        return false;
    }

    // Looks in the model's list, not the store, so it also shows whether the model refreshed
    // itself. A missing item throws, which fails the test instead of giving it something to
    // compare.
    const CaptureItem& listed(const QString& itemID) {
        for (const CaptureItem& item : model->items())
            if (item.id == itemID) return item;
        throw std::runtime_error("not listed");
    }
};

}  // namespace

TEST(NoteCompletion, CompletingAnItemFinalisesItAndCreatesItsJob) {
    CompletionFixture c;
    const CaptureItem shown = c.capture(c.workID);
    // The second work is in the same project, so its item falls under the same delivery policy
    // while staying out of the list on screen.
    const CaptureItem elsewhere = c.capture(c.model->store()->createWork(*c.model->selectedProjectID(), "다른 작업").id);
    c.model->reloadItems();
    // Set beforehand so the two completions can be told apart: it survives the first and is idle
    // after the second.
    c.model->testAccess().setCopyFeedback(CopyFeedback::copied(QStringLiteral("복사했습니다.")));

    // An item of another work: finalised, the list and copy feedback untouched.
    c.model->completeNote(elsewhere.id);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("메모를 저장했습니다."));
    EXPECT_TRUE(c.model->store()->item(elsewhere.id).isFinalized);
    EXPECT_TRUE(c.hasAutomaticJob(elsewhere.id));
    EXPECT_TRUE(c.model->copyFeedback().isCopied());

    c.model->completeNote(shown.id);
    EXPECT_TRUE(c.listed(shown.id).isFinalized);
    EXPECT_TRUE(c.hasAutomaticJob(shown.id));
    EXPECT_EQ(c.model->copyFeedback().kind(), CopyFeedback::Kind::idle);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("메모를 저장했습니다."));

    // An item no longer active fails with the prefixed store text.
    c.model->trashItem(shown.id);
    c.model->completeNote(shown.id);
    ASSERT_TRUE(c.model->errorMessage());
    EXPECT_TRUE(c.model->errorMessage()->startsWith(QStringLiteral("저장하지 못했습니다. ")));
}

TEST(NoteCompletion, FinishingQuickNotesIsAllOrNothing) {
    CompletionFixture c;
    const CaptureItem first = c.capture(c.workID);
    const CaptureItem second = c.capture(c.workID);
    c.model->reloadItems();
    c.model->showQuickNote();
    ASSERT_TRUE(c.f.panel && c.f.panel->visible);
    // Baseline for the counter: a refused finish must leave it as it is, a successful one raises
    // it by exactly one.
    const int closes = c.model->quickNoteCloseSequence();

    // The second item cannot be written: the first is not finalised either.
    c.model->store()->database().write([&](quillstone::db::Transaction& tx) {
        // Only the second item's update aborts, so a first item already updated has to be rolled
        // back with it. A TEMP trigger exists only on the connection that made it, hence the
        // store's own database is used both here and for the drop.
        tx.executeScript(("CREATE TEMP TRIGGER fail_second BEFORE UPDATE ON items WHEN NEW.id = '" + second.id +
                          "' BEGIN SELECT RAISE(ABORT, 'blocked'); END;")
                             .toStdString());
    });
    EXPECT_FALSE(c.model->finishQuickNotes());
    ASSERT_TRUE(c.model->errorMessage());
    EXPECT_TRUE(c.model->errorMessage()->startsWith(QStringLiteral("저장하지 못해 창을 열어 두었습니다. ")));
    EXPECT_FALSE(c.model->store()->item(first.id).isFinalized);
    EXPECT_FALSE(c.hasAutomaticJob(first.id));
    EXPECT_TRUE(c.f.panel->visible);
    EXPECT_EQ(c.model->quickNoteCloseSequence(), closes);

    c.model->store()->database().write(
        [](quillstone::db::Transaction& tx) { tx.executeScript("DROP TRIGGER fail_second;"); });
    // There is no wait between this edit and the finish, so the finish itself has to bring the
    // typed text into the store.
    c.model->updateNote(first.id, QStringLiteral("마지막 메모"));
    EXPECT_TRUE(c.model->finishQuickNotes());
    EXPECT_FALSE(c.model->errorMessage());
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("2개 항목을 저장했습니다."));
    EXPECT_TRUE(c.listed(first.id).isFinalized && c.listed(second.id).isFinalized);
    EXPECT_EQ(c.listed(first.id).note, QStringLiteral("마지막 메모"));
    EXPECT_FALSE(c.f.panel->visible);
    EXPECT_EQ(c.model->quickNoteCloseSequence(), closes + 1);

    // Closing an empty work hides the panel and reports no "0개" saved.
    c.model->newWork();
    ASSERT_TRUE(c.model->items().empty());
    c.model->showQuickNote();
    EXPECT_TRUE(c.model->finishQuickNotes());
    // Also shows that the "2개" message of the earlier finish is gone.
    EXPECT_EQ(c.model->statusMessage(), std::nullopt);
    EXPECT_FALSE(c.f.panel->visible);

    // Refused while long work runs, with the same sentence as without a work.
    c.model->showQuickNote();
    c.model->testAccess().setCapturing(true);
    EXPECT_FALSE(c.model->finishQuickNotes());
    EXPECT_EQ(c.model->errorMessage(), QStringLiteral("진행 중인 작업을 마친 뒤 닫아 주세요."));
    EXPECT_TRUE(c.f.panel->visible);
}

TEST(NoteCompletion, CompleteAndCaptureFinalisesFirstAndDefersToTheCaptureGates) {
    CompletionFixture c;
    const CaptureItem item = c.capture(c.workID);
    c.model->reloadItems();
    // completeAndCapture takes no id; the item it completes is the selected one.
    c.model->setSelectedItemID(item.id);

    // A pending recovery comes first: nothing is finalised.
    c.model->testAccess().workflows().captureRecovery = std::make_shared<fakes::FakeWorkflow>();
    c.model->completeAndCapture();
    EXPECT_TRUE(c.model->showingCaptureRecovery());
    EXPECT_EQ(c.model->errorMessage(), QStringLiteral("저장하지 못한 이미지를 먼저 보관해 주세요."));
    EXPECT_FALSE(c.model->store()->item(item.id).isFinalized);
    // The workflow and its shown flag are both cleared, so the next attempt meets the import
    // alone.
    c.model->testAccess().workflows().captureRecovery.reset();
    c.model->setShowingCaptureRecovery(false);

    // An import does not stop the completion; the capture itself refuses.
    c.model->testAccess().setImporting(true);
    c.model->completeAndCapture();
    EXPECT_TRUE(c.listed(item.id).isFinalized);
    EXPECT_FALSE(c.model->isCapturing());
}

TEST(NoteCompletion, AStaleSharedNoteReviewKeepsItsSheet) {
    CompletionFixture c;
    const CaptureItem item = c.capture(c.workID);
    c.model->reloadItems();
    c.model->completeNote(item.id);
    // Read after the completion, because the item returned by the capture predates it and would
    // already be out of date.
    const CaptureItem opened = c.model->store()->item(item.id);
    c.model->reviewSharedNote(opened);
    ASSERT_EQ(c.model->sharedNoteReviewItem(), opened);

    // Written straight to the store, this moves the item's revision past the one held in the
    // opened snapshot.
    c.model->store()->updateNote(item.id, QStringLiteral("다른 곳에서 고친 메모"));
    EXPECT_FALSE(c.model->saveSharedNoteReview(opened, QStringLiteral("공유할 메모")));
    EXPECT_EQ(c.model->errorMessage(),
              quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description());
    EXPECT_EQ(c.model->sharedNoteReviewItem(), opened);

    // Saving with the old snapshot would be refused again; a fresh read carries the revision the
    // store now expects.
    const CaptureItem current = c.model->store()->item(item.id);
    EXPECT_TRUE(c.model->saveSharedNoteReview(current, QStringLiteral("공유할 메모")));
    EXPECT_FALSE(c.model->sharedNoteReviewItem());
    // The review asks for the item to be completed again.
    EXPECT_FALSE(c.listed(item.id).isFinalized);
}
