// The worker against the fake tracker through real clients, a library file
// and stored images.
#include "delivery_test_support.h"

#include "delivery/delivery_body.h"
#include "delivery/delivery_error.h"
#include "annotation/annotation_store.h"
#include "linear/linear_error.h"
#include "store/store_error.h"
#include "util/fs.h"

#include <QRegularExpression>

using namespace deliverytest;

namespace {

// Gives each test a fresh tracker and a library already set up with the onFinalization policy, so
// finalising a capture is enough to queue a job.
class DeliveryWorkerTest : public ::testing::Test {
protected:
    DeliveryWorkerTest() { library.setUp(server); }
    // Checks the fixture's own tracker after the test body. A test that creates another tracker
    // has to make this check itself.
    ~DeliveryWorkerTest() override { EXPECT_TRUE(server.unexpected().empty()); }

    // Dereferences the record without a check, so use it just for jobs that have one. A job that
    // no pass has taken up yet may have none, as jobs[22] shows in the twenty-job test.
    std::optional<QString> code(const QString& jobID) { return library.delivery.deliveryRecord(jobID)->errorCode; }
    TransferState state(const QString& jobID) { return library.job(jobID)->state; }

    // Has to stay above library, which is constructed from it and must be destroyed before it.
    FakeLinearServer server;
    DeliveryLibrary library{server};
};

// Lists file names in the tracker's upload order, leaving out uploads that were announced but
// whose bytes were never PUT.
QStringList putNames(const FakeLinearServer& server) {
    QStringList names;
    for (const auto& upload : server.uploads())
        if (upload.putCount > 0) names << upload.filename;
    return names;
}

}  // namespace

// Follows one capture through the three kinds of delivery: creating an issue, updating it, and
// commenting on it. The steps build on each other, since the update and the comment both need the
// issue from the first pass.
TEST_F(DeliveryWorkerTest, FinalisedCaptureBecomesOneIssueThenAnUpdateAndAComment) {
    const CaptureItem item = library.capture(QStringLiteral("첫 줄\n*강조* 본문"));
    library.store.finalize(item.id);
    const QString jobID = library.automaticJob(item.id);
    ASSERT_FALSE(jobID.isEmpty());
    library.runPass();

    ASSERT_EQ(server.issues().size(), 1u);
    const auto issue = server.issues()[0];
    // The remote id is the job id in lower case. It is therefore known before the request is sent,
    // which lets a create with an unclear result be looked up instead of repeated.
    EXPECT_EQ(issue.id, jobID.toLower());
    EXPECT_EQ(issue.title, QStringLiteral("첫 줄"));
    ASSERT_EQ(server.uploads().size(), 1u);
    const QString description = issue.description.value_or(QString());
    EXPECT_TRUE(description.contains(QStringLiteral("![이미지 1](<") + server.uploads()[0].assetUrl + QStringLiteral(">)")));
    // Asterisks from the note arrive escaped, so the tracker shows them as typed instead of as
    // emphasis.
    EXPECT_TRUE(description.contains(QStringLiteral("\\*강조\\* 본문")));
    // The markers close the body, after a rule. In a create both carry the same job id; in an
    // update the owner marker keeps the id of the creating job and the attempt marker takes the id
    // of the update.
    EXPECT_TRUE(description.endsWith(QStringLiteral("\n---\n") + DeliveryBody::ownerMarker(jobID) + QLatin1Char('\n') +
                                     DeliveryBody::attemptMarker(jobID)));
    EXPECT_EQ(state(jobID), TransferState::completed);
    EXPECT_EQ(library.job(jobID)->remoteIssueID, issue.id);
    // The stored hash is taken over the UTF-8 bytes of the description exactly as the tracker
    // holds it. A later update relies on this to notice foreign edits.
    EXPECT_EQ(library.delivery.deliveryRecord(jobID)->remoteBodyHash, DeliveryBody::hash(description.toUtf8()));

    // An update rewrites the same issue; the unchanged image is not uploaded again.
    library.store.updateNote(item.id, QStringLiteral("첫 줄\n고친 본문"));
    const TransferJob update = library.delivery.enqueueDeliveryUpdate(jobID);
    library.runPass();
    EXPECT_EQ(state(update.id), TransferState::completed);
    ASSERT_EQ(server.issues().size(), 1u);
    const QString updated = server.issues()[0].description.value_or(QString());
    EXPECT_TRUE(updated.contains(QStringLiteral("고친 본문")));
    // Owner first, then attempt: the issue still belongs to jobID, while update.id identifies the
    // job that wrote this text.
    EXPECT_TRUE(DeliveryBody::carriesMarkers(updated, jobID, update.id));
    // The count covers the whole test so far: one PUT by the create and one by the update.
    EXPECT_EQ(server.count(FakeLinearServer::kPut), 2);  // one image per job: uploads belong to a job

    // A manual comment of three entries whose middle one has no image.
    const CaptureItem first = library.capture(QStringLiteral("하나"), 0xff00ff00);
    const CaptureItem note = library.store.addItem(library.workID, SourceKind::note, QStringLiteral("둘"), std::nullopt);
    const CaptureItem third = library.capture(QStringLiteral("셋"), 0xffff0000);
    // Passing an issue id turns the delivery into a comment on that issue; with std::nullopt in
    // its place a new issue is created, as in UserActionsDuringAPass.
    const TransferJob comment = library.delivery.enqueueDelivery({first.id, note.id, third.id}, DeliveryLibrary::destination(),
                                                                 QStringLiteral("묶음"), issue.id, std::nullopt);
    const int putsBefore = server.count(FakeLinearServer::kPut);
    library.runPass();
    EXPECT_EQ(state(comment.id), TransferState::completed);
    ASSERT_EQ(server.comments().size(), 1u);
    EXPECT_EQ(server.comments()[0].id, comment.id.toLower());
    EXPECT_EQ(server.count(FakeLinearServer::kPut), putsBefore + 2);
    const QStringList names = putNames(server);
    // File names follow the position of the entry, not the number of uploads. Entries 1 and 3 have
    // images and entry 2 has none, so 002.png is skipped. mid() cuts off the names left by the two
    // earlier jobs.
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList{QStringLiteral("001.png"), QStringLiteral("003.png")}));
    EXPECT_FALSE(server.comments()[0].body.contains(QStringLiteral("![이미지 2]")));
    // A comment job records no issue of its own, even though it was aimed at one.
    EXPECT_EQ(library.job(comment.id)->remoteIssueID, std::nullopt);
}

