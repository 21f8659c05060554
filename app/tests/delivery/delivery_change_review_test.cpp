// The change review of a stopped update against the fake tracker.
#include "delivery_fixture.h"
#include "time_scale.h"

#include "delivery/delivery_error.h"
#include "model/delivery/delivery_change_review_model.h"
#include "store/store_error.h"

using quillstone::testing::scaled;

using namespace deliveryviews;

namespace {

// An issue delivered, then changed on the tracker, and an update that stopped on it.
struct StoppedUpdate {
    explicit StoppedUpdate(FakeLinearServer& server) : library(server) {
        owner = library.finalised(QStringLiteral("제목\n본문"));
        controller = library.controller();
        runPass(*controller);
        issueID = server.issues().at(0).id;
        server.editIssue(issueID, [](auto& issue) { issue.description = QStringLiteral("남이 고친 본문"); });
        controller->update(owner);
        runPass(*controller);
        update = controller->statuses().back().job.id;
        EXPECT_TRUE(library.status(update)->canReviewChanges());
    }
    std::shared_ptr<DeliveryChangeReviewModel> review() {
        return std::make_shared<DeliveryChangeReviewModel>(update, library.services);
    }

    Library library;
    std::unique_ptr<DeliveryController> controller;
    QString owner;
    QString update;
    QString issueID;
};

void waitIdle(const DeliveryChangeReviewModel& model) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, scaled(20000)));
}

// Adds the comment; the result handed to the completion.
std::optional<bool> add(DeliveryChangeReviewModel& model) {
    std::optional<bool> result;
    if (!model.addComment([&result](bool added) { result = added; })) return false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, scaled(20000)));
    return result;
}

}  // namespace

// Load, confirm and add; a tracker change between load and add refuses the
// comment and drops the preview and the confirmation.
TEST(DeliveryChangeReview, LoadConfirmAndAdd) {
    FakeLinearServer server;
    StoppedUpdate stopped(server);
    auto review = stopped.review();
    const int reads = server.count(QStringLiteral("GlimmerpadIssue"));

    review->load();
    EXPECT_TRUE(review->isBusy());
    review->load();  // ignored while loading
    waitIdle(*review);
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadIssue")), reads + 1);
    ASSERT_TRUE(review->preview().has_value());
    EXPECT_EQ(review->preview()->remote.body, QStringLiteral("남이 고친 본문"));
    EXPECT_FALSE(review->preview()->remote.isComment);
    ASSERT_EQ(review->preview()->entries.size(), 1u);
    EXPECT_EQ(review->preview()->entries[0].note, QStringLiteral("제목\n본문"));

    EXPECT_FALSE(review->addComment());  // not confirmed
    review->setConfirmsComment(true);
    review->load();  // a reload clears the confirmation
    waitIdle(*review);
    EXPECT_FALSE(review->confirmsComment());
    EXPECT_FALSE(review->canAddComment());

    review->setConfirmsComment(true);
    server.editIssue(stopped.issueID, [](auto& issue) { issue.description = QStringLiteral("또 고친 본문"); });
    EXPECT_EQ(add(*review), false);
    EXPECT_EQ(review->error(), DeliveryError(DeliveryError::Code::remoteChanged).description());
    EXPECT_FALSE(review->preview().has_value());
    EXPECT_FALSE(review->confirmsComment());
    EXPECT_TRUE(server.comments().empty());

    review->load();
    waitIdle(*review);
    review->setConfirmsComment(true);
    EXPECT_EQ(add(*review), true);
    EXPECT_TRUE(review->isFinished());
    EXPECT_EQ(review->error(), std::nullopt);
    const DeliveryStatus old = *stopped.library.status(stopped.update);
    EXPECT_EQ(old.job.state, TransferState::cancelled);
    ASSERT_TRUE(old.record->errorCode.has_value());
    EXPECT_TRUE(old.record->errorCode->startsWith(QStringLiteral("commentInstead:")));
    EXPECT_EQ(stopped.controller->stateText(old), QStringLiteral("업데이트 취소 · 새 댓글로 전송"));

    // Finished: every operation does nothing.
    review->load();
    EXPECT_FALSE(review->isBusy());
    EXPECT_FALSE(review->keepRemote());
    EXPECT_FALSE(review->addComment());

    // The queued comment goes out with the next pass; the issue body stays the tracker's.
    runPass(*stopped.controller);
    EXPECT_EQ(server.comments().size(), 1u);
    EXPECT_EQ(server.issue(stopped.issueID)->description, QStringLiteral("또 고친 본문"));
    EXPECT_TRUE(server.unexpected().empty());
}

// Keeping the tracker's copy needs no preview; a job settled elsewhere is
// refused and the review stays open.
TEST(DeliveryChangeReview, KeepRemote) {
    FakeLinearServer server;
    StoppedUpdate stopped(server);
    auto settled = stopped.review();
    stopped.library.services->delivery.cancelDelivery(stopped.update);
    EXPECT_FALSE(settled->keepRemote());
    EXPECT_EQ(settled->error(), StoreError(StoreError::Code::invalidTransition).description());
    EXPECT_FALSE(settled->isFinished());

    FakeLinearServer tracker;
    StoppedUpdate other(tracker);
    auto review = other.review();
    const int reads = tracker.count(QStringLiteral("GlimmerpadIssue"));
    EXPECT_TRUE(review->keepRemote());
    EXPECT_TRUE(review->isFinished());
    const DeliveryStatus kept = *other.library.status(other.update);
    EXPECT_EQ(kept.job.state, TransferState::cancelled);
    EXPECT_EQ(kept.record->errorCode, QStringLiteral("keptRemote"));
    EXPECT_EQ(tracker.count(QStringLiteral("GlimmerpadIssue")), reads);
}
