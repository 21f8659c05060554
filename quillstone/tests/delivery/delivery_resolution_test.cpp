// Settling unconfirmed deliveries and reviewing stopped updates against the fake tracker.
#include "delivery_test_support.h"

#include "delivery/delivery_body.h"
#include "delivery/delivery_error.h"
#include "delivery/delivery_resolution.h"
#include "linear/linear_error.h"
#include "store/store_error.h"
#include "util/text.h"

using namespace deliverytest;

namespace {

// Each test gets a fresh fake tracker and library, plus the resolver for unconfirmed results and
// the reviewer for stopped updates, both working on that library. The helpers bring a job into the
// state a test starts from and check that it got there. The destructor adds a check to every test:
// the server must have seen no request that it lists as unexpected.
class DeliveryResolutionTest : public ::testing::Test {
protected:
    // Uses the default policy of setUp, under which finalising a capture creates the automatic job
    // that the helpers look up.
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
        // The drop must not outlast this pass, or later creates in the same test would lose their
        // answers as well.
        server.clearScripts();
        EXPECT_EQ(state(jobID), TransferState::outcomeUnknown);
        return jobID;
    }

    // Takes a capture through a normal delivery. The returned job is the owner that a later update
    // refers to.
    QString delivered(const QString& note) {
        const CaptureItem item = library.capture(note);
        library.store.finalize(item.id);
        const QString jobID = library.automaticJob(item.id);
        library.runPass();
        EXPECT_EQ(state(jobID), TransferState::completed);
        return jobID;
    }

    // An update of a delivered capture, stopped because the issue's text was
    // changed on the tracker.
    struct StoppedUpdate {
        // The owner is the job that created the issue, while jobID is the update that stopped.
        QString owner, issueID, jobID;
    };
    StoppedUpdate stoppedUpdate(const QString& note) {
        const QString owner = delivered(note);
        const QString issueID = *library.job(owner)->remoteIssueID;
        // The edit comes before the update is queued. One added character is enough for the pass
        // to notice that the tracker's text is no longer what was delivered, and to stop the
        // update with remoteChanged.
        server.editIssue(issueID, [](auto& issue) { issue.description = *issue.description + QStringLiteral("!"); });
        const TransferJob update = library.delivery.enqueueDeliveryUpdate(owner);
        library.runPass();
        EXPECT_EQ(record(update.id).errorCode, QStringLiteral("remoteChanged"));
        return {owner, issueID, update.id};
    }

    // This helper and record() dereference the lookup unchecked, so they may only be given the ID
    // of an existing job.
    TransferState state(const QString& jobID) { return library.job(jobID)->state; }
    DeliveryRecord record(const QString& jobID) { return *library.delivery.deliveryRecord(jobID); }

    // Gives the code of an error of type E, or nothing when the call succeeds. An error of an
    // unrelated type is not caught here, so it fails the test instead of passing for a missing
    // code.
    template <class E, class F>
    std::optional<typename E::Code> codeOf(F&& fn) {
        try {
            fn();
        } catch (const E& e) {
            return e.code();
        }
        return std::nullopt;
    }

    // The order of these members matters: the library is built on the server, and the resolver and
    // reviewer on parts of the library. Members are destroyed in reverse, so nothing outlives what
    // it was built from.
    FakeLinearServer server;
    DeliveryLibrary library{server};
    DeliveryResolver resolver{library.delivery, library.provider, LinearHosts::forTests()};
    DeliveryChangeReviewer reviewer{library.delivery, library.storage, library.provider, LinearHosts::forTests()};
};

}  // namespace