// Covers three limits of a pass: at most twenty jobs, one pass at a time, and a stop that takes
// effect in the middle of a job.
TEST_F(DeliveryWorkerTest, APassTakesTwentyJobsRefusesOverlapAndStops) {
    QStringList jobs;
    for (int i = 0; i < 25; ++i) {
        // The index goes into the colour, so the 25 captures have different images.
        const CaptureItem item = library.capture(QStringLiteral("항목 %1").arg(i), 0xff000000u + static_cast<QRgb>(i));
        library.store.finalize(item.id);
        jobs << library.automaticJob(item.id);
    }
    // Hold the first account read: a second pass returns at once.
    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true}, 1);
    QFuture<void> pass = library.worker.runDue(QDateTime::currentDateTimeUtc(), {});
    ASSERT_TRUE(server.waitForHeld());
    EXPECT_TRUE(library.worker.isRunning());
    QFuture<void> second = library.worker.runDue(QDateTime::currentDateTimeUtc(), {});
    // The refused call does not wait for the running pass or queue behind it; its future is
    // already finished while the first request is still held.
    EXPECT_TRUE(second.isFinished());
    server.release();
    pass.waitForFinished();
    EXPECT_FALSE(library.worker.isRunning());
    EXPECT_EQ(server.issues().size(), 20u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(state(jobs[i]), i < 20 ? TransferState::completed : TransferState::preparing) << i;

    // A stop requested while the second job's account read is held: that job
    // is interrupted, the third is never started.
    std::stop_source stop;
    // Each job reads the account twice (its own check and the destination's).
    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true},
                  server.count(QStringLiteral("GlimmerpadAccount")) + 3);
    QFuture<void> stopped = library.worker.runDue(QDateTime::currentDateTimeUtc(), stop.get_token());
    ASSERT_TRUE(server.waitForHeld());
    stop.request_stop();
    server.release();
    stopped.waitForFinished();
    EXPECT_EQ(state(jobs[20]), TransferState::completed);
    EXPECT_EQ(state(jobs[21]), TransferState::preparing);
    // An interrupted job goes back to preparing with a retry time, so a later pass can take it up
    // again.
    EXPECT_EQ(code(jobs[21]), QStringLiteral("interrupted"));
    EXPECT_TRUE(library.delivery.deliveryRecord(jobs[21])->nextAttemptAt.has_value());
    // The missing record proves that the pass ended before touching this job; a failed attempt
    // would have left one.
    EXPECT_FALSE(library.delivery.deliveryRecord(jobs[22]).has_value());
    EXPECT_FALSE(library.worker.isRunning());
}

