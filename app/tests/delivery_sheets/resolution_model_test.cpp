// Settling an unconfirmed delivery through the resolution model.
#include "util/background_thread.h"
#include "sheets_fixture.h"

#include "delivery/delivery_error.h"
#include "linear/linear_error.h"
#include "model/delivery/delivery_draft_model.h"
#include "model/delivery/delivery_resolution_model.h"
#include "store/store_error.h"
#include "util/text.h"

using glimmerpad::DeliveryDraftModel;
using glimmerpad::DeliveryResolutionModel;
using namespace sheetstest;

namespace {

using Drop = FakeLinearScript::Drop;

// Each test first brings a job to outcomeUnknown by dropping the tracker's answer. With
// Drop::afterApplying the object exists there although the job does not know it; with
// Drop::beforeApplying nothing was created. The model then has to settle the job by linking an
// object or by sending it anew.
class ResolutionModelTest : public ::testing::Test {
protected:
    ~ResolutionModelTest() override { EXPECT_TRUE(server.unexpected().empty()); }

    // The caller states whether the job is a comment, and this picks the grammar for the
    // reference. It is not checked against the job here, which one test uses to try the comment
    // grammar on an issue job.
    std::unique_ptr<DeliveryResolutionModel> makeModel(const QString& jobID, bool isComment = false) {
        return std::make_unique<DeliveryResolutionModel>(jobID, isComment, library.store, library.storage,
                                                         library.provider, LinearHosts::forTests());
    }

    // Call it right after starting work. The first check matters: a lookup refused at once is not
    // busy, and the wait alone would pass for it as if it had run.
    static void settle(DeliveryResolutionModel& model) {
        EXPECT_TRUE(model.isBusy());
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    // Declared before the library, which keeps a reference to it and waits for background work in
    // its destructor.
    FakeLinearServer server;
    SheetsLibrary library{server};
};

}  // namespace

TEST_F(ResolutionModelTest, VerifiedResultLinksAtOnceAndEndsTheResolution) {
    // The issue was created and only the answer was lost, so the lookup can find the job's own
    // object.
    const QString jobID = library.unconfirmedIssue(QStringLiteral("반영된 화면"), Drop::afterApplying);
    ASSERT_EQ(library.state(jobID), TransferState::outcomeUnknown);
    auto model = makeModel(jobID);
    // Without a candidate there is nothing to link.
    EXPECT_FALSE(model->canLink());
    model->setReference(QStringLiteral("  \n"));  // blank: the job's own object
    model->lookup();
    settle(*model);
    ASSERT_TRUE(model->candidate());
    // The issue is unchanged since it was sent, so it is recognised as the job's own result and
    // can be linked without confirmation.
    EXPECT_TRUE(model->candidate()->verifiedOwnResult);
    EXPECT_TRUE(model->canLink());
    EXPECT_FALSE(model->error());

    ASSERT_TRUE(model->link());
    EXPECT_TRUE(model->finished());
    EXPECT_EQ(library.state(jobID), TransferState::completed);
    // Linking a verified result leaves no mark on the job, unlike linking one that the user had to
    // confirm.
    EXPECT_FALSE(library.record(jobID).errorCode);

    // A finished resolution refuses everything.
    const std::size_t requests = server.requests().size();
    EXPECT_FALSE(model->canLink());
    EXPECT_FALSE(model->link());
    EXPECT_FALSE(model->replace());
    // These two return nothing, so their refusal shows only in the model staying idle and in the
    // unchanged number of requests.
    model->lookup();
    model->prepareNew();
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(ResolutionModelTest, UnverifiedResultNeedsConfirmationAndAReferenceEditDropsIt) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("누가 고친 화면"), Drop::afterApplying);
    // The tracker holds the issue under the job's id in lower case. With another description it no
    // longer matches what the job sent, so it is found but not verified.
    server.editIssue(jobID.toLower(), [](FakeLinearServer::Issue& issue) { issue.description = QStringLiteral("남의 글"); });
    auto model = makeModel(jobID);
    model->lookup();
    settle(*model);
    ASSERT_TRUE(model->candidate());
    EXPECT_FALSE(model->candidate()->verifiedOwnResult);
    EXPECT_EQ(model->candidate()->body, QStringLiteral("남의 글"));
    EXPECT_FALSE(model->canLink());
    // For an unverified candidate the user's confirmation takes the place of the match.
    model->setConfirmsExisting(true);
    EXPECT_TRUE(model->canLink());

    // Any assignment of the reference, even the same text, drops candidate and confirmation.
    model->setReference(model->reference());
    EXPECT_FALSE(model->candidate());
    EXPECT_FALSE(model->confirmsExisting());
    EXPECT_FALSE(model->canLink());

    // The same object named by its link; surrounding spaces are not passed on.
    const QString link = QStringLiteral(" https://linear.test/fake/issue/") +
                         server.issue(jobID)->identifier + QStringLiteral("/x ");
    model->setReference(link);
    model->lookup();
    settle(*model);
    ASSERT_TRUE(model->candidate());
    // The issue still has the foreign description, so the new candidate is unverified again and
    // the confirmation dropped with the old one must be given anew.
    model->setConfirmsExisting(true);
    ASSERT_TRUE(model->link());
    // The completed job keeps this code as the trace of having been linked on the user's word.
    EXPECT_EQ(library.record(jobID).errorCode, QStringLiteral("linkedExisting"));
}

