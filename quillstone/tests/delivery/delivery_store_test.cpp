/*
 * Drives the delivery store against a fixture database and checks how a job's record and plan are
 * built, queued, claimed, completed, failed, cancelled and retried. Jobs come from finalising a
 * capture, from a manual enqueue, or from fixture helpers and raw SQL that place a row straight
 * into the state under test. A job then moves through prepare, begin upload, begin mutation and
 * complete, with its state kept on the job row and its plan, uploads, error code and retry time on
 * the delivery record. Time comes from a settable clock, so creation and retry times can be
 * compared exactly.
 */
#include "delivery/delivery_body.h"
#include "delivery/delivery_error.h"
#include "delivery/delivery_resolution.h"
#include "delivery/delivery_store.h"
#include "linear/linear_error.h"
#include "sharing/work_sharing_snapshot.h"
#include "storage/capture_storage.h"
#include "util/document_error.h"

#include "../store/store_test_support.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

namespace {

// Fixed instant from which the tests derive their times, so an expected value such as kNow plus 60
// seconds is exact and does not depend on when the test runs.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

class DeliveryStoreTest : public StoreFixture {
protected:
    QDateTime clock = kNow;
    // The lambda reads the clock member at every call, so assigning to clock moves time for this
    // already constructed store.
    DeliveryStore delivery{store, [this] { return clock; }};

    void SetUp() override {
        // The connection belongs to organisation O-1 and is enabled. Later tests depend on both: a
        // destination naming O-2 is refused, and setting enabled to 0 stops a claim.
        exec(store,
             "INSERT INTO linear_connections (id, organizationID, organizationName, userID, userName, verifiedAt, "
             "enabled) VALUES ('C-1', 'O-1', 'org', 'U', 'user', '2026-01-01 00:00:00.000', 1)");
        lib = library();
    }

    // A finalised capture with its automatic job; returns the job's identifier.
    QString automatic(const QString& note = QStringLiteral("first line\nsecond")) {
        // A capture alone is not finalised. The automatic job is looked up after finalize, and
        // value() throws if there is none, which ends the test at once.
        const CaptureItem item = capture(lib.work.id, note);
        store.finalize(item.id);
        return automaticJob(item.id).value().id;
    }

    // Hides the fixture's own record(), which takes different arguments and inserts a row. Code in
    // this class that wants the inserting one has to write StoreFixture::record.
    DeliveryRecord record(const QString& jobID) { return delivery.deliveryRecord(jobID).value(); }

    // Counterpart of expectStoreError for other exception types. The matcher receives the base
    // exception and does its own cast, so one helper serves DeliveryError and LinearError alike.
    template <class F>
    void expectError(F&& fn, const std::function<bool(const std::exception&)>& matches, const char* what) {
        try {
            fn();
            // Reached when fn returns normally. ADD_FAILURE records the failure without throwing,
            // so the handler below does not see it.
            ADD_FAILURE() << "expected " << what;
        } catch (const std::exception& e) {
            EXPECT_TRUE(matches(e)) << "expected " << what << ", got " << e.what();
        }
    }

    ProjectWork lib;
};

// The pointer form of dynamic_cast gives null for another exception type, so a different type
// counts as a mismatch instead of raising bad_cast.
bool isDelivery(const std::exception& e, DeliveryError::Code code) {
    const auto* d = dynamic_cast<const DeliveryError*>(&e);
    return d && d->code() == code;
}

}  // namespace

// An automatic title is the first non-empty line of the note, cut to 120 characters, with a fixed
// default when the note has no text.
TEST_F(DeliveryStoreTest, AutomaticTitles) {
    struct Case {
        QString note;
        QString title;
    };
    const QString longLine(300, QLatin1Char('x'));
    // Leading newlines are skipped, and the 300-character line shrinks to 120. The last case pins
    // two finer points: leading spaces stay, and a carriage return plus newline does not end the
    // line, so the whole note becomes the title.
    const Case cases[] = {
        {QStringLiteral("\n\n제목 줄\n둘째 줄"), QStringLiteral("제목 줄")},
        {QString(), QStringLiteral("글리머패드")},
        {QStringLiteral("\n\n\n"), QStringLiteral("글리머패드")},
        {longLine + QStringLiteral("\nrest"), longLine.left(120)},
        {QStringLiteral("  a\r\nb\r\nc"), QStringLiteral("  a\r\nb\r\nc")},
    };
    for (const Case& c : cases) {
        const QString jobID = automatic(c.note);
        EXPECT_EQ(delivery.prepareDeliveryRecord(jobID).plan().title, c.title) << c.note.toStdString();
    }
}

