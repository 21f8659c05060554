// Review, finalisation and item trash.
#include "store_test_support.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

using Finalization = StoreFixture;

// Each row prepares one item, finalises it once and compares the automatic job. The item ends up
// finalised in every row, also where no job is made.
TEST_F(Finalization, TableOfPolicyRedactionReviewAndRestore) {
    struct Case {
        const char* name;
        SourceKind source;
        std::optional<DeliveryPolicy> policy;  // none: project without destination
        bool redaction;
        bool reviewed;  // reviewed the current revision with shared note "shared"
        bool restored;
        std::optional<TransferState> expected;  // none: no job
        const char* deliveredNote;
    };
    // No job is made for the manual policy, without a destination, or for a source other than a
    // capture. The other rows get one: restoredReview for a restored item, needsReview for an
    // unreviewed effect, preparing otherwise. A shared note is delivered only where there is an
    // effect to review; "review ignored without effect" still sends the item's own note.
    const std::vector<Case> cases = {
        {"manual", SourceKind::capture, DeliveryPolicy::manual, false, false, false, {}, ""},
        {"no destination", SourceKind::capture, std::nullopt, false, false, false, {}, ""},
        {"note item", SourceKind::note, DeliveryPolicy::onFinalization, false, false, false, {}, ""},
        {"imported", SourceKind::importedImage, DeliveryPolicy::immediately, false, false, false, {}, ""},
        {"plain", SourceKind::capture, DeliveryPolicy::onFinalization, false, false, false, TransferState::preparing,
         "note"},
        {"immediately", SourceKind::capture, DeliveryPolicy::immediately, false, false, false,
         TransferState::preparing, "note"},
        {"review ignored without effect", SourceKind::capture, DeliveryPolicy::onFinalization, false, true, false,
         TransferState::preparing, "note"},
        {"effect unreviewed", SourceKind::capture, DeliveryPolicy::onFinalization, true, false, false,
         TransferState::needsReview, ""},
        {"effect reviewed", SourceKind::capture, DeliveryPolicy::onFinalization, true, true, false,
         TransferState::preparing, "shared"},
        {"restored", SourceKind::capture, DeliveryPolicy::onFinalization, false, false, true,
         TransferState::restoredReview, "note"},
        {"restored with effect", SourceKind::capture, DeliveryPolicy::onFinalization, true, true, true,
         TransferState::restoredReview, "shared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Destination> dest;
        if (c.policy) dest = destination(*c.policy);
        // All rows share one store, so each gets its own project, named after the case.
        const auto [project, work] = library(c.name, dest);
        CaptureItem item = c.source == SourceKind::capture
                               ? capture(work.id)
                               : store.addItem(work.id, c.source, "note", QStringLiteral("A"));
        // Adding an item copies the project's destination to captures only. Writing it here by
        // hand makes the source the one reason why these items get no job.
        if (c.source != SourceKind::capture && dest)
            exec(store, "UPDATE items SET destinationJSON=? WHERE id=?", dest->toJson(), item.id);
        if (c.redaction) store.changeRedaction(item.id, true);
        // The review comes after the redaction and reads the revision anew, because changing the
        // redaction raises it and a review of an older revision is refused.
        if (c.reviewed) store.reviewSharedNote(item.id, store.item(item.id).revision, "shared");
        if (c.restored) exec(store, "UPDATE items SET restoredFromBackup=1 WHERE id=?", item.id);

        store.finalize(item.id);
        item = store.item(item.id);
        EXPECT_TRUE(item.isFinalized);
        const std::optional<TransferJob> job = automaticJob(item.id);
        // An assertion rather than an expectation, since the lines below read the expected state
        // of any job that exists.
        ASSERT_EQ(job.has_value(), c.expected.has_value());
        if (!job) continue;
        EXPECT_EQ(job->state, *c.expected);
        EXPECT_EQ(job->restored, c.restored);
        EXPECT_EQ(job->sourceRevision, item.revision);
        const ItemSnapshot snapshot = ItemSnapshot::fromJson(job->snapshotJSON);
        // `dest` is set whenever this is reached, because the row without a policy expects no job.
        // For needsReview the note in the snapshot is empty, so the unreviewed text is not in the
        // job.
        EXPECT_EQ(snapshot, (ItemSnapshot{item.id, item.revision, item.assetID, c.deliveredNote, *dest}));
    }
}

TEST_F(Finalization, EditReviewAndFinaliseAgainRefreshTheJob) {
    const auto [project, work] = library();
    const CaptureItem item = capture(work.id, "first");
    store.finalize(item.id);
    const QString jobID = automaticJob(item.id)->id;

    // The edit raises the revision from 1 to 2. The job is paused, not removed, and the next
    // finalisation refreshes that same job with a new snapshot.
    store.updateNote(item.id, "second");
    EXPECT_EQ(stateOf(jobID), TransferState::pausedForEdit);
    store.finalize(item.id);
    TransferJob job = automaticJob(item.id).value();
    EXPECT_EQ(job.id, jobID);
    EXPECT_EQ(job.state, TransferState::preparing);
    EXPECT_EQ(job.sourceRevision, 2);
    EXPECT_EQ(ItemSnapshot::fromJson(job.snapshotJSON).note, QStringLiteral("second"));

    // A privacy effect: needsReview until the current revision is reviewed.
    store.changeRedaction(item.id, true);
    EXPECT_EQ(stateOf(jobID), TransferState::pausedForEdit);
    // The redaction made revision 3, which nobody has reviewed, so finalising succeeds but the job
    // stops at needsReview.
    store.finalize(item.id);
    EXPECT_EQ(stateOf(jobID), TransferState::needsReview);
    // Revision 2 was current before the redaction. Accepting it would let a review of an older
    // state count for the present one.
    expectStoreError([&] { store.reviewSharedNote(item.id, 2, "old"); }, code(StoreError::Code::staleRevision));
    store.reviewSharedNote(item.id, 3, "shared text");
    // A review withdraws the finalisation and pauses the job, yet leaves the revision at 3. If it
    // raised the revision, it would be out of date the moment it was stored.
    EXPECT_FALSE(store.item(item.id).isFinalized);
    EXPECT_EQ(store.item(item.id).revision, 3);
    EXPECT_EQ(stateOf(jobID), TransferState::pausedForEdit);
    store.finalize(item.id);
    job = automaticJob(item.id).value();
    EXPECT_EQ(job.state, TransferState::preparing);
    EXPECT_EQ(ItemSnapshot::fromJson(job.snapshotJSON).note, QStringLiteral("shared text"));
    // Three refreshes later there is still a single job.
    EXPECT_EQ(store.jobs().size(), 1u);
}

TEST_F(Finalization, SettledAndRestoredJobsAreNeverRefreshedOrReplaced) {
    const auto [project, work] = library();
    for (const TransferState state : {TransferState::sending, TransferState::outcomeUnknown, TransferState::completed,
                                      TransferState::cancelled, TransferState::restoredReview}) {
        SCOPED_TRACE(rawValue(state).toStdString());
        const CaptureItem item = capture(work.id);
        store.finalize(item.id);
        const TransferJob before = automaticJob(item.id).value();
        // Puts the job straight into the state under test. The edit and second finalisation that
        // follow would otherwise pause it and replace its snapshot.
        setState(before.id, state);
        store.updateNote(item.id, "edited");
        store.finalize(item.id);
        EXPECT_TRUE(store.item(item.id).isFinalized);
        TransferJob after = automaticJob(item.id).value();
        EXPECT_EQ(after.state, state);
        // The item is finalised with its edited note, but the job keeps describing what it held
        // before.
        EXPECT_EQ(after.snapshotJSON, before.snapshotJSON);
    }
    // A restored job in a refreshable state is left unchanged too.
    const CaptureItem item = capture(work.id);
    store.finalize(item.id);
    const TransferJob restored = automaticJob(item.id).value();
    exec(store, "UPDATE transfer_jobs SET restored=1 WHERE id=?", restored.id);
    store.updateNote(item.id, "edited");
    store.finalize(item.id);
    // The item is at revision 2 by now; the job's 1 shows that the restored flag alone prevents
    // the refresh.
    EXPECT_EQ(automaticJob(item.id)->sourceRevision, 1);
}

TEST_F(Finalization, RefreshClearsOnlyLocalErrorsOfUnstartedRecords) {
    const auto [project, work] = library();
    struct Case {
        bool mutationStarted;
        std::optional<QString> errorCode;
        bool cleared;
    };
    // The retry time and the error go only while no mutation has started and the error is absent
    // or one of contentChanged, stateChanged and localError. A rateLimited record keeps its
    // waiting time, and a started one keeps everything.
    const std::vector<Case> cases = {
        {false, std::nullopt, true},       {false, "contentChanged", true}, {false, "stateChanged", true},
        {false, "localError", true},       {false, "rateLimited", false},   {true, "contentChanged", false},
        {true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorCode.value_or("none").toStdString() + (c.mutationStarted ? " started" : ""));
        const CaptureItem item = capture(work.id);
        store.finalize(item.id);
        const QString jobID = automaticJob(item.id)->id;
        record(jobID, c.mutationStarted, c.errorCode, QStringLiteral("2030-01-01 00:00:00.000"));
        // The item was not edited in between: finalising it again is enough to refresh its job.
        store.finalize(item.id);
        // In the rows without an error code the retry time is the only thing that can show whether
        // the record was cleared.
        EXPECT_EQ(recordNextAttempt(jobID).has_value(), !c.cleared);
        EXPECT_EQ(recordError(jobID), c.cleared ? std::nullopt : c.errorCode);
    }
}

TEST_F(Finalization, FailuresLeaveItemsUnfinalised) {
    const auto [project, work] = library();
    // The image is recorded but still pending, which counts as missing for finalisation.
    const CaptureItem pending = capture(work.id, "n", "pending");
    expectStoreError([&] { store.finalize(pending.id); }, code(StoreError::Code::missingImage));
    EXPECT_FALSE(store.item(pending.id).isFinalized);

    // A capture that must be delivered but has no image.
    const CaptureItem bare = store.addItem(work.id, SourceKind::capture, "n", std::nullopt);
    expectStoreError([&] { store.finalize(bare.id); }, code(StoreError::Code::missingImage));
    EXPECT_FALSE(store.item(bare.id).isFinalized);

    // An asset without a row is accepted.
    const CaptureItem unrecorded = store.addItem(work.id, SourceKind::capture, "n", QStringLiteral("no-row"));
    store.finalize(unrecorded.id);
    EXPECT_TRUE(store.item(unrecorded.id).isFinalized);

    const CaptureItem broken = capture(work.id);
    // A lone brace is not valid JSON. The decoding error has to leave the item as it was, with no
    // finalised flag written.
    exec(store, "UPDATE items SET destinationJSON='{' WHERE id=?", broken.id);
    EXPECT_THROW(store.finalize(broken.id), db::DecodingError);
    EXPECT_FALSE(store.item(broken.id).isFinalized);

    // A work with a pending capture and a note: nothing of it is finalised.
    const Work second = store.createWork(project.id, "second");
    // A note needs no image and could be finalised alone. That it stays open shows that a work is
    // finalised as a whole or not at all.
    const CaptureItem note = store.addItem(second.id, SourceKind::note, "n", std::nullopt);
    capture(second.id, "n", "pending");
    expectStoreError([&] { store.finalizeWork(second.id); }, code(StoreError::Code::missingImage));
    EXPECT_FALSE(store.item(note.id).isFinalized);
    expectStoreError([&] { store.finalizeWork("missing"); }, StoreError::notFound("missing"));

    store.trashItem(note.id);
    // To these calls an item in the trash is the same as one that does not exist.
    expectStoreError([&] { store.finalize(note.id); }, StoreError::notFound(note.id));
    expectStoreError([&] { store.changeRedaction(note.id, true); }, StoreError::notFound(note.id));
}

TEST_F(Finalization, TrashingRenumbersCancelsCarryingJobsAndWaitsForPendingCaptures) {
    const auto [project, work] = library();
    const CaptureItem a = capture(work.id);
    const CaptureItem b = capture(work.id);
    const CaptureItem c = capture(work.id);
    store.finalize(b.id);
    const QString own = automaticJob(b.id)->id;
    // B is now carried by three jobs: its own automatic one, a ready one made for A, and one made
    // for C that is already sending.
    const QString together = manualJob(a.id, TransferState::ready);
    member(together, a.id);
    member(together, b.id);
    const QString sending = manualJob(c.id, TransferState::sending);
    member(sending, b.id);

    // An edit of B pauses the job that carries A and B together.
    store.updateNote(b.id, "edited");
    // The job was made for A, so the edit reaches it through its list of members. The sending job
    // is past the point where an edit may pause it.
    EXPECT_EQ(stateOf(together), TransferState::pausedForEdit);
    EXPECT_EQ(stateOf(sending), TransferState::sending);

    store.trashItem(b.id);
    store.trashItem(b.id);  // already in the trash: nothing happens
    EXPECT_EQ(stateOf(own), TransferState::cancelled);
    // The shared job is cancelled as a whole, although A is still there and untouched. Only the
    // job that is being sent goes on.
    EXPECT_EQ(stateOf(together), TransferState::cancelled);
    EXPECT_EQ(stateOf(sending), TransferState::sending);
    EXPECT_EQ(itemIDs(work.id), QStringList({a.id, c.id}));
    // C moves from position 2 to 1 and closes the gap that B left.
    EXPECT_EQ(positionOf(c.id), 1);

    const CaptureItem saving = capture(work.id, "n", "pending", "prepared");
    expectStoreError([&] { store.trashItem(saving.id); }, code(StoreError::Code::pendingCapture));
    EXPECT_FALSE(store.item(saving.id).isTrashed);
    expectStoreError([&] { store.trashItem("missing"); }, StoreError::notFound("missing"));
}