// Calls the static failureFor() with a fixed time and a fixed random value, which makes each retry
// time exact. No request is sent here.
TEST_F(DeliveryWorkerTest, FailureCodesAndBackOff) {
    const QDateTime base = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // Upper end of the random range. The wait is multiplied by 1 + r / top / 4, so r = 0 gives the
    // plain back-off and r = top gives 1.25 times it.
    const std::uint64_t top = std::uint64_t(1) << 53;
    auto failure = [&](auto error, std::int64_t attempts = 1, std::uint64_t r = 0) {
        return DeliveryWorker::failureFor(std::make_exception_ptr(error), attempts, base, r);
    };
    // Back-off doubles up to 256 s; the jitter stretches it by up to a quarter.
    const LinearError offline(LinearError::Code::transport);
    for (int attempts = 1; attempts <= 9; ++attempts) {
        // Two to the power of attempts, with the exponent capped at 8: 2 s after the first
        // attempt, 256 s after the eighth and still 256 s after the ninth.
        const qint64 seconds = qint64(1) << std::min(attempts, 8);
        EXPECT_EQ(failure(offline, attempts).retryAt, base.addSecs(seconds)) << attempts;
        EXPECT_EQ(failure(offline, attempts, top).retryAt, base.addMSecs(seconds * 1250)) << attempts;
    }
    // Half the range adds an eighth: 2 s * 1.125 = 2250 ms. Unlike a rate limit, this wait is not
    // rounded to whole seconds.
    EXPECT_EQ(failure(offline, 1, top / 2).retryAt, base.addMSecs(2250));
    // Rate limits: the longer of the server's wait and the back-off, to the next whole second.
    EXPECT_EQ(failure(LinearError::rateLimited(60)).retryAt, base.addSecs(60));
    EXPECT_EQ(failure(LinearError::rateLimited(1), 9, top / 3).retryAt, base.addSecs(278));  // 256 * 1.0833.. = 277.3
    // The rounding applies to the resulting time, not to the wait. The back-off of 2 s beats the
    // server's 1 s, and 0.1 s + 2 s = 2.1 s after base is rounded up to 3 s.
    EXPECT_EQ(DeliveryWorker::failureFor(std::make_exception_ptr(LinearError::rateLimited(1)), 1,
                                         base.addMSecs(100), 0)
                  .retryAt,
              base.addSecs(3));

    struct Case {
        std::exception_ptr error;
        const char* code;
        bool retries;
        bool contentChanged;
    };
    // An error without a retry time waits for the user or for a change in the library. In this
    // table just the cancellation gets one; transport errors and rate limits, which also do, are
    // checked above. An exception of a foreign type falls back to localError.
    const Case cases[] = {
        {std::make_exception_ptr(LinearError(LinearError::Code::authentication)), "authentication", false, false},
        {std::make_exception_ptr(LinearError(LinearError::Code::forbidden)), "permission", false, false},
        {std::make_exception_ptr(LinearError(LinearError::Code::notFound)), "resultUnconfirmed", false, false},
        {std::make_exception_ptr(LinearError(LinearError::Code::destinationMismatch)), "destination", false, false},
        {std::make_exception_ptr(LinearError(LinearError::Code::rejected)), "responseUnconfirmed", false, false},
        {std::make_exception_ptr(LinearError(LinearError::Code::invalidResponse)), "responseUnconfirmed", false, false},
        {std::make_exception_ptr(LinearError(LinearError::Code::unsafeUpload)), "responseUnconfirmed", false, false},
        {std::make_exception_ptr(DeliveryError(DeliveryError::Code::notOwned)), "notOwned", false, false},
        {std::make_exception_ptr(DeliveryError(DeliveryError::Code::remoteChanged)), "remoteChanged", false, false},
        {std::make_exception_ptr(DeliveryError(DeliveryError::Code::resultUnconfirmed)), "resultUnconfirmed", false, false},
        {std::make_exception_ptr(DeliveryError(DeliveryError::Code::emptySelection)), "localError", false, false},
        {std::make_exception_ptr(StoreError::notFound(QStringLiteral("x"))), "contentChanged", false, true},
        {std::make_exception_ptr(StoreError(StoreError::Code::reviewRequired)), "contentChanged", false, true},
        {std::make_exception_ptr(StoreError(StoreError::Code::staleRevision)), "contentChanged", false, true},
        {std::make_exception_ptr(StoreError(StoreError::Code::missingImage)), "contentChanged", false, true},
        {std::make_exception_ptr(StoreError(StoreError::Code::invalidTransition)), "stateChanged", false, true},
        {std::make_exception_ptr(StoreError(StoreError::Code::invalidDestination)), "localError", false, false},
        {std::make_exception_ptr(StoreError(StoreError::Code::pendingCapture)), "localError", false, false},
        {std::make_exception_ptr(Cancelled()), "interrupted", true, false},
        {std::make_exception_ptr(std::runtime_error("disk")), "localError", false, false},
    };
    for (const Case& c : cases) {
        const DeliveryWorker::Failure f = DeliveryWorker::failureFor(c.error, 1, base, 0);
        EXPECT_EQ(f.code, QLatin1String(c.code)) << c.code;
        EXPECT_EQ(f.retryAt.has_value(), c.retries) << c.code;
        // The flag is wider than the code of the same name: it is also set for stateChanged.
        EXPECT_EQ(f.contentChanged, c.contentChanged) << c.code;
    }
}

