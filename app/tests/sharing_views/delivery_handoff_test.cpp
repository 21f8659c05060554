// Handing the selected work to a send-to-Linear draft through the real model:
// the refusals (no destination, a stale snapshot, the gates) and what the
// opened draft was made from and where it shows; then its submit.
#include "sharing_fixture.h"
#include "delivery/delivery_store.h"
#include "linear/linear_connections.h"
#include "model/delivery/delivery_draft_model.h"
#include "model/notebook/open_library.h"
#include "shell/sharing_sheets.h"
#include "time_scale.h"

#include <QDialog>
#include <QPushButton>
#include "store/store_error.h"

using quillstone::testing::scaled;

using namespace sharingtest;

namespace {

// Makes real drafts (without a tracker: nothing here looks an issue up).
class DraftFactory : public fakes::FakeControllerFactory {
public:
    // Takes the place of the factory method the model calls once a document has passed its checks,
    // so an empty requests list proves that the model refused before it got this far.
    std::shared_ptr<DeliveryDraftModel> makeDeliveryDraft(const std::shared_ptr<OpenLibrary>& library,
                                                          DeliveryDraftRequest request) override {
        // Copied before the document is moved into the draft below. Recorded afterwards, the entry
        // would hold a moved-from document, and the checks on its entries and snapshot would read
        // nothing useful.
        requests.push_back(request);
        // The store pointer uses the aliasing constructor of shared_ptr: it points at the
        // library's store but shares ownership of the library, so the library cannot go away while
        // the draft still holds its store.
        draft = std::make_shared<DeliveryDraftModel>(std::move(request.document), request.destination,
                                                     request.projectName,
                                                     std::shared_ptr<NotebookStore>(library, &library->store()), nullptr);
        return draft;
    }
    std::vector<DeliveryDraftRequest> requests;
    // A strong reference to the latest draft; the next call replaces it. It keeps a draft readable
    // after the model has dropped it, and a test that watches for the draft's destruction must
    // reset it first.
    std::shared_ptr<DeliveryDraftModel> draft;
};

// The factory is declared before the sharing fixture because the constructor hands it over, and
// members are destroyed in reverse, so the fixture goes first.
struct Delivery {
    std::shared_ptr<DraftFactory> factory = std::make_shared<DraftFactory>();
    std::unique_ptr<Sharing> s;
    // The connection identifier is new for each fixture. The project can deliver only after
    // connectProject has saved a connection under this same identifier.
    quillstone::Destination destination{quillstone::newIdentifier(), QStringLiteral("org"), QStringLiteral("team"),
                                        QStringLiteral("project"), quillstone::DeliveryPolicy::manual};

    Delivery() {
        s = std::make_unique<Sharing>(factory);
    }
    // Needs a selected project, since the optional is dereferenced unchecked. The connection and
    // the project's destination are written straight to the store, so the model is loaded again
    // afterwards, on the same project and work.
    void connectProject() {
        quillstone::LinearConnections connections(s->store());
        connections.saveLinearConnection(destination.connectionID, {"org", "팀", "user", "김"});
        const QString projectID = *s->model->selectedProjectID();
        connections.setProjectDestination(projectID, destination);
        s->model->load(quillstone::Selection{1, projectID, s->workID});
    }
    // Runs the event loop until the preparing flag drops, and returns false on timeout. It is also
    // true at once when nothing was being prepared, so it does not show that a draft was made;
    // callers check that separately.
    bool waitPrepared() {
        return QTest::qWaitFor([this] { return !s->model->isPreparingDelivery(); }, scaled(20000));
    }
};

}  // namespace

// Leaves out connectProject on purpose. The refusal comes within the call itself, so the message
// and the idle flag are checked without waiting.
TEST(DeliveryHandoff, AProjectWithoutLinearShowsTheConnectTextAndPreparesNothing) {
    Delivery d;
    d.s->capture(QStringLiteral("메모"));
    d.s->model->beginWorkDelivery(DeliveryPresentation::sidebar);
    EXPECT_EQ(d.s->model->errorMessage(),
              QStringLiteral("이 프로젝트에 설정된 Linear 연결이 없으니 메뉴의 ‘설정…’에서 ‘Linear’ 페이지의 ‘Linear 연결’로 "
                             "이 프로젝트를 연결해 주세요."));
    EXPECT_FALSE(d.s->model->isPreparingDelivery());
    EXPECT_TRUE(d.factory->requests.empty());
}