// Preparing is idempotent while the plan still matches its items, rebuilds the record when an item
// has changed, and leaves it alone once the mutation has started.
TEST_F(DeliveryStoreTest, PreparationKeepsAMatchingRecordAndRebuildsAStaleOne) {
    const QString jobID = automatic();
    const DeliveryRecord first = delivery.prepareDeliveryRecord(jobID);
    EXPECT_EQ(first.createdAt, kNow);
    EXPECT_EQ(first.uploadsJSON, QStringLiteral("[]"));
    const DeliveryPlan plan = first.plan();
    EXPECT_EQ(plan.kind, DeliveryKind::createIssue);
    ASSERT_EQ(plan.entries.size(), 1u);
    // Membership is kept in its own table with one row per carried item, here a single one.
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM delivery_members WHERE jobID=?", jobID), 1);

    // Plants progress that a rebuild would wipe. The later checks for attemptCount 0 and an empty
    // upload list mean something only because these values were set first.
    exec(store, "UPDATE delivery_records SET uploadsJSON='[{\"itemID\":\"x\",\"revision\":1,\"sha256\":\"h\",\"assetURL\":\"u\"}]', attemptCount=2 WHERE jobID=?", jobID);
    // Moving the clock makes a rebuild visible: a kept record still shows kNow, a rebuilt one
    // shows kNow plus 60 seconds.
    clock = kNow.addSecs(60);
    EXPECT_EQ(delivery.prepareDeliveryRecord(jobID).createdAt, kNow);  // untouched

    // A changed note (re-finalised) rebuilds the record from scratch.
    const QString itemID = plan.entries[0].itemID;
    store.updateNote(itemID, QStringLiteral("new note"));
    store.finalize(itemID);
    const DeliveryRecord rebuilt = delivery.prepareDeliveryRecord(jobID);
    EXPECT_EQ(rebuilt.plan().entries[0].note, QStringLiteral("new note"));
    EXPECT_EQ(rebuilt.attemptCount, 0);
    EXPECT_EQ(rebuilt.uploadsJSON, QStringLiteral("[]"));
    EXPECT_EQ(rebuilt.createdAt, kNow.addSecs(60));

    // A started request is never rebuilt.
    exec(store, "UPDATE delivery_records SET mutationStarted=1 WHERE jobID=?", jobID);
    store.updateNote(itemID, QStringLiteral("newer"));
    store.finalize(itemID);
    // The item now says "newer" but the plan still says "new note". Once a request may have gone
    // out, the plan has to keep describing what was sent.
    EXPECT_EQ(delivery.prepareDeliveryRecord(jobID).plan().entries[0].note, QStringLiteral("new note"));

    expectStoreError([&] { delivery.prepareDeliveryRecord(QStringLiteral("nope")); },
                     StoreError::notFound(QStringLiteral("nope")));
    // An unknown job gives notFound, while a manual job without a record gives invalidTransition,
    // because preparation builds records for automatic jobs and not for manual ones.
    const QString manual = manualJob(itemID, TransferState::preparing);
    expectStoreError([&] { delivery.prepareDeliveryRecord(manual); }, code(StoreError::Code::invalidTransition));
}