TEST_F(ResolutionModelTest, RefusedReferencesAndFailedLookups) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("사라진 화면"), Drop::beforeApplying);
    auto model = makeModel(jobID);
    const std::size_t before = server.requests().size();
    // The link is refused for its scheme before anything is started, so the error is there at once
    // and there is nothing to wait for.
    model->setReference(QStringLiteral("http://linear.test/a/issue/ONE-1"));
    model->lookup();
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->error(), LinearError(LinearError::Code::destinationMismatch).description());
    EXPECT_EQ(server.requests().size(), before);

    // The job's own issue never reached the tracker.
    model->setReference(QString());
    model->lookup();
    settle(*model);
    EXPECT_EQ(model->error(), LinearError(LinearError::Code::notFound).description());
    EXPECT_FALSE(model->candidate());
    // A lookup the user asked for reports its failure as an error. The lookup message belongs to
    // the probe made by prepareNew().
    EXPECT_FALSE(model->lookupMessage());

    // A comment job reads its reference with the comment grammar.
    auto comment = makeModel(jobID, true);
    // ONE-1 would be a valid issue reference; only the comment grammar refuses it, and again
    // without a request.
    comment->setReference(QStringLiteral("ONE-1"));
    comment->lookup();
    EXPECT_EQ(comment->error(), LinearError(LinearError::Code::notFound).description());
}

TEST_F(ResolutionModelTest, SendingAnewKeepsTheProbesCandidateAndNeedsTheRiskAccepted) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("다시 보낼 화면"), Drop::afterApplying);
    auto model = makeModel(jobID);
    // A leftover reference that must not steer the probe: prepareNew() clears it at once, so the
    // probe looks for the job's own object and not for ONE-1.
    model->setReference(QStringLiteral("ONE-1"));
    model->prepareNew();
    EXPECT_TRUE(model->reference().isEmpty());
    settle(*model);
    // The probe found the issue that the lost answer was about. It stays as a candidate beside the
    // preview, so the user can still link it instead of sending again.
    EXPECT_EQ(model->lookupMessage(), DeliveryResolutionModel::foundMessage());
    ASSERT_TRUE(model->candidate());
    EXPECT_TRUE(model->candidate()->verifiedOwnResult);
    ASSERT_TRUE(model->preview());
    ASSERT_EQ(model->preview()->entries.size(), 1u);
    EXPECT_TRUE(model->preview()->entries[0].png);
    EXPECT_EQ(model->preview()->title(), QStringLiteral("다시 보낼 화면"));
    // A ready preview is not enough. Sending again may create a second issue, so the risk has to
    // be accepted first.
    EXPECT_FALSE(model->canReplace());
    model->setAcceptsDuplicateRisk(true);
    ASSERT_TRUE(model->replace());
    // state() also answers cancelled for an id it cannot find; the record read on the next line
    // shows that the job is still there and names its replacement.
    EXPECT_EQ(library.state(jobID), TransferState::cancelled);
    EXPECT_TRUE(library.record(jobID).errorCode->startsWith(QStringLiteral("replacedBy:")));
}

TEST_F(ResolutionModelTest, FailedProbeIsOnlyANote) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("모르는 화면"), Drop::beforeApplying);
    auto model = makeModel(jobID);
    model->prepareNew();
    settle(*model);
    // Not finding the object is an error for lookup() but only a message here: the error stays
    // empty and the preview is ready all the same.
    EXPECT_EQ(model->lookupMessage(), DeliveryResolutionModel::unknownMessage());
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->candidate());
    EXPECT_TRUE(model->preview());
}

TEST_F(ResolutionModelTest, ReplacementRefusedWhileAnotherJobOfTheItemsIsUnconfirmed) {
    // The automatic job and a manual draft of the same capture both lose their answer.
    const CaptureItem item = library.capture(QStringLiteral("두 번 보낸 화면"));
    // The project's policy is to deliver on finalisation, so this queues the automatic job. The
    // draft below adds a second job for the same item.
    library.store->finalize(item.id);
    DeliveryDraftModel draft(library.document(), SheetsLibrary::destination(), QStringLiteral("디자인 검토"),
                             library.store, library.provider, LinearHosts::forTests());
    ASSERT_TRUE(draft.submit());
    // One pass runs both due jobs, and both creates lose their answer.
    library.runPassDropping(QStringLiteral("GlimmerpadIssueCreate"), Drop::beforeApplying);
    const QString manual = *draft.submittedJobID();
    ASSERT_EQ(library.state(manual), TransferState::outcomeUnknown);

    auto model = makeModel(manual);
    model->prepareNew();
    settle(*model);
    model->setAcceptsDuplicateRisk(true);
    // The preview is ready and the risk accepted, yet the automatic job of the same item is still
    // unconfirmed. The refusal must leave the model usable and the manual job as it was.
    EXPECT_FALSE(model->replace());
    EXPECT_EQ(model->error(), DeliveryError(DeliveryError::Code::resultUnconfirmed).description());
    EXPECT_FALSE(model->finished());
    EXPECT_EQ(library.state(manual), TransferState::outcomeUnknown);
}

