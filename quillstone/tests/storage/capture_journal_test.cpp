/*
 * Checks the journal that takes a capture or import from an opened ticket, through a prepared
 * asset, to a committed item. The tests share the fixture's store and database, where the ticket,
 * asset, item and transfer job rows live, and some change rows directly with SQL to reach states
 * the API would not give on demand. The expected order is begin, prepare, commit, while stop,
 * resume and abandon handle tickets that did not get that far. Refused calls are checked by error
 * code, and several tests also confirm that a refusal or failure left the rows as they were.
 */
#include "library_fixture.h"

#include "db/database_error.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"

using namespace quillstone;

namespace {

// The ids are fixed, so two results differ only in policy and their JSON can be compared directly.
Destination destination(DeliveryPolicy policy) { return Destination{"C-1", "O-1", "T-1", "P-1", policy}; }

// The id must be the ticket's own id for prepareCapture to accept the asset. Changing the seed
// under the same id gives a conflicting asset.
ImageAsset assetFor(const QString& id, int seed = 0) {
    ImageAsset asset = CaptureStorage::inspect(fixtures::gradientPng(6, 4, seed), id);
    return asset;
}

}  // namespace

using CaptureJournalTest = LibraryTest;

TEST_F(CaptureJournalTest, OpeningNeedsAnActiveWorkAndCopiesTheRightDestination) {
    CaptureJournal j = journal();
    EXPECT_EQ(errorCode<StoreError>([&] { j.beginCapture(QStringLiteral("nope")); }), StoreError::Code::notFound);
    const Work trashed = store->createWork(projectID, QStringLiteral("버릴 작업"));
    store->trashWork(trashed.id);
    EXPECT_EQ(errorCode<StoreError>([&] { j.beginCapture(trashed.id); }), StoreError::Code::notFound);
    // Both refusals above must happen before a ticket row is written, so the table is still empty
    // here.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM capture_tickets"), 0);

    const Project delivered = store->createProject(QStringLiteral("전달"), destination(DeliveryPolicy::immediately));
    const Work work = store->createWork(delivered.id, QStringLiteral("작업"));
    const CaptureTicket capture = j.beginCapture(work.id);
    EXPECT_EQ(capture.destinationJSON, destination(DeliveryPolicy::immediately).toJson());
    EXPECT_EQ(capture.status, CaptureStatus::capturing);
    // The item id is reserved when the ticket opens, though the item row itself appears only at
    // commit.
    EXPECT_NE(capture.itemID, capture.id);
    EXPECT_FALSE(j.beginImport(work.id).destinationJSON);
    // The policy passed in is immediate but the stored one is manual: a manual capture keeps the
    // target and overrides the policy. With no destination given, as in the next check, the
    // project's own is not used instead.
    EXPECT_EQ(j.beginManualCapture(work.id, destination(DeliveryPolicy::immediately)).destinationJSON,
              destination(DeliveryPolicy::manual).toJson());
    EXPECT_FALSE(j.beginManualCapture(work.id, std::nullopt).destinationJSON);
    EXPECT_EQ(j.captureTicket(capture.id), capture);
    // Four tickets exist by now, and the first one opened is expected at the front.
    EXPECT_EQ(j.captureTickets().front(), capture);
}