// Covers two rules: which jobs are due, and the order in which statuses and due jobs are listed.
TEST_F(DeliveryStoreTest, QueueOrderAndDueJobs) {
    // name, state, record?, errorCode, retry offset (seconds from now), due
    struct Case {
        const char* name;
        TransferState state;
        bool hasRecord;
        std::optional<QString> code;
        std::optional<int> retryIn;
        bool due;
    };
    // A job is due when its state allows sending and it has either no error code or a retry time
    // that has arrived. The bound is inclusive: an offset of 0 is due, 5 seconds ahead is not. A
    // code without a retry time, as with "authentication", blocks until something clears it.
    const Case cases[] = {
        {"no record", TransferState::preparing, false, {}, {}, true},
        {"clean", TransferState::ready, true, {}, {}, true},
        {"blocked by code", TransferState::preparing, true, QStringLiteral("authentication"), {}, false},
        {"retry passed", TransferState::preparing, true, QStringLiteral("offline"), -1, true},
        {"retry now", TransferState::outcomeUnknown, true, QStringLiteral("offline"), 0, true},
        {"retry ahead", TransferState::preparing, true, QStringLiteral("offline"), 5, false},
        {"paused", TransferState::pausedForEdit, true, {}, {}, false},
        {"restored", TransferState::restoredReview, true, {}, {}, false},
        {"sending", TransferState::sending, true, {}, {}, false},
    };
    // Runs parallel to cases: ids[i] is the job made from cases[i], which the index-based checks
    // below rely on.
    std::vector<QString> ids;
    for (const Case& c : cases) {
        const CaptureItem item = capture(lib.work.id);
        const QString id = manualJob(item.id, c.state);
        if (c.hasRecord) {
            // A retry time is stored as text, so the offset is turned into a date string. No
            // offset leaves the column unset.
            const std::optional<QString> retry =
                c.retryIn ? std::optional<QString>(formatDate(kNow.addSecs(*c.retryIn))) : std::nullopt;
            StoreFixture::record(id, false, c.code, retry);
        }
        ids.push_back(id);
    }
    // All records share one createdAt: table order stays, the record-less job first.
    const auto statuses = delivery.deliveryStatuses();
    ASSERT_EQ(statuses.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(statuses[i].id(), ids[i]);
        // The single-job read has to return the same status as the listing.
        EXPECT_EQ(statuses[i], delivery.deliveryStatus(ids[i]));
    }
    EXPECT_FALSE(statuses[0].record);

    const QStringList due = delivery.deliveryCandidates(kNow);
    // Works out to the jobs at indexes 0, 1, 3 and 4, in table order because their records tie on
    // createdAt.
    QStringList expected;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (cases[i].due) expected << ids[i];
    EXPECT_EQ(due, expected);
    // Due jobs can be found by a read from the store or by filtering statuses already in memory.
    // Both have to give the same list, so a change to one rule needs the same change in the other.
    EXPECT_EQ(DeliveryStore::dueJobs(statuses, kNow), expected);

    // A later record sorts after an earlier one whatever the table order.
    exec(store, "UPDATE delivery_records SET createdAt='2025-01-01 00:00:00.000' WHERE jobID=?", ids.back());
    // The last job moves from index 8 to index 1. It passes the other records but stays behind the
    // job that has no record.
    EXPECT_EQ(delivery.deliveryStatuses()[1].id(), ids.back());
    // The worker's own read of the due jobs keeps that order as well.
    exec(store, "UPDATE delivery_records SET createdAt='2024-01-01 00:00:00.000' WHERE jobID=?", ids[3]);
    EXPECT_EQ(delivery.deliveryCandidates(kNow), DeliveryStore::dueJobs(delivery.deliveryStatuses(), kNow));
    // ids[3] now has the oldest record and follows the record-less job. The job dated 2025 is
    // missing here because it is in the sending state and so not due.
    EXPECT_EQ(delivery.deliveryCandidates(kNow).mid(0, 2), (QStringList{ids[0], ids[3]}));
}

// A delivery of a work the user reviewed goes out only while the work is
// exactly what was reviewed, its items in the reviewed order.
TEST_F(DeliveryStoreTest, ManualDeliveryOfAReviewedWork) {
    // A separate work keeps the snapshot down to the two captures made below.
    const QString workID = store.createWork(lib.project.id, QStringLiteral("검토")).id;
    const CaptureItem a = capture(workID, QStringLiteral("a"));
    const CaptureItem b = capture(workID, QStringLiteral("b"));
    const WorkSharingSnapshot reviewed = sharingSnapshot(store, workID);
    const auto send = [&](const QStringList& items, const WorkSharingSnapshot& snapshot) {
        return delivery.enqueueDelivery(items, destination(), QStringLiteral("t"), std::nullopt, snapshot);
    };
    // Counting jobs before and after the refusals shows that a refused send leaves no job behind.
    const auto jobs = [&] { return scalar(store, "SELECT COUNT(*) FROM transfer_jobs"); };
    const auto before = jobs();

    // Three ways to differ from the reviewed work, each reported as staleRevision: items in
    // another order, an item left out, and a note edited after the snapshot was taken.
    expectStoreError([&] { send({b.id, a.id}, reviewed); }, code(StoreError::Code::staleRevision));
    expectStoreError([&] { send({a.id}, reviewed); }, code(StoreError::Code::staleRevision));
    store.updateNote(a.id, QStringLiteral("a 고침"));
    expectStoreError([&] { send({a.id, b.id}, reviewed); }, code(StoreError::Code::staleRevision));
    EXPECT_EQ(jobs(), before);
    // A successful enqueue finalises its items, so an item still open here shows that the refusal
    // came without that side effect.
    EXPECT_FALSE(store.item(b.id).isFinalized);

    // The same items in the same order are accepted once the snapshot is taken again after the
    // edit.
    const TransferJob job = send({a.id, b.id}, sharingSnapshot(store, workID));
    EXPECT_EQ(record(job.id).plan().entries.at(0).note, QStringLiteral("a 고침"));
}