TEST_F(ResolutionModelTest, AnEditDuringTheLookupDropsItsOutcome) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("화면"), Drop::afterApplying);
    auto model = makeModel(jobID);
    // The pass that lost the answer used the same server, so the queries of this test are counted
    // from here.
    const int accounts = server.count(QStringLiteral("GlimmerpadAccount"));
    server.script(QStringLiteral("GlimmerpadIssue"), {.hold = true});
    model->lookup();
    ASSERT_TRUE(server.waitForHeld());
    model->lookup();  // one at a time
    // Still blank, so it names the same object as before, but the assignment alone makes the
    // running lookup's outcome stale.
    model->setReference(QStringLiteral(" "));
    server.clearScripts();
    server.release();
    settle(*model);
    EXPECT_FALSE(model->candidate());
    EXPECT_FALSE(model->error());
    // Only the first lookup asked for the account; the second call was ignored while the first was
    // running.
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadAccount")), accounts + 1);
}

TEST_F(ResolutionModelTest, ADestroyedModelStopsItsWork) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("화면"), Drop::afterApplying);
    // Held at the account query, so a count of zero issue queries later shows that the lookup did
    // not go on.
    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true});
    auto model = makeModel(jobID);
    model->lookup();
    ASSERT_TRUE(server.waitForHeld());
    model.reset();
    // The held request is abandoned without the tracker answering.
    quillstone::backgroundPool()->waitForDone();
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadIssue")), 0);
    server.clearScripts();
    server.release();
    // An abandoned lookup settles nothing, so the job can be taken up again by another model.
    EXPECT_EQ(library.state(jobID), TransferState::outcomeUnknown);
}

TEST_F(ResolutionModelTest, ACallersStopEndsTheLookupQuietly) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("화면"), Drop::afterApplying);
    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true});
    auto model = makeModel(jobID);
    // Stands for an owner that ends the lookup while the model itself lives on, in contrast to the
    // test before.
    std::stop_source sheet;
    model->lookup(sheet.get_token());
    ASSERT_TRUE(server.waitForHeld());
    sheet.request_stop();
    ASSERT_TRUE(waitUntil([&] { return !model->isBusy(); }));
    // A stop is no failure: the model becomes idle with neither an error nor a candidate, although
    // the tracker has not answered.
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->candidate());
    server.clearScripts();
    server.release();
}

TEST_F(ResolutionModelTest, CommentJobsFindTheirCommentByDefaultOrByUuid) {
    const QString issueID = QStringLiteral("1a1a1a1a-0000-4000-8000-00000000000a");
    library.addIssue(issueID, QStringLiteral("ONE-7"), QStringLiteral("로그인 버그"));
    // This capture is not finalised, so the comment job queued by the draft is the only job of the
    // item.
    library.capture(QStringLiteral("댓글로 보낸 화면"));
    DeliveryDraftModel draft(library.document(), SheetsLibrary::destination(), QStringLiteral("디자인 검토"),
                             library.store, library.provider, LinearHosts::forTests());
    draft.setMode(DeliveryDraftModel::Mode::comment);
    draft.setIssueInput(QStringLiteral("ONE-7"));
    draft.resolveParent();
    ASSERT_TRUE(waitUntil([&] { return !draft.isResolving(); }));
    ASSERT_TRUE(draft.submit());
    const QString jobID = *draft.submittedJobID();
    library.runPassDropping(QStringLiteral("GlimmerpadCommentCreate"), Drop::afterApplying);
    ASSERT_EQ(library.state(jobID), TransferState::outcomeUnknown);

    auto model = makeModel(jobID, true);
    model->lookup();
    settle(*model);
    ASSERT_TRUE(model->candidate());
    EXPECT_TRUE(model->candidate()->verifiedOwnResult);
    // The title is made of the parent's identifier and title. Both go through isolatedName(), so
    // the expected text has to use it as well.
    EXPECT_EQ(model->candidate()->title, QStringLiteral("댓글 · ") + quillstone::isolatedName(QStringLiteral("ONE-7")) + QStringLiteral(" · ") +
                                                 quillstone::isolatedName(QStringLiteral("로그인 버그")));

    // The comment named by its UUID in upper case, as typed.
    model->setReference(QStringLiteral(" ") + jobID.toUpper() + QStringLiteral(" "));
    model->lookup();
    settle(*model);
    ASSERT_TRUE(model->candidate());
    // The UUID was typed in upper case, but the candidate carries the id as the tracker has it, in
    // lower case.
    EXPECT_EQ(model->candidate()->remoteID, jobID.toLower());
    ASSERT_TRUE(model->link());
    EXPECT_EQ(library.state(jobID), TransferState::completed);
}