TEST_F(DeliveryResolutionTest, LinkingVerifiedAndUnverifiedResults) {
    // The tracker applied the create but its answer was lost, so the issue exists while the job
    // does not know it.
    const QString verified = unconfirmed(QStringLiteral("가"), FakeLinearScript::Drop::afterApplying);
    // Without a reference the lookup goes to the issue the job itself would have created, whose ID
    // is the job's ID in lower case. The result counts as verified when that issue still carries
    // the job's markers.
    const DeliveryExistingResult found = resolver.existingResult(verified, std::nullopt);
    EXPECT_TRUE(found.verifiedOwnResult);
    EXPECT_EQ(found.remoteID, verified.toLower());
    // The tracker's title in its own isolate.
    EXPECT_TRUE(found.title.endsWith(QStringLiteral(" · ") + quillstone::isolatedName(QStringLiteral("가"))));
    library.delivery.linkDeliveryResult(found);
    EXPECT_EQ(state(verified), TransferState::completed);
    // Linking a verified result stores the hash of the body that was found, exactly as the tracker
    // returned it.
    EXPECT_EQ(record(verified).remoteBodyHash, DeliveryBody::hash(found.body.toUtf8()));
    EXPECT_FALSE(record(verified).errorCode);
    // The first link completed the job, so the same result cannot be linked a second time.
    EXPECT_EQ(codeOf<StoreError>([&] { library.delivery.linkDeliveryResult(found); }),
              StoreError::Code::invalidTransition);

    // The expected issue without this job's attempt marker, and another issue by reference.
    const QString other = unconfirmed(QStringLiteral("나"), FakeLinearScript::Drop::afterApplying);
    // Replaces the whole description, markers included. The issue can still be offered for
    // linking, but no longer as verified.
    server.editIssue(other, [](auto& issue) { issue.description = QStringLiteral("누군가 고친 글"); });
    EXPECT_FALSE(resolver.existingResult(other, std::nullopt).verifiedOwnResult);
    // An explicit reference leads to the issue of the other job. It is found and offered, but it
    // does not carry this job's markers and so stays unverified.
    const DeliveryExistingResult byReference = resolver.existingResult(other, verified);
    EXPECT_FALSE(byReference.verifiedOwnResult);
    EXPECT_EQ(byReference.remoteID, verified.toLower());

    // A link is refused once the plan text changed since the lookup.
    const DeliveryExistingResult unverified = resolver.existingResult(other, std::nullopt);
    // Only a space is added at the end, which leaves the JSON with the same meaning. The link is
    // still refused, so the plan is compared as text and not by its parsed content.
    DeliveryExistingResult changed = unverified;
    changed.planJSON += QLatin1Char(' ');
    EXPECT_EQ(codeOf<StoreError>([&] { library.delivery.linkDeliveryResult(changed); }),
              StoreError::Code::staleRevision);
    library.delivery.linkDeliveryResult(unverified);
    // An unverified link is recorded differently from a verified one: the code linkedExisting
    // remains on the record and no body hash is stored.
    EXPECT_EQ(record(other).errorCode, QStringLiteral("linkedExisting"));
    EXPECT_FALSE(record(other).remoteBodyHash);

    // A job that is not unsettled cannot be looked up.
    EXPECT_EQ(codeOf<StoreError>([&] { resolver.existingResult(verified, std::nullopt); }),
              StoreError::Code::invalidTransition);
}