// A replacement preview renders at most as many items as one delivery carries.
TEST_F(DeliveryStoreTest, ReplacementPreviewOfMoreItemsThanADeliveryCarries) {
    QTemporaryDir assets;
    const CaptureStorage storage(assets.path(), store);
    DeliveryPlan plan;
    plan.destination = destination();
    plan.title = QStringLiteral("많은 항목");
    // One entry more than the limit, each backed by a stored item, so that the plan size is what
    // separates the two previews below.
    for (int i = 0; i < 501; ++i) {
        const CaptureItem item =
            store.addItem(lib.work.id, SourceKind::note, QStringLiteral("n%1").arg(i), std::nullopt);
        plan.entries.push_back({item.id, item.revision, std::nullopt, item.note});
    }
    const QString jobID = manualJob(plan.entries[0].itemID, TransferState::outcomeUnknown);
    StoreFixture::record(jobID, true);
    // Writes a shortened copy of the plan straight into the record. Enqueueing refuses 501 items,
    // so SQL is the way to get an oversized plan in place.
    const auto setPlan = [&](std::size_t entries) {
        DeliveryPlan cut = plan;
        cut.entries.resize(entries);
        exec(store, "UPDATE delivery_records SET planJSON=? WHERE jobID=?", cut.toJson(), jobID);
    };
    // The limit is inclusive: 500 entries render and 501 raise tooLarge.
    setPlan(500);
    EXPECT_EQ(prepareDeliveryReplacement(storage, delivery, jobID).entries.size(), 500u);
    setPlan(501);
    try {
        prepareDeliveryReplacement(storage, delivery, jobID);
        ADD_FAILURE() << "expected tooLarge";
    } catch (const DocumentError& e) {
        EXPECT_EQ(e.code(), DocumentError::Code::tooLarge);
    }
}

// Walks through the refusals of a manual enqueue, then what an accepted one writes, then the cases
// that depend on an item's other jobs, its restored flag or a capture in progress.
TEST_F(DeliveryStoreTest, ManualDeliveryChecks) {
    const CaptureItem a = capture(lib.work.id, QStringLiteral("a"));
    const CaptureItem b = capture(lib.work.id, QStringLiteral("b"));
    QStringList tooMany;
    for (int i = 0; i < 501; ++i) tooMany << QStringLiteral("x%1").arg(i);
    // An empty list, 501 identifiers and a repeated identifier share the emptySelection code, so a
    // caller cannot tell them apart by code. The 501 identifiers match no item, yet the size is
    // what gets reported.
    for (const QStringList& bad : {QStringList{}, tooMany, QStringList{a.id, a.id}})
        expectError([&] { delivery.enqueueDelivery(bad, destination(), QStringLiteral("t"), std::nullopt, std::nullopt); },
                    [](const std::exception& e) { return isDelivery(e, DeliveryError::Code::emptySelection); },
                    "emptySelection");

    // Same destination except for the organisation, which no longer matches the O-1 of the
    // connection. That is reported as an authentication error and not as an invalid destination.
    Destination otherOrg = destination();
    otherOrg.organizationID = QStringLiteral("O-2");
    expectError([&] { delivery.enqueueDelivery({a.id}, otherOrg, QString(), std::nullopt, std::nullopt); },
                [](const std::exception& e) {
                    const auto* l = dynamic_cast<const LinearError*>(&e);
                    return l && l->code() == LinearError::Code::authentication;
                },
                "authentication");
    // The issue target has to be in UUID form. A readable key like ISS-1 is refused, while the
    // UUID passed further down is accepted.
    expectStoreError(
        [&] { delivery.enqueueDelivery({a.id}, destination(), QString(), QStringLiteral("ISS-1"), std::nullopt); },
        code(StoreError::Code::invalidDestination));

    // The given order b, a is kept: b becomes the job's itemID and the first entry. A title of
    // white space alone is stored as an empty string.
    const TransferJob job =
        delivery.enqueueDelivery({b.id, a.id}, destination(), QStringLiteral("  \n "), std::nullopt, std::nullopt);
    EXPECT_EQ(job.state, TransferState::preparing);
    // Building the intent from the job's own identifier makes it different for each manual job.
    EXPECT_EQ(job.intent, QStringLiteral("manual:") + job.id);
    EXPECT_EQ(job.itemID, b.id);
    const DeliveryRecord r = record(job.id);
    // The job's snapshot and the record's plan start out as the same text.
    EXPECT_EQ(job.snapshotJSON, r.planJSON);
    const DeliveryPlan plan = r.plan();
    EXPECT_EQ(plan.title, QString());
    ASSERT_EQ(plan.entries.size(), 2u);
    EXPECT_EQ(plan.entries[0].note, QStringLiteral("b"));
    EXPECT_TRUE(store.item(a.id).isFinalized);
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM delivery_members WHERE jobID=?", job.id), 2);

    // An item carried (as a member) by an unsettled job cannot be sent again.
    setState(job.id, TransferState::outcomeUnknown);
    expectError([&] { delivery.enqueueDelivery({a.id}, destination(), QString(), std::nullopt, std::nullopt); },
                [](const std::exception& e) { return isDelivery(e, DeliveryError::Code::resultUnconfirmed); },
                "resultUnconfirmed");

    // A restored item makes the job wait for the user.
    const CaptureItem c = capture(lib.work.id, QStringLiteral("c"));
    exec(store, "UPDATE items SET restoredFromBackup=1 WHERE id=?", c.id);
    // Naming an issue turns the plan into a comment on it, and the restored item puts the job in
    // restoredReview from the start.
    const TransferJob restored = delivery.enqueueDelivery({c.id}, destination(), QStringLiteral("t"),
                                                          QStringLiteral("11111111-1111-4111-8111-111111111111"),
                                                          std::nullopt);
    EXPECT_EQ(restored.state, TransferState::restoredReview);
    EXPECT_TRUE(restored.restored);
    EXPECT_EQ(record(restored.id).plan().kind, DeliveryKind::createComment);
    // Asked a full day ahead to show that waiting does not release the job. It takes a user
    // action.
    EXPECT_FALSE(delivery.deliveryCandidates(kNow.addDays(1)).contains(restored.id));

    // A capture still being saved.
    const CaptureItem d = capture(lib.work.id, QStringLiteral("d"));
    // A ticket in the capturing state marks the item as unfinished, and enqueueing answers with
    // pendingCapture.
    ticket(newIdentifier(), d.id, lib.work.id, QStringLiteral("capturing"));
    expectStoreError([&] { delivery.enqueueDelivery({d.id}, destination(), QString(), std::nullopt, std::nullopt); },
                     code(StoreError::Code::pendingCapture));
}