TEST_F(CaptureJournalTest, AttachingOnlyToAFreeNoteOfTheSameWork) {
    CaptureJournal j = journal();
    const CaptureItem note = store->addItem(workID, SourceKind::note, QStringLiteral("메모"), std::nullopt);
    const CaptureItem capture = store->addItem(workID, SourceKind::capture, QString(), std::nullopt);
    const CaptureItem trashedNote = store->addItem(workID, SourceKind::note, QString(), std::nullopt);
    store->trashItem(trashedNote.id);
    const Work other = store->createWork(projectID, QStringLiteral("다른 작업"));
    const CaptureItem otherNote = store->addItem(other.id, SourceKind::note, QString(), std::nullopt);
    // In order, these fail for being a capture rather than a note, being trashed, belonging to
    // another work, and not existing. All four give the same code.
    for (const QString& id : {capture.id, trashedNote.id, otherNote.id, QStringLiteral("missing")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(errorCode<StoreError>([&] { j.beginCapture(workID, id); }), StoreError::Code::invalidTransition);
    }
    const CaptureTicket first = j.beginCapture(workID, note.id);
    EXPECT_TRUE(first.attachesToNote);
    EXPECT_EQ(first.itemID, note.id);
    EXPECT_EQ(errorCode<StoreError>([&] { j.beginImport(workID, note.id); }), StoreError::Code::invalidTransition);
    // An open ticket holds its note, so the import above was refused. Stopping the ticket releases
    // the note, and the same call then succeeds.
    j.stopCapture(first.id, QStringLiteral("실패"));
    const CaptureTicket second = j.beginImport(workID, note.id);
    EXPECT_EQ(second.source, SourceKind::importedImage);
}

TEST_F(CaptureJournalTest, PrepareAndCommitFollowTheTicketStates) {
    CaptureJournal j = journal();
    const CaptureTicket ticket = j.beginCapture(workID);
    EXPECT_EQ(errorCode<StoreError>([&] { j.commitCapture(ticket.id); }), StoreError::Code::invalidTransition);
    EXPECT_EQ(errorCode<StoreError>([&] { j.commitCapture(QStringLiteral("unknown")); }), StoreError::Code::notFound);
    // An unknown ticket gives invalidTransition here, whereas commitCapture reports notFound for
    // it.
    EXPECT_EQ(errorCode<StoreError>([&] { j.prepareCapture(QStringLiteral("unknown"), assetFor("unknown")); }),
              StoreError::Code::invalidTransition);
    // The ticket exists and is still capturing, so only the mismatched asset id can cause this
    // refusal.
    EXPECT_EQ(errorCode<StoreError>([&] { j.prepareCapture(ticket.id, assetFor(newIdentifier())); }),
              StoreError::Code::invalidTransition);

    const ImageAsset asset = assetFor(ticket.id);
    j.prepareCapture(ticket.id, asset);
    // Preparing again with an identical asset is accepted and adds no second row, so a caller may
    // repeat the step. The same id with different content is refused below.
    j.prepareCapture(ticket.id, asset);
    EXPECT_EQ(errorCode<StoreError>([&] { j.prepareCapture(ticket.id, assetFor(ticket.id, 1)); }),
              StoreError::Code::invalidTransition);
    EXPECT_EQ(j.captureTicket(ticket.id).status, CaptureStatus::prepared);
    EXPECT_EQ(j.assets(), std::vector<ImageAsset>{asset});

    // Items at 0, 1 and 5 (one trashed) put the new item at 6.
    store->addItem(workID, SourceKind::note, QString(), std::nullopt);
    const CaptureItem trashed = store->addItem(workID, SourceKind::note, QString(), std::nullopt);
    // The position is set before trashing so that the trashed row holds the highest value. The
    // commit must count trashed rows too: 5 + 1 = 6.
    store->database().write([&](db::Transaction& tx) { tx.execute("UPDATE items SET position=5 WHERE id=?", trashed.id); });
    store->trashItem(trashed.id);

    const CaptureItem item = j.commitCapture(ticket.id);
    EXPECT_EQ(item.id, ticket.itemID);
    EXPECT_EQ(item.position, 6);
    EXPECT_EQ(item.assetID, ticket.id);
    EXPECT_EQ(item.revision, 1);
    EXPECT_EQ(item.source, SourceKind::capture);
    EXPECT_EQ(j.asset(ticket.id)->status, AssetStatus::ready);
    EXPECT_EQ(j.captureTicket(ticket.id).status, CaptureStatus::ready);
    // A repeated commit returns the existing item unchanged, with its revision still 1, instead of
    // failing or adding another.
    EXPECT_EQ(j.commitCapture(ticket.id), item);

    // Closed tickets stay as they are.
    j.stopCapture(ticket.id, QStringLiteral("늦은 실패"));
    j.stopCapture(QStringLiteral("unknown"), std::nullopt);
    EXPECT_EQ(j.captureTicket(ticket.id).status, CaptureStatus::ready);
    EXPECT_EQ(errorCode<StoreError>([&] { j.abandonUncommittedCapture(ticket.id); }), StoreError::Code::invalidTransition);
}

TEST_F(CaptureJournalTest, AttachingKeepsTheNoteAndRaisesItsRevisionOnce) {
    CaptureJournal j = journal();
    const Project delivered = store->createProject(QStringLiteral("전달"), destination(DeliveryPolicy::onFinalization));
    const Work work = store->createWork(delivered.id, QStringLiteral("작업"));
    const CaptureItem note = store->addItem(work.id, SourceKind::note, QStringLiteral("메모 그대로"), std::nullopt);
    // Finalizing first gives the commit something to undo: attaching an image must leave the note
    // unfinalized again. The note variable was read before this call, so the revision check also
    // requires that finalizing did not raise it.
    store->finalize(note.id);
    const CaptureTicket ticket = j.beginCapture(work.id, note.id);
    j.prepareCapture(ticket.id, assetFor(ticket.id));
    const CaptureItem item = j.commitCapture(ticket.id);
    EXPECT_EQ(item.id, note.id);
    EXPECT_EQ(item.note, QStringLiteral("메모 그대로"));
    EXPECT_EQ(item.position, note.position);
    EXPECT_EQ(item.revision, note.revision + 1);
    EXPECT_FALSE(item.isFinalized);
    EXPECT_EQ(item.source, SourceKind::capture);
    EXPECT_EQ(item.destinationJSON, ticket.destinationJSON);
}

TEST_F(CaptureJournalTest, ImmediatePolicyFinalisesInTheCommitOrNothingHappens) {
    CaptureJournal j = journal();
    const Project delivered = store->createProject(QStringLiteral("즉시"), destination(DeliveryPolicy::immediately));
    const Work work = store->createWork(delivered.id, QStringLiteral("작업"));
    const CaptureTicket ticket = j.beginCapture(work.id);
    j.prepareCapture(ticket.id, assetFor(ticket.id));
    const CaptureItem item = j.commitCapture(ticket.id);
    EXPECT_TRUE(item.isFinalized);
    // The finalization inside the commit also queues the transfer job, exactly one for the item.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM transfer_jobs WHERE itemID=? AND state='preparing'", item.id), 1);

    // A destination that does not decode rolls the whole commit back.
    const CaptureTicket broken = j.beginCapture(work.id);
    j.prepareCapture(broken.id, assetFor(broken.id));
    // The JSON is damaged only after prepare, so the failure comes in the middle of the commit.
    // The checks below cover ticket, asset and item, since a partial rollback could leave any one
    // of them changed.
    store->database().write([&](db::Transaction& tx) {
        tx.execute("UPDATE capture_tickets SET destinationJSON='{' WHERE id=?", broken.id);
    });
    EXPECT_THROW(j.commitCapture(broken.id), db::DatabaseError);
    EXPECT_EQ(j.captureTicket(broken.id).status, CaptureStatus::prepared);
    EXPECT_EQ(j.asset(broken.id)->status, AssetStatus::pending);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items WHERE id=?", broken.itemID), 0);
}

TEST_F(CaptureJournalTest, LosingAnAssetPausesOnlyUnsentJobsOfItsItems) {
    CaptureJournal j = journal();
    const Project delivered = store->createProject(QStringLiteral("전달"), destination(DeliveryPolicy::immediately));
    const Work work = store->createWork(delivered.id, QStringLiteral("작업"));
    const CaptureTicket ticket = j.beginCapture(work.id);
    j.prepareCapture(ticket.id, assetFor(ticket.id));
    const CaptureItem item = j.commitCapture(ticket.id);
    struct Case {
        const char* before;
        const char* after;
    };
    // Every round reuses the same job and overwrites its state. The asset is ready only in the
    // first round and already missing in the later ones, so reporting it missing again must still
    // pause the job.
    for (const Case& c : std::vector<Case>{{"preparing", "pausedForEdit"}, {"needsReview", "pausedForEdit"},
                                           {"ready", "pausedForEdit"}, {"sending", "sending"},
                                           {"completed", "completed"}, {"restoredReview", "restoredReview"}}) {
        SCOPED_TRACE(c.before);
        store->database().write([&](db::Transaction& tx) {
            tx.execute("UPDATE transfer_jobs SET state=? WHERE itemID=?", QString::fromLatin1(c.before), item.id);
        });
        j.setAssetAvailability(ticket.id, false);
        EXPECT_EQ(j.asset(ticket.id)->status, AssetStatus::missing);
        EXPECT_EQ(text("SELECT state FROM transfer_jobs WHERE itemID=?", item.id), QString::fromLatin1(c.after));
    }
    j.setAssetAvailability(ticket.id, true);
    EXPECT_EQ(j.asset(ticket.id)->status, AssetStatus::ready);

    // A pending asset is left alone.
    const CaptureTicket pending = j.beginCapture(work.id);
    // Without a commit the asset stays pending, and an availability report must not turn it into
    // missing.
    j.prepareCapture(pending.id, assetFor(pending.id));
    j.setAssetAvailability(pending.id, false);
    EXPECT_EQ(j.asset(pending.id)->status, AssetStatus::pending);
}

TEST_F(CaptureJournalTest, ResumingForRepairReopensWithAManualDestination) {
    CaptureJournal j = journal();
    const Project delivered = store->createProject(QStringLiteral("전달"), destination(DeliveryPolicy::immediately));
    const Work work = store->createWork(delivered.id, QStringLiteral("작업"));
    const CaptureTicket withAsset = j.beginCapture(work.id);
    j.prepareCapture(withAsset.id, assetFor(withAsset.id));
    j.stopCapture(withAsset.id, QStringLiteral("저장 실패"));
    EXPECT_EQ(j.captureTicket(withAsset.id).failure, QStringLiteral("저장 실패"));
    // The state to resume in depends on the asset: this ticket has one and returns to prepared,
    // while the one without an asset below returns to capturing.
    const CaptureTicket resumed = j.resumeCaptureForManualRepair(withAsset.id);
    EXPECT_EQ(resumed.status, CaptureStatus::prepared);
    EXPECT_FALSE(resumed.failure);
    EXPECT_EQ(resumed.destinationJSON, destination(DeliveryPolicy::manual).toJson());
    // The project's policy is immediate, so the commit would have finalized the item had the
    // destination not been switched to manual.
    EXPECT_FALSE(j.commitCapture(withAsset.id).isFinalized);

    const CaptureTicket withoutAsset = j.beginCapture(work.id);
    j.stopCapture(withoutAsset.id, QString());
    EXPECT_EQ(j.captureTicket(withoutAsset.id).status, CaptureStatus::failed);  // an empty text counts as given
    EXPECT_EQ(j.resumeCaptureForManualRepair(withoutAsset.id).status, CaptureStatus::capturing);
    // Abandoning works on this reopened ticket because it was never committed, and it is final:
    // the ticket cannot be resumed afterwards.
    j.abandonUncommittedCapture(withoutAsset.id);
    EXPECT_EQ(errorCode<StoreError>([&] { j.resumeCaptureForManualRepair(withoutAsset.id); }),
              StoreError::Code::invalidTransition);

    // Another open ticket on the same note blocks the repair.
    const CaptureItem note = store->addItem(work.id, SourceKind::note, QString(), std::nullopt);
    const CaptureTicket failed = j.beginCapture(work.id, note.id);
    j.stopCapture(failed.id, QStringLiteral("x"));
    // This is possible only because the first ticket was stopped. It now holds the note, and
    // reopening the failed one would put two open tickets on it.
    j.beginCapture(work.id, note.id);
    EXPECT_EQ(errorCode<StoreError>([&] { j.resumeCaptureForManualRepair(failed.id); }), StoreError::Code::pendingCapture);
}