// Runs four failures one after the other in the same library. The issue count at the end therefore
// still includes the one issue that job a created.
TEST_F(DeliveryWorkerTest, StoredOutcomesOfFailuresBeforeAndAfterTheRequest) {
    // A disabled connection: "authentication" without a request.
    const CaptureItem a = library.capture(QStringLiteral("a"));
    library.store.finalize(a.id);
    const QString jobA = library.automaticJob(a.id);
    LinearConnections(library.store).disableLinearConnection(kConnection);
    library.runPass();
    EXPECT_EQ(code(jobA), QStringLiteral("authentication"));
    EXPECT_EQ(state(jobA), TransferState::preparing);
    // The disabled connection is noticed locally, before the tracker is contacted.
    EXPECT_TRUE(server.requests().empty());
    LinearConnections(library.store).saveLinearConnection(kConnection, server.account());
    // A job stored with the authentication code is not due, so it has to be resumed explicitly
    // once the connection is back.
    library.delivery.resumeAuthenticatedDeliveries(kConnection);

    // The create is answered by a dropped connection after the tracker applied
    // it: the job may be sent, so it is reconciled, never sent again.
    server.script(QStringLiteral("GlimmerpadIssueCreate"), {.drop = FakeLinearScript::Drop::afterApplying}, 1);
    library.runPass();
    EXPECT_EQ(state(jobA), TransferState::outcomeUnknown);
    // The code tells why the attempt failed, while the state tells that the tracker may already
    // have the issue. The state is what rules out a second create.
    EXPECT_EQ(code(jobA), QStringLiteral("offline"));
    const int creates = server.count(QStringLiteral("GlimmerpadIssueCreate"));
    const int puts = server.count(FakeLinearServer::kPut);
    // Ten seconds is past the retry time: even if the earlier authentication failure counts as an
    // attempt, the second wait is at most 4 s * 1.25 = 5 s.
    library.runPass(QDateTime::currentDateTimeUtc().addSecs(10));
    EXPECT_EQ(state(jobA), TransferState::completed);
    // Neither count moves, so the job was completed by finding the existing issue, without another
    // create or upload.
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadIssueCreate")), creates);
    EXPECT_EQ(server.count(FakeLinearServer::kPut), puts);
    EXPECT_EQ(server.issues().size(), 1u);

    // A malformed snapshot: needsReview without a code.
    const CaptureItem b = library.capture(QStringLiteral("b"));
    library.store.finalize(b.id);
    const QString jobB = library.automaticJob(b.id);
    // Written straight into the table to get a snapshot that cannot be parsed as JSON.
    library.store.database().write([&](db::Transaction& tx) {
        tx.execute("UPDATE transfer_jobs SET snapshotJSON='{' WHERE id=?", jobB);
    });
    library.runPass();
    EXPECT_EQ(state(jobB), TransferState::needsReview);
    // The job is set aside before a delivery record is made, so code() must not be called for it.
    EXPECT_FALSE(library.delivery.deliveryRecord(jobB).has_value());

    // An edit while the image upload is held: the job pauses, nothing is created.
    const CaptureItem c = library.capture(QStringLiteral("c"));
    library.store.finalize(c.id);
    const QString jobC = library.automaticJob(c.id);
    server.script(QStringLiteral("GlimmerpadUpload"), {.hold = true});
    QFuture<void> pass = library.worker.runDue(QDateTime::currentDateTimeUtc(), {});
    ASSERT_TRUE(server.waitForHeld());
    // The edit falls between the worker taking the job and the create request. The worker has to
    // compare the content again after the upload, or the tracker would receive the old note.
    library.store.updateNote(c.id, QStringLiteral("c 고침"));
    // Scripts are cleared before the release, so a further upload request in this pass cannot be
    // held with nobody left to release it.
    server.clearScripts();
    server.release();
    pass.waitForFinished();
    EXPECT_EQ(state(jobC), TransferState::pausedForEdit);
    EXPECT_EQ(code(jobC), QStringLiteral("contentChanged"));
    EXPECT_EQ(server.issues().size(), 1u);
}

