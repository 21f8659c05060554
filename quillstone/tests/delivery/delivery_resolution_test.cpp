// Settling unconfirmed deliveries and reviewing stopped updates against the fake tracker.
#include "delivery_test_support.h"

#include "delivery/delivery_body.h"
#include "delivery/delivery_error.h"
#include "delivery/delivery_resolution.h"
#include "linear/linear_error.h"
#include "store/store_error.h"

using namespace deliverytest;

namespace {

class DeliveryResolutionTest : public ::testing::Test {
protected:
    DeliveryResolutionTest() { library.setUp(server); }
    ~DeliveryResolutionTest() override { EXPECT_TRUE(server.unexpected().empty()); }

    // A finalised capture whose create reached (or did not reach) the tracker
    // without an answer: the job is outcomeUnknown.
    QString unconfirmed(const QString& note, FakeLinearScript::Drop drop) {
        const CaptureItem item = library.capture(note);
        library.store.finalize(item.id);
        const QString jobID = library.automaticJob(item.id);
        server.script(QStringLiteral("GlimmerpadIssueCreate"), {.drop = drop});
        library.runPass();
        server.clearScripts();
        EXPECT_EQ(state(jobID), TransferState::outcomeUnknown);
        return jobID;
    }

    QString delivered(const QString& note) {
        const CaptureItem item = library.capture(note);
        library.store.finalize(item.id);
        const QString jobID = library.automaticJob(item.id);
        library.runPass();
        EXPECT_EQ(state(jobID), TransferState::completed);
        return jobID;
    }

    TransferState state(const QString& jobID) { return library.job(jobID)->state; }
    DeliveryRecord record(const QString& jobID) { return *library.delivery.deliveryRecord(jobID); }

    template <class E, class F>
    std::optional<typename E::Code> codeOf(F&& fn) {
        try {
            fn();
        } catch (const E& e) {
            return e.code();
        }
        return std::nullopt;
    }

    FakeLinearServer server;
    DeliveryLibrary library{server};
    DeliveryResolver resolver{library.delivery, library.provider, LinearHosts::forTests()};
    DeliveryChangeReviewer reviewer{library.delivery, library.storage, library.provider, LinearHosts::forTests()};
};

}  // namespace

TEST_F(DeliveryResolutionTest, LinkingVerifiedAndUnverifiedResults) {
    const QString verified = unconfirmed(QStringLiteral("가"), FakeLinearScript::Drop::afterApplying);
    const DeliveryExistingResult found = resolver.existingResult(verified, std::nullopt);
    EXPECT_TRUE(found.verifiedOwnResult);
    EXPECT_EQ(found.remoteID, verified.toLower());
    EXPECT_TRUE(found.title.endsWith(QStringLiteral(" · 가")));
    library.delivery.linkDeliveryResult(found);
    EXPECT_EQ(state(verified), TransferState::completed);
    EXPECT_EQ(record(verified).remoteBodyHash, DeliveryBody::hash(found.body.toUtf8()));
    EXPECT_FALSE(record(verified).errorCode);
    EXPECT_EQ(codeOf<StoreError>([&] { library.delivery.linkDeliveryResult(found); }),
              StoreError::Code::invalidTransition);

    // The expected issue without this job's attempt marker, and another issue by reference.
    const QString other = unconfirmed(QStringLiteral("나"), FakeLinearScript::Drop::afterApplying);
    server.editIssue(other, [](auto& issue) { issue.description = QStringLiteral("누군가 고친 글"); });
    EXPECT_FALSE(resolver.existingResult(other, std::nullopt).verifiedOwnResult);
    const DeliveryExistingResult byReference = resolver.existingResult(other, verified);
    EXPECT_FALSE(byReference.verifiedOwnResult);
    EXPECT_EQ(byReference.remoteID, verified.toLower());

    // A link is refused once the plan text changed since the lookup.
    const DeliveryExistingResult unverified = resolver.existingResult(other, std::nullopt);
    DeliveryExistingResult changed = unverified;
    changed.planJSON += QLatin1Char(' ');
    EXPECT_EQ(codeOf<StoreError>([&] { library.delivery.linkDeliveryResult(changed); }),
              StoreError::Code::staleRevision);
    library.delivery.linkDeliveryResult(unverified);
    EXPECT_EQ(record(other).errorCode, QStringLiteral("linkedExisting"));
    EXPECT_FALSE(record(other).remoteBodyHash);

    // A job that is not unsettled cannot be looked up.
    EXPECT_EQ(codeOf<StoreError>([&] { resolver.existingResult(verified, std::nullopt); }),
              StoreError::Code::invalidTransition);
}