TEST_F(DeliveryResolutionTest, ReplacementSendsAnewAndRefusesStaleContent) {
    // This time the create was lost before the tracker applied it. The job looks just as
    // unconfirmed as in the other case, and only the lookup tells them apart by answering
    // notFound.
    const QString lost = unconfirmed(QStringLiteral("다"), FakeLinearScript::Drop::beforeApplying);
    EXPECT_EQ(codeOf<LinearError>([&] { resolver.existingResult(lost, std::nullopt); }), LinearError::Code::notFound);

    const DeliveryReplacementPreview preview = prepareDeliveryReplacement(library.storage, library.delivery, lost);
    ASSERT_EQ(preview.entries.size(), 1u);
    EXPECT_TRUE(preview.entries[0].png.has_value());
    EXPECT_EQ(preview.title(), QStringLiteral("다"));

    // An edit after the preview makes the replacement stale.
    const QString itemID = preview.sources[0].item.id;
    // The preview belongs to the content it was made from. Once the note changes, sending it would
    // deliver something other than what was shown, so the replacement is refused.
    library.store.updateNote(itemID, QStringLiteral("다 고침"));
    EXPECT_EQ(codeOf<StoreError>([&] { library.delivery.enqueueDeliveryReplacement(preview); }),
              StoreError::Code::staleRevision);
    // A refused replacement leaves the old job as it was, so the user can make a new preview and
    // try again.
    EXPECT_EQ(state(lost), TransferState::outcomeUnknown);

    const DeliveryReplacementPreview fresh = prepareDeliveryReplacement(library.storage, library.delivery, lost);
    const TransferJob replacement = library.delivery.enqueueDeliveryReplacement(fresh);
    // The two jobs point at each other: the new one names the old in its intent, and the old one
    // is cancelled with the new ID in its error code. The cancelled job is no longer waiting for
    // an outcome.
    EXPECT_EQ(replacement.intent, QStringLiteral("replacement:") + lost);
    EXPECT_EQ(state(lost), TransferState::cancelled);
    EXPECT_EQ(record(lost).errorCode, QStringLiteral("replacedBy:") + replacement.id);
    library.runPass();
    EXPECT_EQ(state(replacement.id), TransferState::completed);
    // The first create never reached the tracker, so the only issue is the replacement's, under
    // the replacement's ID and with the edited note.
    ASSERT_EQ(server.issues().size(), 1u);
    EXPECT_EQ(server.issues()[0].id, replacement.id.toLower());
    EXPECT_TRUE(server.issues()[0].description->contains(QStringLiteral("다 고침")));
}

TEST_F(DeliveryResolutionTest, ChangeReviewKeepOrComment) {
    const auto [owner, issueID, firstID] = stoppedUpdate(QStringLiteral("제목\n본문"));
    // The extra parentheses are needed because the macro would otherwise split its argument at the
    // comma inside the braces.
    EXPECT_TRUE((DeliveryStatus{*library.job(firstID), record(firstID)}.canReviewChanges()));
    // A plain retry is refused for an update stopped this way; the change must be settled through
    // the review first.
    EXPECT_EQ(codeOf<DeliveryError>([&] { library.delivery.retryDelivery(firstID); }),
              DeliveryError::Code::remoteChanged);

    const DeliveryChangePreview preview = reviewer.prepare(firstID);
    // The preview shows the tracker's present text, recognisable by the "!" that stoppedUpdate()
    // added.
    EXPECT_TRUE(preview.remote.body->endsWith(QLatin1Char('!')));
    EXPECT_FALSE(preview.remote.isComment);
    ASSERT_EQ(preview.entries.size(), 1u);
    // Keeping the tracker's text cancels the update and sends nothing. A second call is refused
    // because the job is already settled.
    library.delivery.keepRemoteContent(firstID);
    EXPECT_EQ(state(firstID), TransferState::cancelled);
    EXPECT_EQ(record(firstID).errorCode, QStringLiteral("keptRemote"));
    EXPECT_EQ(codeOf<StoreError>([&] { library.delivery.keepRemoteContent(firstID); }),
              StoreError::Code::invalidTransition);

    // A second stopped update: a tracker-side retitle after the preview
    // refuses the comment exit; a fresh preview posts a comment.
    const TransferJob second = library.delivery.enqueueDeliveryUpdate(owner);
    library.runPass();
    // This preview is kept on purpose while the issue is retitled, so that it no longer matches
    // the tracker when it is used.
    const DeliveryChangePreview shown = reviewer.prepare(second.id);
    server.editIssue(issueID, [](auto& issue) { issue.title = QStringLiteral("새 제목"); });
    // The comment exit checks the issue again before it queues anything, and a new title alone
    // counts as a change.
    EXPECT_EQ(codeOf<DeliveryError>([&] { reviewer.enqueueComment(shown); }), DeliveryError::Code::remoteChanged);
    // Preparing again picks up the new title, and the same update can then be settled. As with a
    // replacement, the comment and the stopped update name each other.
    const TransferJob comment = reviewer.enqueueComment(reviewer.prepare(second.id));
    EXPECT_EQ(comment.intent, QStringLiteral("changeReview:") + second.id);
    EXPECT_EQ(record(second.id).errorCode, QStringLiteral("commentInstead:") + comment.id);
    const DeliveryPlan plan = record(comment.id).plan();
    EXPECT_EQ(plan.kind, DeliveryKind::createComment);
    // The title comes from the tracker's issue as it is now, not from the first line of the
    // captured note.
    EXPECT_EQ(plan.title, QStringLiteral("새 제목"));
    EXPECT_EQ(plan.parentIssueID, issueID);
    library.runPass();
    EXPECT_EQ(state(comment.id), TransferState::completed);
    ASSERT_EQ(server.comments().size(), 1u);
    EXPECT_EQ(server.comments()[0].issueID, issueID);
    // Two updates were queued in this test, yet neither sent its change to the tracker; both
    // stopped before the mutation.
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadIssueUpdate")), 0);
}

