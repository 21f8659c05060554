// The guarded delivery steps, interrupted sends, quarantine and restored identity.
#include "util/backup_error.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

using TransferJobs = StoreFixture;

// Walks one automatic job from preparing through ready to sending and tries each step out of turn
// on the way. A refused step must leave the job where it was, because the valid step that follows
// uses the same job.
TEST_F(TransferJobs, MarkRenderedAndBeginSendingGuardTheirStep) {
    const auto [project, work] = library();
    const CaptureItem item = capture(work.id);
    store.finalize(item.id);
    const QString jobID = automaticJob(item.id)->id;

    // The item is at revision 1, so a rendering made for revision 2 does not match and is refused
    // as stale.
    expectStoreError([&] { store.markRendered(jobID, 2); }, code(StoreError::Code::staleRevision));
    // Sending starts only from ready; the job is still preparing because nothing has been
    // rendered.
    expectStoreError([&] { store.beginSending(jobID); }, code(StoreError::Code::invalidTransition));
    store.markRendered(jobID, 1);
    EXPECT_EQ(stateOf(jobID), TransferState::ready);
    // The same call with the right revision fails the second time, since the job has already left
    // preparing.
    expectStoreError([&] { store.markRendered(jobID, 1); }, code(StoreError::Code::invalidTransition));

    // The image is checked again when sending starts, not just when rendering ends. Setting it
    // back to ready lets the same job go on, so the refusal did not use the job up.
    exec(store, "UPDATE image_assets SET status='missing' WHERE id=?", item.assetID.value());
    expectStoreError([&] { store.beginSending(jobID); }, code(StoreError::Code::missingImage));
    exec(store, "UPDATE image_assets SET status='ready' WHERE id=?", item.assetID.value());
    const TransferJob sending = store.beginSending(jobID);
    EXPECT_EQ(sending.state, TransferState::sending);
    // The job handed back must equal the stored row, so a caller can use it without reading again.
    EXPECT_EQ(job(jobID), sending);
    expectStoreError([&] { store.beginSending("missing"); }, StoreError::notFound("missing"));
}

// Each case takes a new capture, finalizes it and then changes one column with SQL. That leaves
// the job in place, so the refusal has to come from the check inside the step itself.
TEST_F(TransferJobs, StaleEditsUnreviewedEffectsAndRestoredJobsAreRefused) {
    const auto [project, work] = library();
    // Edited after the job became ready: stale.
    const CaptureItem edited = capture(work.id);
    store.finalize(edited.id);
    const QString editedJob = automaticJob(edited.id)->id;
    store.markRendered(editedJob, 1);
    // Only the finalized flag is cleared and the job stays ready. `beginSending` must therefore
    // look at the item again and not rely on the state of the job.
    exec(store, "UPDATE items SET isFinalized=0 WHERE id=?", edited.id);
    expectStoreError([&] { store.beginSending(editedJob); }, code(StoreError::Code::staleRevision));

    // A privacy effect without a review of the revision.
    const CaptureItem hidden = capture(work.id);
    store.finalize(hidden.id);
    const QString hiddenJob = automaticJob(hidden.id)->id;
    // The flag is set without going through `changeRedaction`, so no review of this revision
    // exists and rendering cannot be recorded.
    exec(store, "UPDATE items SET hasRedaction=1 WHERE id=?", hidden.id);
    expectStoreError([&] { store.markRendered(hiddenJob, 1); }, code(StoreError::Code::reviewRequired));

    // Restored jobs and trashed items never move on.
    const CaptureItem restored = capture(work.id);
    store.finalize(restored.id);
    const QString restoredJob = automaticJob(restored.id)->id;
    // The job is still preparing with the right revision; the restored flag alone is enough to
    // refuse it.
    exec(store, "UPDATE transfer_jobs SET restored=1 WHERE id=?", restoredJob);
    expectStoreError([&] { store.markRendered(restoredJob, 1); }, code(StoreError::Code::invalidTransition));

    const CaptureItem trashed = capture(work.id);
    store.finalize(trashed.id);
    const QString trashedJob = automaticJob(trashed.id)->id;
    // The item is marked as trashed without `trashItem`, so its job is still preparing when the
    // step is tried.
    exec(store, "UPDATE items SET isTrashed=1 WHERE id=?", trashed.id);
    expectStoreError([&] { store.markRendered(trashedJob, 1); }, code(StoreError::Code::invalidTransition));
}

// Linking a job to an existing remote issue by hand settles it. The test starts from a restored
// job under review, one that `markRendered` would refuse.
TEST_F(TransferJobs, RecordRemoteIssueCompletesOnlyFromItsStates) {
    const auto [project, work] = library();
    const CaptureItem item = capture(work.id);
    const QString jobID = manualJob(item.id, TransferState::restoredReview, true);
    // An empty issue ID is refused and changes nothing, as the next call succeeds on the same job.
    expectStoreError([&] { store.recordRemoteIssue(jobID, ""); }, code(StoreError::Code::invalidTransition));
    store.recordRemoteIssue(jobID, "ISSUE-1");
    const TransferJob done = job(jobID).value();
    EXPECT_EQ(done.state, TransferState::completed);
    EXPECT_EQ(done.remoteIssueID, QStringLiteral("ISSUE-1"));
    // Completing the job also clears the restored mark, since there is nothing left to hold back.
    EXPECT_FALSE(done.restored);
    // A completed job keeps its first issue; a second ID cannot replace it.
    expectStoreError([&] { store.recordRemoteIssue(jobID, "ISSUE-2"); }, code(StoreError::Code::invalidTransition));
    expectStoreError([&] { store.recordRemoteIssue("missing", "x"); }, StoreError::notFound("missing"));
}