TEST_F(DeliveryResolutionTest, ReplacementSendsAnewAndRefusesStaleContent) {
    const QString lost = unconfirmed(QStringLiteral("다"), FakeLinearScript::Drop::beforeApplying);
    EXPECT_EQ(codeOf<LinearError>([&] { resolver.existingResult(lost, std::nullopt); }), LinearError::Code::notFound);

    const DeliveryReplacementPreview preview = prepareDeliveryReplacement(library.storage, library.delivery, lost);
    ASSERT_EQ(preview.entries.size(), 1u);
    EXPECT_TRUE(preview.entries[0].png.has_value());
    EXPECT_EQ(preview.title(), QStringLiteral("다"));

    // An edit after the preview makes the replacement stale.
    const QString itemID = preview.sources[0].item.id;
    library.store.updateNote(itemID, QStringLiteral("다 고침"));
    EXPECT_EQ(codeOf<StoreError>([&] { library.delivery.enqueueDeliveryReplacement(preview); }),
              StoreError::Code::staleRevision);
    EXPECT_EQ(state(lost), TransferState::outcomeUnknown);

    const DeliveryReplacementPreview fresh = prepareDeliveryReplacement(library.storage, library.delivery, lost);
    const TransferJob replacement = library.delivery.enqueueDeliveryReplacement(fresh);
    EXPECT_EQ(replacement.intent, QStringLiteral("replacement:") + lost);
    EXPECT_EQ(state(lost), TransferState::cancelled);
    EXPECT_EQ(record(lost).errorCode, QStringLiteral("replacedBy:") + replacement.id);
    library.runPass();
    EXPECT_EQ(state(replacement.id), TransferState::completed);
    ASSERT_EQ(server.issues().size(), 1u);
    EXPECT_EQ(server.issues()[0].id, replacement.id.toLower());
    EXPECT_TRUE(server.issues()[0].description->contains(QStringLiteral("다 고침")));
}

TEST_F(DeliveryResolutionTest, ChangeReviewKeepOrComment) {
    const QString owner = delivered(QStringLiteral("제목\n본문"));
    const QString issueID = server.issues()[0].id;
    server.editIssue(issueID, [](auto& issue) { issue.description = *issue.description + QStringLiteral("!"); });

    const TransferJob first = library.delivery.enqueueDeliveryUpdate(owner);
    library.runPass();
    EXPECT_EQ(record(first.id).errorCode, QStringLiteral("remoteChanged"));
    EXPECT_TRUE((DeliveryStatus{*library.job(first.id), record(first.id)}.canReviewChanges()));
    EXPECT_EQ(codeOf<DeliveryError>([&] { library.delivery.retryDelivery(first.id); }),
              DeliveryError::Code::remoteChanged);

    const DeliveryChangePreview preview = reviewer.prepare(first.id);
    EXPECT_TRUE(preview.remote.body->endsWith(QLatin1Char('!')));
    EXPECT_FALSE(preview.remote.isComment);
    ASSERT_EQ(preview.entries.size(), 1u);
    library.delivery.keepRemoteContent(first.id);
    EXPECT_EQ(state(first.id), TransferState::cancelled);
    EXPECT_EQ(record(first.id).errorCode, QStringLiteral("keptRemote"));
    EXPECT_EQ(codeOf<StoreError>([&] { library.delivery.keepRemoteContent(first.id); }),
              StoreError::Code::invalidTransition);

    // A second stopped update: a tracker-side retitle after the preview
    // refuses the comment exit; a fresh preview posts a comment.
    const TransferJob second = library.delivery.enqueueDeliveryUpdate(owner);
    library.runPass();
    const DeliveryChangePreview shown = reviewer.prepare(second.id);
    server.editIssue(issueID, [](auto& issue) { issue.title = QStringLiteral("새 제목"); });
    EXPECT_EQ(codeOf<DeliveryError>([&] { reviewer.enqueueComment(shown); }), DeliveryError::Code::remoteChanged);
    const TransferJob comment = reviewer.enqueueComment(reviewer.prepare(second.id));
    EXPECT_EQ(comment.intent, QStringLiteral("changeReview:") + second.id);
    EXPECT_EQ(record(second.id).errorCode, QStringLiteral("commentInstead:") + comment.id);
    const DeliveryPlan plan = record(comment.id).plan();
    EXPECT_EQ(plan.kind, DeliveryKind::createComment);
    EXPECT_EQ(plan.title, QStringLiteral("새 제목"));
    EXPECT_EQ(plan.parentIssueID, issueID);
    library.runPass();
    EXPECT_EQ(state(comment.id), TransferState::completed);
    ASSERT_EQ(server.comments().size(), 1u);
    EXPECT_EQ(server.comments()[0].issueID, issueID);
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadIssueUpdate")), 0);
}
