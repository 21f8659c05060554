// Handing the selected work to a send-to-Linear draft through the real model:
// the refusals (no destination, a stale snapshot, the gates) and what the
// opened draft was made from and where it shows; then its submit.
#include "sharing_fixture.h"
#include "model/delivery_draft_handle.h"
#include "store/store_error.h"

using namespace sharingtest;

namespace {

class FakeDraft : public DeliveryDraftHandle {
public:
    bool isBusy() const override { return false; }
    bool submit() override {
        ++submits;
        return accept;
    }
    void setError(const QString& text) override { error = text; }
    bool accept = true;
    int submits = 0;
    std::optional<QString> error;
};

class DraftFactory : public fakes::FakeControllerFactory {
public:
    std::shared_ptr<DeliveryDraftHandle> makeDeliveryDraft(const std::shared_ptr<OpenLibrary>&,
                                                           DeliveryDraftRequest request) override {
        requests.push_back(request);
        draft = std::make_shared<FakeDraft>();
        return draft;
    }
    std::vector<DeliveryDraftRequest> requests;
    std::shared_ptr<FakeDraft> draft;
};

struct Delivery {
    std::shared_ptr<DraftFactory> factory = std::make_shared<DraftFactory>();
    std::unique_ptr<Sharing> s;
    quillstone::Destination destination{quillstone::newIdentifier(), QStringLiteral("org"), QStringLiteral("team"),
                                        QStringLiteral("project"), quillstone::DeliveryPolicy::manual};

    Delivery() {
        s = std::make_unique<Sharing>(factory);
    }
    void connectProject() {
        NotebookStore& store = s->store();
        const QString projectID = *s->model->selectedProjectID();
        store.database().write([&](quillstone::db::Transaction& tx) {
            quillstone::db::Statement update = tx.prepare("UPDATE projects SET destinationJSON=? WHERE id=?");
            update.bindAll(destination.toJson(), projectID);
            update.step();
        });
        s->model->load(quillstone::Selection{1, projectID, s->workID});
    }
    bool waitPrepared() {
        return QTest::qWaitFor([this] { return !s->model->isPreparingDelivery(); }, 20000);
    }
};

}  // namespace

TEST(DeliveryHandoff, AProjectWithoutLinearShowsTheConnectTextAndPreparesNothing) {
    Delivery d;
    d.s->capture(QStringLiteral("메모"));
    d.s->model->beginWorkDelivery(DeliveryPresentation::sidebar);
    EXPECT_EQ(d.s->model->errorMessage(), QStringLiteral("설정에서 이 프로젝트를 Linear에 연결해 주세요."));
    EXPECT_FALSE(d.s->model->isPreparingDelivery());
    EXPECT_TRUE(d.factory->requests.empty());
}

TEST(DeliveryHandoff, OpensTheDraftOfTheCheckedDocumentInTheChosenWindow) {
    Delivery d;
    d.s->capture(QStringLiteral("첫 캡처"), true);
    const quillstone::CaptureItem redacted = d.s->model->items().front();
    d.s->store().reviewSharedNote(redacted.id, redacted.revision, QStringLiteral("공유용"));
    d.s->note(QStringLiteral("메모"));
    d.connectProject();
    d.s->model->setErrorMessage(QStringLiteral("이전 오류"));

    d.s->model->beginWorkDelivery(DeliveryPresentation::sidebar);
    EXPECT_TRUE(d.s->model->isPreparingDelivery());
    EXPECT_FALSE(d.s->model->errorMessage().has_value());
    d.s->model->beginWorkDelivery(DeliveryPresentation::library);  // one at a time
    ASSERT_TRUE(d.waitPrepared());

    ASSERT_EQ(d.factory->requests.size(), 1u);
    const auto& request = d.factory->requests.front();
    EXPECT_EQ(request.destination, d.destination);
    EXPECT_EQ(request.projectName, d.s->model->currentProjectName());
    ASSERT_EQ(request.document.entries.size(), 2u);
    EXPECT_EQ(request.document.entries[0].note, QStringLiteral("공유용"));  // never the private note
    EXPECT_EQ(request.document.snapshot.workID, d.s->workID);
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
    d.s->model->beginWorkDelivery(DeliveryPresentation::library);
    // The next commit of the input method is the one after the build: a note
    // typed meanwhile reaches the store there.
    d.s->f.input->onCommit = [&] { d.s->store().updateNote(item.id, QStringLiteral("준비 중에 고친 메모")); };
    ASSERT_TRUE(d.waitPrepared());
    EXPECT_EQ(d.s->model->errorMessage(),
              quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description());
    EXPECT_TRUE(d.factory->requests.empty());
    EXPECT_EQ(d.s->model->deliveryDraft(), nullptr);
    EXPECT_FALSE(d.s->model->showingDeliveryQueue());
}

TEST(DeliveryHandoff, NothingStartsWhileOtherWorkRuns) {
    Delivery d;
    d.s->capture(QStringLiteral("메모"));
    d.connectProject();
    auto access = d.s->model->testAccess();
    const std::function<void(bool)> gates[] = {
        [&](bool on) { access.setCapturing(on); },
        [&](bool on) { access.setImporting(on); },
        [&](bool on) { access.setBackingUp(on); },
        [&](bool on) { d.s->model->setShowingDeliveryQueue(on); },
    };
    for (const auto& gate : gates) {
        gate(true);
        d.s->model->beginWorkDelivery(DeliveryPresentation::library);
        EXPECT_FALSE(d.s->model->isPreparingDelivery());
        EXPECT_FALSE(d.s->model->errorMessage().has_value());
        gate(false);
    }
}

TEST(DeliveryHandoff, SubmitSavesNotesFirstAndClosesTheDraftOnlyWhenItWasTaken) {
    Delivery d;
    const quillstone::CaptureItem item = d.s->capture(QStringLiteral("메모"));
    d.connectProject();
    d.s->model->beginWorkDelivery(DeliveryPresentation::library);
    ASSERT_TRUE(d.waitPrepared());
    FakeDraft& draft = *d.factory->draft;

    // Notes that cannot be saved: the draft shows why and is not submitted.
    failWrites(d.s->store(), "items", "UPDATE");
    d.s->model->updateNote(item.id, QStringLiteral("저장되지 않는 메모"));
    d.s->model->submitDeliveryDraft();
    EXPECT_TRUE(draft.error.has_value());
    EXPECT_EQ(draft.submits, 0);
    allowWrites(d.s->store(), "items", "UPDATE");

    draft.accept = false;  // refused by the draft itself: it stays open
    d.s->model->submitDeliveryDraft();
    EXPECT_EQ(draft.submits, 1);
    EXPECT_EQ(d.s->model->deliveryDraft(), &draft);

    draft.accept = true;
    d.s->f.log().clear();
    d.s->model->submitDeliveryDraft();
    EXPECT_EQ(draft.submits, 2);
    EXPECT_EQ(d.s->model->deliveryDraft(), nullptr);
    EXPECT_TRUE(d.s->f.log().contains(QStringLiteral("delivery.refresh")));
    EXPECT_EQ(d.s->store().item(item.id).note, QStringLiteral("저장되지 않는 메모"));
    EXPECT_TRUE(d.s->model->showingDeliveryQueue());  // the queue stays up
}