// Recovery may repeat a send only when the record proves that no remote change was begun. In any
// other case a retry could create the same issue twice, so the outcome is marked unknown.
TEST_F(TransferJobs, InterruptedSendsGoBackOnlyWhenNothingWasStarted) {
    const auto [project, work] = library();
    const CaptureItem item = capture(work.id);
    const QString unstarted = manualJob(item.id, TransferState::sending);
    record(unstarted, false);
    const QString started = manualJob(item.id, TransferState::sending);
    record(started, true);
    // The record says nothing was started, as for the first job, but the restored flag outweighs
    // it: the record came from a backup and may be older than what really happened.
    const QString restored = manualJob(item.id, TransferState::sending, true);
    record(restored, false);
    // With no record there is no proof either way, so this job counts as possibly sent.
    const QString withoutRecord = manualJob(item.id, TransferState::sending);
    // A job that was not sending, to show that recovery leaves other states alone.
    const QString ready = manualJob(item.id, TransferState::ready);

    store.recoverInterruptedTransfers();
    // The job goes back to preparing and not to ready, so it has to be rendered again before the
    // next send.
    EXPECT_EQ(stateOf(unstarted), TransferState::preparing);
    EXPECT_EQ(stateOf(started), TransferState::outcomeUnknown);
    EXPECT_EQ(stateOf(restored), TransferState::outcomeUnknown);
    EXPECT_EQ(stateOf(withoutRecord), TransferState::outcomeUnknown);
    EXPECT_EQ(stateOf(ready), TransferState::ready);
}

// Runs the same checks for both ways of holding restored jobs. The first round calls the
// quarantine directly; the second goes through `markRestored`, which must do the same and also
// give the store a new identity.
TEST_F(TransferJobs, QuarantineAndMarkRestoredHoldEveryUnsettledJob) {
    for (const bool viaIdentity : {false, true}) {
        SCOPED_TRACE(viaIdentity ? "markRestored" : "quarantine");
        const auto [project, work] = library(viaIdentity ? "b" : "a");
        const CaptureItem item = capture(work.id);
        const CaptureItem trashed = capture(work.id);
        // A trashed item is included because the restored mark must reach items in the trash too.
        store.trashItem(trashed.id);
        std::vector<std::pair<QString, TransferState>> jobs;
        for (const TransferState state :
             {TransferState::preparing, TransferState::ready, TransferState::pausedForEdit, TransferState::needsReview,
              TransferState::sending, TransferState::outcomeUnknown, TransferState::completed,
              TransferState::cancelled, TransferState::restoredReview})
            jobs.emplace_back(manualJob(item.id, state), state);

        const StoreIdentity before = store.identity();
        if (viaIdentity)
            store.markRestored("BACKUP", before.storeID);
        else
            store.quarantineRestoredTransfers();

        EXPECT_TRUE(store.item(item.id).restoredFromBackup);
        EXPECT_TRUE(store.item(trashed.id).restoredFromBackup);
        for (const auto& [id, state] : jobs) {
            const TransferJob after = job(id).value();
            // Completed and cancelled jobs are final, so they keep their state and stay unmarked.
            // The other seven states in the list end in restoredReview with the restored flag set.
            const bool settled = state == TransferState::completed || state == TransferState::cancelled;
            EXPECT_EQ(after.state, settled ? state : TransferState::restoredReview);
            EXPECT_EQ(after.restored, !settled);
        }
        const StoreIdentity after = store.identity();
        if (viaIdentity) {
            // The restored copy needs an ID of its own so it is not taken for the store it came
            // from; the old ID is kept as the source.
            EXPECT_NE(after.storeID, before.storeID);
            EXPECT_TRUE(isCanonicalUuid(after.storeID));
            EXPECT_EQ(after.restoredFromBackupID, QStringLiteral("BACKUP"));
            EXPECT_EQ(after.sourceStoreID, before.storeID);
        } else {
            // Quarantine alone concerns transfers and leaves the identity row as it was.
            EXPECT_EQ(after, before);
            EXPECT_FALSE(after.restoredFromBackupID.has_value());
        }
        // Clears the jobs of this round so that the next one starts with none.
        exec(store, "DELETE FROM transfer_jobs");
    }
}

// The two calls fail differently without the row: reading reports an invalid archive, while
// marking surfaces the database error.
TEST_F(TransferJobs, MissingIdentityRowFailsBothReadAndMark) {
    exec(store, "DELETE FROM store_identity");
    try {
        store.identity();
        ADD_FAILURE() << "identity() without its row succeeded";
    } catch (const BackupError& error) {
        EXPECT_EQ(error, BackupError(BackupError::Code::invalidArchive));
    }
    EXPECT_THROW(store.markRestored("B", "S"), db::DatabaseError);
}