// Each case edits the tracker's copy behind the library's back and expects the update to stop
// before it uploads or writes anything.
TEST_F(DeliveryWorkerTest, UpdatesStopWhenTheTrackerCopyChanged) {
    const CaptureItem item = library.capture(QStringLiteral("제목\n본문"));
    library.store.finalize(item.id);
    const QString owner = library.automaticJob(item.id);
    library.runPass();
    ASSERT_EQ(state(owner), TransferState::completed);
    const QString issueID = server.issues()[0].id;

    struct Case {
        const char* name;
        std::function<void(FakeLinearServer::Issue&)> edit;
        const char* code;
    };
    // The expected codes also fix the order of the checks. Removing the markers changes the body
    // too, yet the result is notOwned, so ownership is decided before the text is compared.
    const Case cases[] = {
        {"one body character", [](auto& i) { i.description = i.description->replace(QStringLiteral("본문"), QStringLiteral("본믄")); },
         "remoteChanged"},
        {"retitled", [](auto& i) { i.title = QStringLiteral("다른 제목"); }, "remoteChanged"},
        {"markers removed", [](auto& i) { i.description = QStringLiteral("손으로 쓴 글"); }, "notOwned"},
        {"moved out of its project", [](auto& i) { i.projectID = std::nullopt; }, "destination"},
        {"moved to another team", [](auto& i) { i.teamID = QStringLiteral("team-2"); }, "destination"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, not a reference, because it has to survive the edit and restore the issue at the
        // end of the case.
        const auto original = *server.issue(issueID);
        server.editIssue(issueID, c.edit);
        const TransferJob update = library.delivery.enqueueDeliveryUpdate(owner);
        const int puts = server.count(FakeLinearServer::kPut);
        library.runPass();
        EXPECT_EQ(code(update.id), QLatin1String(c.code));
        EXPECT_EQ(state(update.id), TransferState::preparing);
        EXPECT_EQ(server.count(FakeLinearServer::kPut), puts);
        // Compared with zero instead of an earlier count, because no case in this test may get as
        // far as the update request.
        EXPECT_EQ(server.count(QStringLiteral("GlimmerpadIssueUpdate")), 0);
        // The refused job is still in preparing. Cancelling it and restoring the issue gives the
        // next case a clean start with its own update job.
        library.delivery.cancelDelivery(update.id);
        server.editIssue(issueID, [&](auto& i) { i = original; });
    }
}

// The user acts while the tracker holds one of the worker's requests.
TEST_F(DeliveryWorkerTest, UserActionsDuringAPass) {
    enum class Step { upload, create };
    struct Case {
        const char* name;
        // The request that is held while act runs; it decides on which side of the dividing line
        // the action falls.
        Step held;
        std::function<void(DeliveryLibrary&, const CaptureItem&, const QString& jobID)> act;
        TransferState state;
        std::optional<QString> code;
        // Expected number of create requests, and also of issues in the tracker at the end.
        int creates;
    };
    // Shared by two cases, so the same edit is seen to pause the job during the upload and to have
    // no effect on it during the create.
    const auto edit = [](DeliveryLibrary& l, const CaptureItem& i, const QString&) {
        l.store.updateNote(i.id, QStringLiteral("고침"));
    };
    // Changes to the item pause the job with contentChanged. Trashing the work or project cancels
    // it with a code naming the reason, while a stop by the user cancels it without a code.
    const Case cases[] = {
        {"stop", Step::upload, [](auto& l, auto&, auto& j) { l.delivery.cancelDelivery(j); }, TransferState::cancelled,
         std::nullopt, 0},
        {"retry is refused while claimed", Step::upload,
         [](auto& l, auto&, auto& j) { EXPECT_THROW(l.delivery.retryDelivery(j), StoreError); },
         TransferState::completed, std::nullopt, 1},
        {"note edit", Step::upload, edit, TransferState::pausedForEdit, QStringLiteral("contentChanged"), 0},
        {"annotation save", Step::upload,
         [](auto& l, auto& i, auto&) {
             // Saved against the item's current revision, with a scene of the same 64 by 48 size
             // as the image made by capture().
             saveAnnotations(l.store, i.id, l.store.item(i.id).revision, AnnotationScene(64, 48, std::nullopt, {}));
         },
         TransferState::pausedForEdit, QStringLiteral("contentChanged"), 0},
        {"item trashed", Step::upload, [](auto& l, auto& i, auto&) { l.store.trashItem(i.id); },
         TransferState::pausedForEdit, QStringLiteral("contentChanged"), 0},
        {"image unavailable", Step::upload,
         [](auto& l, auto& i, auto&) { CaptureJournal(l.store).setAssetAvailability(*i.assetID, false); },
         TransferState::pausedForEdit, QStringLiteral("contentChanged"), 0},
        {"work trashed", Step::upload, [](auto& l, auto&, auto&) { l.store.trashWork(l.workID); },
         TransferState::cancelled, QStringLiteral("workTrashed"), 0},
        {"project trashed", Step::upload, [](auto& l, auto&, auto&) { l.store.trashProject(l.projectID); },
         TransferState::cancelled, QStringLiteral("projectTrashed"), 0},
        {"stop after the request left", Step::create, [](auto& l, auto&, auto& j) { l.delivery.cancelDelivery(j); },
         TransferState::completed, std::nullopt, 1},
        {"edit after the request left", Step::create, edit, TransferState::completed, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tracker and library for each case, since some actions trash the work or project.
        // The fixture's own pair stays idle.
        FakeLinearServer tracker;
        DeliveryLibrary l(tracker);
        // With the manual policy the job enqueued below is the one job in the library.
        l.setUp(tracker, DeliveryPolicy::manual);
        l.store.createWork(l.projectID, QStringLiteral("다른 작업"));
        const CaptureItem item = l.capture(QStringLiteral("메모"));
        const QString jobID = l.delivery
                                  .enqueueDelivery({item.id}, DeliveryLibrary::destination(DeliveryPolicy::manual),
                                                   QStringLiteral("t"), std::nullopt, std::nullopt)
                                  .id;
        const QString op = c.held == Step::upload ? QStringLiteral("GlimmerpadUpload")
                                                  : QStringLiteral("GlimmerpadIssueCreate");
        tracker.script(op, {.hold = true}, 1);
        QFuture<void> pass = l.worker.runDue(QDateTime::currentDateTimeUtc(), {});
        ASSERT_TRUE(tracker.waitForHeld());
        c.act(l, item, jobID);
        tracker.release();
        pass.waitForFinished();
        // 600 s is beyond the longest back-off of 256 s * 1.25 = 320 s, so a job that still had a
        // retry planned would run here and show up in the counts.
        l.runPass(QDateTime::currentDateTimeUtc().addSecs(600));  // nothing is sent again
        EXPECT_EQ(l.job(jobID)->state, c.state);
        EXPECT_EQ(l.delivery.deliveryRecord(jobID)->errorCode, c.code);
        EXPECT_EQ(tracker.count(QStringLiteral("GlimmerpadIssueCreate")), c.creates);
        EXPECT_EQ(tracker.issues().size(), static_cast<std::size_t>(c.creates));
        // The fixture's destructor does not see this local tracker.
        EXPECT_TRUE(tracker.unexpected().empty());
    }
}

// A job of a restored library is never sent again: retried, it is only looked up.
TEST_F(DeliveryWorkerTest, RestoredJobsAreOnlyLookedUp) {
    const CaptureItem item = library.capture(QStringLiteral("복원"));
    library.store.finalize(item.id);
    const QString jobID = library.automaticJob(item.id);
    library.runPass();
    ASSERT_EQ(state(jobID), TransferState::completed);
    // As if the library came back from a backup taken while the job was still sending.
    library.store.database().write([&](db::Transaction& tx) {
        // Just the state and the restored flag are changed; the tracker keeps the issue from the
        // first pass, which the lookup is going to find.
        tx.execute("UPDATE transfer_jobs SET state='restoredReview', restored=1 WHERE id=?", jobID);
    });
    const std::size_t before = server.requests().size();
    library.runPass();
    EXPECT_EQ(server.requests().size(), before);  // never due by itself

    library.delivery.retryDelivery(jobID);
    // A retry normally means sending, but for a restored job it leads to outcomeUnknown, the state
    // in which a pass looks for the result first.
    EXPECT_EQ(state(jobID), TransferState::outcomeUnknown);
    library.runPass();
    EXPECT_EQ(state(jobID), TransferState::completed);
    // Once the issue is found, the job counts as an ordinary completed one again.
    EXPECT_FALSE(library.job(jobID)->restored);
    QStringList operations;
    for (std::size_t i = before; i < server.requests().size(); ++i) operations << server.requests()[i].operation;
    // The exact list matters: one account check and one lookup, with no upload and no create.
    EXPECT_EQ(operations, (QStringList{QStringLiteral("GlimmerpadAccount"), QStringLiteral("GlimmerpadIssue")}));
}

// The queue is kept between reads only while the library is unchanged: a
// commit of this connection or of another one on the same file is seen by the
// next read of the queue and of the due jobs.
TEST_F(DeliveryWorkerTest, QueueReadsSeeChangesOfEveryConnection) {
    const CaptureItem item = library.capture(QStringLiteral("메모"));
    library.store.finalize(item.id);
    const QString jobID = library.automaticJob(item.id);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Compares the queue with a direct read of the single job, then the due jobs with those worked
    // out from the queue. A stale copy on either path shows up as a difference. It expects exactly
    // one job in the library.
    const auto expectCurrent = [&] {
        const std::vector<DeliveryStatus> statuses = library.delivery.deliveryStatuses();
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0], library.delivery.deliveryStatus(jobID));
        EXPECT_EQ(library.delivery.deliveryCandidates(now), DeliveryStore::dueJobs(statuses, now));
    };
    expectCurrent();
    EXPECT_EQ(library.delivery.deliveryCandidates(now), QStringList{jobID});

    // A commit through the library's own connection, made after expectCurrent() has already read
    // the queue once.
    library.delivery.prepareDeliveryRecord(jobID);
    expectCurrent();
    EXPECT_TRUE(library.delivery.deliveryStatuses()[0].record);

    {
        // A second connection to the same database file, closed at the end of the block. Its
        // commit does not pass through library.store, so the kept queue has to notice the change
        // in the file itself.
        NotebookStore other(library.store.database().path());
        other.database().write([&](db::Transaction& db) {
            db.execute("UPDATE delivery_records SET errorCode='authentication' WHERE jobID=?", jobID);
        });
    }
    expectCurrent();
    EXPECT_EQ(library.delivery.deliveryStatuses()[0].record->errorCode, QStringLiteral("authentication"));
    // The authentication code written by the other connection takes the job off the due list,
    // where it stood at the start of the test.
    EXPECT_TRUE(library.delivery.deliveryCandidates(now).isEmpty());
}