TEST(DeliveryHandoff, OpensTheDraftOfTheCheckedDocumentInTheChosenWindow) {
    Delivery d;
    d.s->capture(QStringLiteral("첫 캡처"), true);
    // Read while the capture is the only item, so front() is certain to be the redacted one. Its
    // revision is what the review on the next line approves.
    const quillstone::CaptureItem redacted = d.s->model->items().front();
    d.s->store().reviewSharedNote(redacted.id, redacted.revision, QStringLiteral("공유용"));
    d.s->note(QStringLiteral("메모"));
    d.connectProject();
    // An old error is planted so that the check after the start shows the message being cleared,
    // and not merely never set.
    d.s->model->setErrorMessage(QStringLiteral("이전 오류"));

    d.s->model->beginWorkDelivery(DeliveryPresentation::sidebar);
    EXPECT_TRUE(d.s->model->isPreparingDelivery());
    EXPECT_FALSE(d.s->model->errorMessage().has_value());
    // Asks for the other window while the first build runs. Were this call accepted, there would
    // be two requests, or the presentation below would read library instead of sidebar.
    d.s->model->beginWorkDelivery(DeliveryPresentation::library);  // one at a time
    ASSERT_TRUE(d.waitPrepared());

    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(d.factory->requests.size(), 1u);
    const auto& request = d.factory->requests.front();
    EXPECT_EQ(request.destination, d.destination);
    EXPECT_EQ(request.projectName, d.s->model->currentProjectName());
    // One capture and one note give two entries. The size check is fatal because entries[0] is
    // read next.
    ASSERT_EQ(request.document.entries.size(), 2u);
    EXPECT_EQ(request.document.entries[0].note, QStringLiteral("공유용"));  // never the private note
    EXPECT_EQ(request.document.snapshot.workID, d.s->workID);
    // The model gives out a plain pointer and the factory holds the shared one; equal addresses
    // show that the model adopted exactly the draft it was handed.
    EXPECT_EQ(d.s->model->deliveryDraft(), d.factory->draft.get());
    EXPECT_TRUE(d.s->model->showingDeliveryQueue());
    EXPECT_EQ(d.s->model->deliveryPresentation(), DeliveryPresentation::sidebar);

    d.s->model->beginWorkDelivery(DeliveryPresentation::library);  // the queue is shown: nothing starts
    EXPECT_FALSE(d.s->model->isPreparingDelivery());
}

TEST(DeliveryHandoff, AnEditWhileTheDocumentIsBuiltGivesTheStaleTextAndNoDraft) {
    Delivery d;
    const quillstone::CaptureItem item = d.s->capture(QStringLiteral("메모"));
    d.connectProject();
    // Must come before the hook below is set. With the hook in place first, the edit could land
    // before the document was built, and the document would then be current instead of stale.
    d.s->model->beginWorkDelivery(DeliveryPresentation::library);
    // The next commit of the input method is the one after the build: a note
    // typed meanwhile reaches the store there.
    d.s->f.input->onCommit = [&] { d.s->store().updateNote(item.id, QStringLiteral("준비 중에 고친 메모")); };
    ASSERT_TRUE(d.waitPrepared());
    EXPECT_EQ(d.s->model->errorMessage(),
              quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description());
    // The stale snapshot is found before the factory is asked, so no draft exists even for a
    // moment.
    EXPECT_TRUE(d.factory->requests.empty());
    EXPECT_EQ(d.s->model->deliveryDraft(), nullptr);
    EXPECT_FALSE(d.s->model->showingDeliveryQueue());
}

TEST(DeliveryHandoff, NothingStartsWhileOtherWorkRuns) {
    Delivery d;
    d.s->capture(QStringLiteral("메모"));
    d.connectProject();
    // Sets the model's busy flags directly, so no real capture, import or backup has to run.
    auto access = d.s->model->testAccess();
    const std::function<void(bool)> gates[] = {
        [&](bool on) { access.setCapturing(on); },
        [&](bool on) { access.setImporting(on); },
        [&](bool on) { access.setBackingUp(on); },
        [&](bool on) { d.s->model->setShowingDeliveryQueue(on); },
    };
    // One gate is raised at a time and lowered before the next, so each refusal can be put down to
    // a single flag. The refusal is silent: no preparation and no message.
    for (const auto& gate : gates) {
        gate(true);
        d.s->model->beginWorkDelivery(DeliveryPresentation::library);
        EXPECT_FALSE(d.s->model->isPreparingDelivery());
        EXPECT_FALSE(d.s->model->errorMessage().has_value());
        gate(false);
    }
}

TEST(DeliveryHandoff, SubmitClosesTheDraftOnlyWhenItQueuedTheDelivery) {
    Delivery d;
    const quillstone::CaptureItem item = d.s->capture(QStringLiteral("메모"));
    d.connectProject();
    d.s->model->beginWorkDelivery(DeliveryPresentation::library);
    ASSERT_TRUE(d.waitPrepared());
    // The reference stays valid after a successful submit makes the model let go of the draft,
    // because the factory still owns it.
    DeliveryDraftModel& draft = *d.factory->draft;
    EXPECT_EQ(draft.title(), d.s->model->currentWorkName());

    draft.setTitle(QStringLiteral("  "));  // refused by the draft itself: it stays open
    d.s->model->submitDeliveryDraft();
    EXPECT_FALSE(draft.submittedJobID().has_value());
    EXPECT_EQ(d.s->model->deliveryDraft(), &draft);

    draft.setTitle(QStringLiteral("로그인 오류"));
    // Emptied so that the refresh entry found below can only come from the submit that follows.
    d.s->f.log().clear();
    d.s->model->submitDeliveryDraft();
    ASSERT_TRUE(draft.submittedJobID().has_value()) << draft.error().value_or("").toStdString();
    EXPECT_EQ(d.s->model->deliveryDraft(), nullptr);
    EXPECT_TRUE(d.s->f.log().contains(QStringLiteral("delivery.refresh")));
    // Looks the job up through a separate DeliveryStore on the same store, which shows that the
    // job was recorded and not just numbered.
    EXPECT_TRUE(quillstone::DeliveryStore(d.s->store()).deliveryStatus(*draft.submittedJobID()).has_value());
    EXPECT_TRUE(d.s->model->showingDeliveryQueue());  // the queue stays up
    (void)item;
}