namespace {

// Walks a job to completion the way the worker does.
void complete(DeliveryStore& delivery, const QString& jobID, const QString& remoteID, const QString& body) {
    // The order matters. The claim needs a record and moves the job to sending, and the mutation
    // step comes before completion. For a job that was enqueued with its record, the first call
    // finds a matching one and keeps it.
    delivery.prepareDeliveryRecord(jobID);
    delivery.beginDeliveryUpload(jobID);
    delivery.beginDeliveryMutation(jobID);
    delivery.completeDelivery(jobID, remoteID, QStringLiteral("https://linear.test/i/") + remoteID, body);
}

}  // namespace

TEST_F(DeliveryStoreTest, UpdatesOfACompletedJob) {
    const QString owner = automatic();
    // Before completion there is no remote issue to update, so the job does not count as an owner
    // yet.
    expectError([&] { delivery.enqueueDeliveryUpdate(owner); },
                [](const std::exception& e) { return isDelivery(e, DeliveryError::Code::notOwned); }, "notOwned");
    complete(delivery, owner, QStringLiteral("R-1"), QStringLiteral("body"));
    EXPECT_EQ(job(owner)->remoteIssueID, QStringLiteral("R-1"));

    // The update is a job of its own that points at the remote issue R-1 and remembers which job
    // created it.
    const TransferJob update = delivery.enqueueDeliveryUpdate(owner);
    const DeliveryPlan plan = record(update.id).plan();
    EXPECT_EQ(plan.kind, DeliveryKind::updateIssue);
    EXPECT_EQ(plan.targetObjectID, QStringLiteral("R-1"));
    EXPECT_EQ(plan.ownerJobID, owner);
    // While this update is unsettled a second one for the same owner is refused, and the update
    // job itself cannot act as an owner.
    expectStoreError([&] { delivery.enqueueDeliveryUpdate(owner); }, code(StoreError::Code::invalidTransition));
    expectError([&] { delivery.enqueueDeliveryUpdate(update.id); },
                [](const std::exception& e) { return isDelivery(e, DeliveryError::Code::notOwned); }, "notOwned");

    // Completing the update refreshes the owner's digest and URL only.
    complete(delivery, update.id, QStringLiteral("R-1"), QStringLiteral("new body"));
    // The completion was reported for the update job, yet the owner's record takes the hash of
    // "new body". The owner is therefore where the last known remote body is kept.
    const DeliveryRecord ownerRecord = record(owner);
    EXPECT_EQ(ownerRecord.remoteBodyHash, DeliveryBody::hash("new body"));
    EXPECT_EQ(ownerRecord.remoteObjectID, QStringLiteral("R-1"));
    EXPECT_EQ(stateOf(owner), TransferState::completed);
    // With the update settled, the owner accepts another.
    EXPECT_NO_THROW(delivery.enqueueDeliveryUpdate(owner));
}