// What a lookup refuses to offer for linking: an object outside the
// destination or at an address that is not the tracker's web page.
TEST_F(DeliveryResolutionTest, LookupRefusesObjectsOutsideTheDestination) {
    const QString jobID = unconfirmed(QStringLiteral("라"), FakeLinearScript::Drop::afterApplying);
    // This is a copy of the issue, not a reference, so it keeps its values through the edits and
    // can be written back after each case.
    const auto original = *server.issue(jobID);
    struct Case {
        const char* name;
        std::function<void(FakeLinearServer::Issue&)> edit;
    };
    // Leaves out the scheme so that a case can put plain http or a user name in front of an
    // otherwise correct address.
    const QString page = QStringLiteral("linear.test/fake/issue/") + original.identifier;
    const Case cases[] = {
        {"another team", [](auto& i) { i.teamID = QStringLiteral("team-2"); }},
        {"no project", [](auto& i) { i.projectID = std::nullopt; }},
        {"plain http", [&](auto& i) { i.url = QStringLiteral("http://") + page; }},
        {"another host", [&](auto& i) { i.url = QStringLiteral("https://evil.test/fake/issue/x"); }},
        {"user name", [&](auto& i) { i.url = QStringLiteral("https://someone@") + page; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.editIssue(jobID, c.edit);
        EXPECT_EQ(codeOf<LinearError>([&] { resolver.existingResult(jobID, std::nullopt); }),
                  LinearError::Code::destinationMismatch);
        // Restores the whole issue, so that every case starts from a valid one and its refusal
        // comes from its own edit alone.
        server.editIssue(jobID, [&](auto& i) { i = original; });
    }
    // With everything restored the lookup succeeds again, and the refused lookups have left the
    // job's state unchanged.
    EXPECT_TRUE(resolver.existingResult(jobID, std::nullopt).verifiedOwnResult);
    EXPECT_EQ(state(jobID), TransferState::outcomeUnknown);
}

// A comment that carries the job's markers but now sits under another issue
// is not the job's result: the lookup refuses it and the worker's
// reconciliation does not complete the job.
TEST_F(DeliveryResolutionTest, CommentUnderAnotherIssueIsNotTheResult) {
    const QString parent = delivered(QStringLiteral("부모"));
    const QString parentIssue = *library.job(parent)->remoteIssueID;
    const CaptureItem item = library.capture(QStringLiteral("댓글 내용"));
    // Passing a parent issue makes this delivery a comment on that issue.
    const TransferJob job = library.delivery.enqueueDelivery({item.id}, DeliveryLibrary::destination(),
                                                             QString(), parentIssue, std::nullopt);
    server.script(QStringLiteral("GlimmerpadCommentCreate"), {.drop = FakeLinearScript::Drop::afterApplying});
    library.runPass();
    server.clearScripts();
    ASSERT_EQ(state(job.id), TransferState::outcomeUnknown);
    ASSERT_EQ(server.comments().size(), 1u);

    // The other issue is in the same team and project as the destination. The refusal below can
    // then only come from the comment sitting under the wrong issue.
    server.addIssue({QStringLiteral("22222222-2222-4222-8222-222222222222"), QStringLiteral("ONE-99"),
                     QStringLiteral("https://linear.test/fake/issue/ONE-99"), QStringLiteral("다른 이슈"),
                     std::nullopt, QStringLiteral("team-1"), QStringLiteral("project-1")});
    server.editComment(server.comments()[0].id,
                       [](auto& c) { c.issueID = QStringLiteral("22222222-2222-4222-8222-222222222222"); });
    EXPECT_EQ(codeOf<LinearError>([&] { resolver.existingResult(job.id, std::nullopt); }),
              LinearError::Code::destinationMismatch);
    library.runPass(QDateTime::currentDateTimeUtc().addDays(1));
    EXPECT_EQ(state(job.id), TransferState::outcomeUnknown);
    // The reconciliation finds the comment but does not take it as the job's own, so the job stays
    // unconfirmed with the code notOwned.
    EXPECT_EQ(record(job.id).errorCode, QStringLiteral("notOwned"));
    // The count is still one: the later pass did not post the comment a second time.
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadCommentCreate")), 1);
}

// The review reads the issue's page address strictly, as the tracker wrote it.
TEST_F(DeliveryResolutionTest, ChangeReviewRefusesAnIssueAddressWithPortOrUpperCaseScheme) {
    const auto [owner, issueID, updateID] = stoppedUpdate(QStringLiteral("주소"));

    const auto original = *server.issue(issueID);
    const QString path = QStringLiteral("/fake/issue/") + original.identifier;
    // Port 443 is the default for https and a scheme ignores case, so both addresses would lead a
    // browser to the same page. They are refused all the same, because the address has to be
    // written exactly in the tracker's form.
    for (const QString& url :
         {QStringLiteral("https://linear.test:443") + path, QStringLiteral("HTTPS://linear.test") + path}) {
        SCOPED_TRACE(url.toStdString());
        server.editIssue(issueID, [&](auto& i) { i.url = url; });
        EXPECT_EQ(codeOf<LinearError>([&] { reviewer.prepare(updateID); }), LinearError::Code::destinationMismatch);
    }
    server.editIssue(issueID, [&](auto& i) { i.url = original.url; });
    // The original address is accepted and handed on unchanged, which shows that the address alone
    // caused the refusals.
    EXPECT_EQ(reviewer.prepare(updateID).remote.issueURL, original.url);
}

// A comment deleted on the tracker: the review shows no remote text, and the
// local content can still be posted as a new comment on the same issue.
TEST_F(DeliveryResolutionTest, ChangeReviewOfADeletedComment) {
    const QString parent = delivered(QStringLiteral("부모"));
    const QString parentIssue = *library.job(parent)->remoteIssueID;
    const CaptureItem item = library.capture(QStringLiteral("댓글"));
    const TransferJob owner = library.delivery.enqueueDelivery({item.id}, DeliveryLibrary::destination(), QString(),
                                                               parentIssue, std::nullopt);
    library.runPass();
    ASSERT_EQ(state(owner.id), TransferState::completed);
    const QString commentID = server.comments()[0].id;
    // One added character makes the comment differ from what was delivered, which stops the update
    // in the next pass.
    server.editComment(commentID, [](auto& c) { c.body += QStringLiteral("."); });
    const TransferJob update = library.delivery.enqueueDeliveryUpdate(owner.id);
    library.runPass();
    ASSERT_EQ(record(update.id).errorCode, QStringLiteral("remoteChanged"));

    // The comment is deleted only after the update has stopped, so the record still says
    // remoteChanged and the review finds out about the deletion itself.
    server.deleteComment(commentID);
    const DeliveryChangePreview preview = reviewer.prepare(update.id);
    EXPECT_TRUE(preview.remote.isComment);
    EXPECT_FALSE(preview.remote.body);
    // Compared in lower case on both sides, so a difference in the case of the ID does not matter
    // here.
    EXPECT_EQ(preview.remote.issueID.toLower(), parentIssue.toLower());
    // Posting the content as a new comment settles the stopped update, which is cancelled before
    // the comment has been sent.
    const TransferJob comment = reviewer.enqueueComment(preview);
    EXPECT_EQ(record(comment.id).plan().parentIssueID, preview.remote.issueID);
    EXPECT_EQ(state(update.id), TransferState::cancelled);
    library.runPass();
    EXPECT_EQ(state(comment.id), TransferState::completed);
}