// Two refusals in a row: first the pending note cannot be written, then it can, but writing it
// changes the item the draft was built from. The draft stays open both times, with the reason in
// its error.
TEST(DeliveryHandoff, ANoteThatCannotBeSavedOrChangedSinceTheDraftKeepsTheDraftWithItsReason) {
    Delivery d;
    const quillstone::CaptureItem item = d.s->capture(QStringLiteral("메모"));
    d.connectProject();
    d.s->model->beginWorkDelivery(DeliveryPresentation::sidebar);
    ASSERT_TRUE(d.waitPrepared());
    DeliveryDraftModel& draft = *d.factory->draft;

    failWrites(d.s->store(), "items", "UPDATE");
    // Goes through the model, not the store as in the stale test above. The model keeps the text
    // after the failed write, so the next submit can still save it.
    d.s->model->updateNote(item.id, QStringLiteral("보낼 때 저장되는 메모"));
    d.s->model->submitDeliveryDraft();
    EXPECT_TRUE(draft.error().has_value());
    EXPECT_FALSE(draft.submittedJobID().has_value());
    allowWrites(d.s->store(), "items", "UPDATE");

    // Saved now, the note makes the draft's document old: nothing is queued
    // with the text the user no longer has.
    d.s->model->submitDeliveryDraft();
    // The refused submit has still saved the note: saving comes before the check of the draft's
    // snapshot.
    EXPECT_EQ(d.s->store().item(item.id).note, QStringLiteral("보낼 때 저장되는 메모"));
    EXPECT_FALSE(draft.submittedJobID().has_value());
    EXPECT_EQ(draft.error(), quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description());
    EXPECT_EQ(d.s->model->deliveryDraft(), &draft);
}

TEST(DeliveryHandoff, TheShellsDraftSheetSendsThroughTheModelAndClosingItDiscardsTheDraft) {
    Delivery d;
    d.s->capture(QStringLiteral("메모"));
    d.connectProject();
    SheetFactories sheets;
    fillSharingSheets(sheets, *d.s->model);
    ASSERT_TRUE(sheets.deliveryDraft && sheets.sharedNoteReview && sheets.handoff && sheets.dragImageOut &&
                sheets.revealSavedImage);
    EXPECT_EQ(sheets.deliveryDraft(nullptr, {}), nullptr);  // no draft, no sheet

    const auto openSheet = [&](int* closes) {
        // A sent delivery leaves the queue showing, and beginWorkDelivery does nothing while it
        // shows, so the second sheet would get no draft without this line.
        d.s->model->setShowingDeliveryQueue(false);
        d.s->model->beginWorkDelivery(DeliveryPresentation::library);
        // EXPECT and not ASSERT, because the fatal macros return void and cannot be used in a
        // lambda that returns a value.
        EXPECT_TRUE(d.waitPrepared());
        return std::unique_ptr<QDialog>(sheets.deliveryDraft(nullptr, [closes] { ++*closes; }));
    };

    int closes = 0;
    std::unique_ptr<QDialog> sheet = openSheet(&closes);
    ASSERT_NE(sheet, nullptr);
    const std::shared_ptr<DeliveryDraftModel> sent = d.factory->draft;
    // Finds the button by its label. Were the label to change, nothing would be clicked and the
    // check for a job below would fail.
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("이슈 만들기")) button->click();
    EXPECT_TRUE(sent->submittedJobID().has_value());
    EXPECT_EQ(d.s->model->deliveryDraft(), nullptr);

    sheet = openSheet(&closes);
    ASSERT_NE(sheet, nullptr);
    const std::weak_ptr<DeliveryDraftModel> discarded = d.factory->draft;
    // Drops the factory's own reference, so the weak pointer now follows only the remaining
    // owners, such as the sheet.
    d.factory->draft.reset();
    sheet->reject();  // Escape or "취소"
    // Counts over both sheets: the submit and the destruction of the first sheet added nothing,
    // and only this reject did.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(d.s->model->deliveryDraft(), nullptr);
    EXPECT_FALSE(discarded.expired());  // the sheet still holds what it shows…
    sheet.reset();
    EXPECT_TRUE(discarded.expired());  // …and only until it is gone
}