TEST_F(DeliveryStoreTest, ClaimsAndCheckpointsRefuseLateSteps) {
    const QString jobID = automatic();
    delivery.prepareDeliveryRecord(jobID);
    // Claiming raises attemptCount from 0 to 1 and moves the job to sending. A second claim is
    // refused from that state, so one job cannot be claimed twice at once.
    const DeliveryRecord claimed = delivery.beginDeliveryUpload(jobID);
    EXPECT_EQ(claimed.attemptCount, 1);
    EXPECT_EQ(stateOf(jobID), TransferState::sending);
    expectStoreError([&] { delivery.beginDeliveryUpload(jobID); }, code(StoreError::Code::invalidTransition));

    const QString itemID = claimed.plan().entries[0].itemID;
    // Both uploads name the same item and revision, so the second replaces the first and the list
    // stays at one entry, with u2.
    delivery.recordDeliveryUpload(jobID, {itemID, 1, QStringLiteral("a"), QStringLiteral("u1")});
    delivery.recordDeliveryUpload(jobID, {itemID, 1, QStringLiteral("b"), QStringLiteral("u2")});
    ASSERT_EQ(record(jobID).uploads().size(), 1u);
    EXPECT_EQ(record(jobID).uploads()[0].assetURL, QStringLiteral("u2"));

    // An edit between checkpoints: the plan no longer matches.
    exec(store, "UPDATE items SET note='edited', revision=revision+1 WHERE id=?", itemID);
    expectStoreError([&] { delivery.validateDeliveryEffect(jobID); }, code(StoreError::Code::staleRevision));
    expectStoreError([&] { delivery.beginDeliveryMutation(jobID); }, code(StoreError::Code::staleRevision));
    // The fourth argument marks a content failure, which pauses an unstarted job for editing. A
    // completion that arrives after that is refused.
    delivery.failDelivery(jobID, QStringLiteral("contentChanged"), std::nullopt, true, false);
    EXPECT_EQ(stateOf(jobID), TransferState::pausedForEdit);
    expectStoreError([&] { delivery.completeDelivery(jobID, "R", "U", "B"); },
                     code(StoreError::Code::invalidTransition));

    // A disabled connection stops the claim.
    const QString other = automatic();
    delivery.prepareDeliveryRecord(other);
    exec(store, "UPDATE linear_connections SET enabled=0");
    // The connection is checked at claim time and not just when the job is made. The refused claim
    // leaves the job in preparing, so it is not stuck in sending.
    EXPECT_THROW(delivery.beginDeliveryUpload(other), LinearError);
    EXPECT_EQ(stateOf(other), TransferState::preparing);
}

// One table of failDelivery, cancelDelivery and retryDelivery outcomes.
TEST_F(DeliveryStoreTest, TransitionTable) {
    // Three variants of failDelivery: failContent sets its fourth argument, failUnclaimed its
    // fifth, and plain fail neither.
    enum class Op { fail, failContent, failUnclaimed, cancel, retry };
    struct Case {
        const char* name;
        TransferState from;
        bool started;
        bool restored;
        Op op;
        std::optional<TransferState> to;  // none: refused (retry) or unchanged
        std::optional<QString> code;
    };
    const QString fail = QStringLiteral("offline");
    const QString after = QStringLiteral("cancelledAfterStart");
    // The rows fix a precedence for failures: a restored job goes to restoredReview even if
    // started, a started or unknown one to outcomeUnknown even for a content failure, and only
    // then does the content flag pause it. An unclaimed failure leaves sending and paused jobs
    // alone. Cancel and retry lead to outcomeUnknown when the job was started or restored, since
    // the request may already have taken effect.
    const Case cases[] = {
        {"fail started", TransferState::sending, true, false, Op::failContent, TransferState::outcomeUnknown, fail},
        {"fail started restored", TransferState::sending, true, true, Op::fail, TransferState::restoredReview, fail},
        {"fail restored", TransferState::outcomeUnknown, false, true, Op::fail, TransferState::restoredReview, fail},
        {"fail unknown stays", TransferState::outcomeUnknown, false, false, Op::failContent,
         TransferState::outcomeUnknown, fail},
        {"fail content", TransferState::sending, false, false, Op::failContent, TransferState::pausedForEdit, fail},
        {"fail sending", TransferState::sending, false, false, Op::fail, TransferState::preparing, fail},
        {"fail paused keeps", TransferState::pausedForEdit, false, false, Op::fail, TransferState::pausedForEdit, fail},
        {"fail needsReview keeps", TransferState::needsReview, false, false, Op::fail, TransferState::needsReview,
         fail},
        {"fail completed ignored", TransferState::completed, false, false, Op::fail, TransferState::completed, {}},
        {"unclaimed on sending", TransferState::sending, false, false, Op::failUnclaimed, TransferState::sending, {}},
        {"unclaimed on paused", TransferState::pausedForEdit, false, false, Op::failUnclaimed,
         TransferState::pausedForEdit, {}},
        {"unclaimed on ready", TransferState::ready, false, false, Op::failUnclaimed, TransferState::preparing, fail},
        {"cancel unstarted sending", TransferState::sending, false, false, Op::cancel, TransferState::cancelled, {}},
        {"cancel started", TransferState::sending, true, false, Op::cancel, TransferState::outcomeUnknown, after},
        {"cancel restored", TransferState::restoredReview, false, true, Op::cancel, TransferState::outcomeUnknown,
         after},
        {"retry paused", TransferState::pausedForEdit, false, false, Op::retry, TransferState::preparing, {}},
        {"retry restored", TransferState::restoredReview, false, true, Op::retry, TransferState::outcomeUnknown, {}},
        {"retry started", TransferState::preparing, true, false, Op::retry, TransferState::outcomeUnknown, {}},
        {"retry unstarted sending refused", TransferState::sending, false, false, Op::retry, std::nullopt,
         QStringLiteral("stateChanged")},
        {"retry cancelled refused", TransferState::cancelled, false, false, Op::retry, std::nullopt,
         QStringLiteral("stateChanged")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString jobID = automatic();
        delivery.prepareDeliveryRecord(jobID);
        // The planted stateChanged code is a marker. It lets the checks tell a code that was left
        // alone from one that was cleared or replaced.
        exec(store, "UPDATE delivery_records SET errorCode='stateChanged', mutationStarted=? WHERE jobID=?", c.started,
             jobID);
        // Sets the starting state directly, without walking the job there through the store.
        exec(store, "UPDATE transfer_jobs SET state=?, restored=? WHERE id=?", rawValue(c.from), c.restored, jobID);
        switch (c.op) {
        case Op::fail: delivery.failDelivery(jobID, fail, std::nullopt, false, false); break;
        case Op::failContent: delivery.failDelivery(jobID, fail, std::nullopt, true, false); break;
        case Op::failUnclaimed: delivery.failDelivery(jobID, fail, std::nullopt, false, true); break;
        case Op::cancel: delivery.cancelDelivery(jobID); break;
        case Op::retry:
            // A refused retry must change neither the state nor the error code. The continue skips
            // the shared checks, which expect the operation to have run.
            if (!c.to) {
                expectStoreError([&] { delivery.retryDelivery(jobID); }, code(StoreError::Code::invalidTransition));
                EXPECT_EQ(stateOf(jobID), c.from);
                EXPECT_EQ(recordError(jobID), c.code);
                continue;
            }
            delivery.retryDelivery(jobID);
            break;
        }
        EXPECT_EQ(stateOf(jobID), c.to.value_or(c.from));
        // A code in the row is expected as it stands. Without one, retry must have cleared the
        // marker, so "retry paused" expects none, while other operations must have kept it, so
        // "cancel unstarted sending" still expects stateChanged.
        const std::optional<QString> expectedCode =
            c.code ? c.code : (c.op == Op::retry ? std::nullopt : std::optional<QString>(QStringLiteral("stateChanged")));
        EXPECT_EQ(recordError(jobID), expectedCode);
    }
}

TEST_F(DeliveryStoreTest, RetryRereadsItemsAndHonoursRateLimits) {
    const CaptureItem a = capture(lib.work.id, QStringLiteral("a"));
    const CaptureItem b = capture(lib.work.id, QStringLiteral("b"));
    const TransferJob job = delivery.enqueueDelivery({a.id, b.id}, destination(), QStringLiteral("t"), std::nullopt,
                                                     std::nullopt);
    // No prepare call is needed, because a manual enqueue writes the record along with the job.
    delivery.beginDeliveryUpload(job.id);
    delivery.recordDeliveryUpload(job.id, {a.id, a.revision, QStringLiteral("h"), QStringLiteral("ua")});
    delivery.recordDeliveryUpload(job.id, {b.id, b.revision, QStringLiteral("h"), QStringLiteral("ub")});
    // The failure carries a retry time, so the wait runs until kNow plus 60 seconds.
    delivery.failDelivery(job.id, QStringLiteral("rateLimited"), kNow.addSecs(60), false, false);
    // Editing and re-finalising a carried item pauses the waiting job, as its plan is now out of
    // date.
    store.updateNote(a.id, QStringLiteral("a2"));
    store.finalize(a.id);
    EXPECT_EQ(stateOf(job.id), TransferState::pausedForEdit);

    // Retried at kNow, inside the wait. The plan is read again from the items, but the code and
    // the retry time survive, so a user's retry cannot cut the wait short.
    delivery.retryDelivery(job.id);
    DeliveryRecord r = record(job.id);
    EXPECT_EQ(r.errorCode, QStringLiteral("rateLimited"));  // the server's wait still runs
    EXPECT_EQ(r.nextAttemptAt, kNow.addSecs(60));
    EXPECT_EQ(r.plan().entries[0].note, QStringLiteral("a2"));
    // Item a has a new revision, so its upload is dropped and will be made again. Item b is
    // unchanged and keeps the upload it already has.
    ASSERT_EQ(r.uploads().size(), 1u);
    EXPECT_EQ(r.uploads()[0].itemID, b.id);

    // One second past the wait, the same call clears both the code and the retry time.
    clock = kNow.addSecs(61);
    delivery.retryDelivery(job.id);
    r = record(job.id);
    EXPECT_FALSE(r.errorCode);
    EXPECT_FALSE(r.nextAttemptAt);

    // A stopped update must go through change review.
    const QString owner = automatic();
    complete(delivery, owner, QStringLiteral("R"), QStringLiteral("x"));
    const TransferJob update = delivery.enqueueDeliveryUpdate(owner);
    // The update was never claimed, hence the last argument. The remoteChanged code then blocks a
    // plain retry, and the refusal leaves the code in place.
    delivery.failDelivery(update.id, QStringLiteral("remoteChanged"), std::nullopt, false, true);
    expectError([&] { delivery.retryDelivery(update.id); },
                [](const std::exception& e) { return isDelivery(e, DeliveryError::Code::remoteChanged); },
                "remoteChanged");
    EXPECT_EQ(recordError(update.id), QStringLiteral("remoteChanged"));
}

TEST_F(DeliveryStoreTest, ResumeAfterAuthenticationSkipsDamagedPlans) {
    const QString damaged = automatic();
    const QString blocked = automatic();
    const QString paused = automatic();
    const QString restored = automatic();
    // All four jobs start with the same authentication code and differ afterwards only in what is
    // changed below.
    for (const QString& id : {damaged, blocked, paused, restored}) {
        delivery.prepareDeliveryRecord(id);
        delivery.failDelivery(id, QStringLiteral("authentication"), std::nullopt, false, true);
    }
    // This is not valid JSON, so the plan cannot be parsed. Resuming has to pass over this job and
    // still reach the ones after it.
    exec(store, "UPDATE delivery_records SET planJSON='{' WHERE jobID=?", damaged);
    setState(paused, TransferState::pausedForEdit);
    exec(store, "UPDATE transfer_jobs SET restored=1 WHERE id=?", restored);

    // The plans belong to connection C-1, so signing in on another connection must not release
    // them.
    delivery.resumeAuthenticatedDeliveries(QStringLiteral("C-2"));
    EXPECT_EQ(recordError(blocked), QStringLiteral("authentication"));
    delivery.resumeAuthenticatedDeliveries(QStringLiteral("C-1"));
    // Only the plain blocked job is released. The damaged, paused and restored ones keep their
    // code, since a new sign-in does not settle what holds them.
    EXPECT_FALSE(recordError(blocked));
    EXPECT_EQ(recordError(damaged), QStringLiteral("authentication"));
    EXPECT_EQ(recordError(paused), QStringLiteral("authentication"));
    EXPECT_EQ(recordError(restored), QStringLiteral("authentication"));
    // Clearing the code is enough to make the job due again at once, with no separate retry.
    EXPECT_TRUE(delivery.deliveryCandidates(kNow).contains(blocked));
}
