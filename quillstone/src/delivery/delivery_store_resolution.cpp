/*
 * Settles jobs that cannot move on by themselves: those whose result is unknown and updates halted
 * for a change review. Each write re-reads job and record through resolvableDelivery or
 * reviewableDeliveryUpdate inside its own transaction. Where a result or preview is passed in, its
 * plan must also equal the stored one before anything is written. The old job then ends completed
 * or cancelled, and a job that takes its place is inserted in the same transaction, with its
 * identifier in the old record's error code.
 */
#include "delivery/delivery_body.h"
#include "delivery/delivery_checks.h"
#include "delivery/delivery_error.h"
#include "delivery/delivery_store.h"
#include "sharing/sharing_source.h"
#include "store/record_mapping.h"
#include "util/document_error.h"

namespace quillstone {

namespace {

// For a job whose state does not allow the step. Being noreturn, it lets the code after a check
// dereference the optional.
[[noreturn]] void refuse() { throw StoreError(StoreError::Code::invalidTransition); }
// For a job that is still open while the caller's view of its plan, sources or issue has gone out
// of date.
[[noreturn]] void stale() { throw StoreError(StoreError::Code::staleRevision); }

QStringList itemIDsOf(const DeliveryPlan& plan) {
    QStringList ids;
    for (const DeliveryEntry& entry : plan.entries) ids.push_back(entry.itemID);
    return ids;
}

QStringList itemIDsOf(const std::vector<SharingSource>& sources) {
    QStringList ids;
    for (const SharingSource& source : sources) ids.push_back(source.item.id);
    return ids;
}

// A new job carrying `plan`, in preparing, with its record and members.
TransferJob insertNewJob(const QString& id, const QString& intent, const DeliveryPlan& plan, const QDateTime& now,
                         db::Transaction& db) {
    TransferJob job;
    job.id = id;
    // Item and revision are taken from the first entry, so the plan must not be empty; both
    // callers test for that first.
    job.itemID = plan.entries.front().itemID;
    job.sourceRevision = plan.entries.front().revision;
    job.intent = intent;
    job.snapshotJSON = DeliveryBody::encode(plan);
    job.state = TransferState::preparing;
    insertRecord(job, db);
    DeliveryStore::saveNewRecord(job, plan, now, db);
    return job;
}

// Cancels `job` with `code` on its record, retry time cleared.
void settle(TransferJob job, DeliveryRecord record, const QString& code, db::Transaction& db) {
    job.state = TransferState::cancelled;
    record.errorCode = code;
    record.nextAttemptAt.reset();
    updateRecord(job, db);
    DeliveryStore::writeRecord(record, db);
}

}  // namespace

// ---- Resolution

DeliveryRecord DeliveryStore::resolvableDelivery(const QString& jobID, db::Transaction& db) {
    // A job without a record is refused like one in the wrong state, since there would be no plan
    // to compare or resend.
    const auto job = fetchJob(jobID, db);
    if (!job || (job->state != TransferState::outcomeUnknown && job->state != TransferState::restoredReview))
        refuse();
    auto record = fetchRecord(jobID, db);
    if (!record) refuse();
    return *record;
}

DeliveryRecord DeliveryStore::resolvableDelivery(const QString& jobID) {
    return store_.database().read([&](db::Transaction& db) { return resolvableDelivery(jobID, db); });
}

void DeliveryStore::linkDeliveryResult(const DeliveryExistingResult& result) {
    store_.database().write([&](db::Transaction& db) {
        DeliveryRecord record = resolvableDelivery(result.jobID, db);
        auto job = fetchJob(result.jobID, db);
        // The whole plan text is compared, so any change to the stored plan since the result was
        // looked up refuses the link.
        if (record.planJSON != result.planJSON || !job) stale();
        const DeliveryPlan plan = record.plan();
        validateConnection(plan.destination, db);
        record.remoteObjectID = result.remoteID;
        record.remoteURL = result.remoteURL;
        const QString digest = DeliveryBody::hash(result.body.toUtf8());
        // Only a verified result leaves a body hash. reviewableDeliveryUpdate demands one from the
        // owner, so an object linked without verification cannot back a later change review.
        if (result.verifiedOwnResult) {
            record.remoteBodyHash = digest;
            record.errorCode.reset();
        } else {
            record.remoteBodyHash.reset();
            record.errorCode = QStringLiteral("linkedExisting");
        }
        record.nextAttemptAt.reset();
        job->state = TransferState::completed;
        job->restored = false;
        // For a comment, remoteID names the comment and not its issue, so it must not land in
        // remoteIssueID.
        if (!isComment(plan.kind)) job->remoteIssueID = result.remoteID;
        writeRecord(record, db);
        updateRecord(*job, db);
        // A verified update has changed the object its owner created, so the owner's hash and
        // address must follow. An owner without a record is passed over and the link still stands.
        if (result.verifiedOwnResult && plan.ownerJobID) {
            if (auto owner = fetchRecord(*plan.ownerJobID, db)) {
                owner->remoteBodyHash = digest;
                owner->remoteURL = result.remoteURL;
                writeRecord(*owner, db);
            }
        }
    });
}

TransferJob DeliveryStore::enqueueDeliveryReplacement(const DeliveryReplacementPreview& preview) {
    return store_.database().write([&](db::Transaction& db) {
        const DeliveryRecord record = resolvableDelivery(preview.jobID, db);
        const auto old = fetchJob(preview.jobID, db);
        if (record.planJSON != preview.planJSON || !old) stale();
        const DeliveryPlan plan = record.plan();
        validateConnection(plan.destination, db);
        const QStringList itemIDs = itemIDsOf(plan);
        // List equality covers order too: entries a, b against sources b, a count as stale.
        if (itemIDs != itemIDsOf(preview.sources)) stale();
        // The sources are read again inside this transaction, so an edit made after the preview
        // was built shows up here.
        if (currentSources(plan, db) != preview.sources) stale();
        // The old job is exempt because resolvableDelivery has just required it to be unsettled;
        // otherwise it would block its own replacement.
        requireNoUnsettledJobs(itemIDs, preview.jobID, db);

        DeliveryPlan fresh;
        // An unsettled update turns into a create as well. Owner and target stay unset, so the new
        // job lays no claim to an existing object.
        fresh.kind = isComment(plan.kind) ? DeliveryKind::createComment : DeliveryKind::createIssue;
        fresh.destination = plan.destination;
        fresh.title = plan.title;
        // Captured anew instead of copied from the old plan, so the new job carries the items'
        // current revisions.
        fresh.entries = captureEntries(itemIDs, db);
        fresh.parentIssueID = plan.parentIssueID;
        if (fresh.entries.empty()) throw DocumentError(DocumentError::Code::tooLarge);
        const TransferJob job =
            insertNewJob(identifiers_(), QStringLiteral("replacement:") + preview.jobID, fresh, clock_(), db);
        // Comes after the insert because the code needs the new identifier. When B replaces A, A's
        // record reads "replacedBy:B" and B's intent "replacement:A".
        settle(*old, record, QStringLiteral("replacedBy:") + job.id, db);
        return job;
    });
}

// ---- Change review

DeliveryRecord DeliveryStore::reviewableDeliveryUpdate(const QString& jobID, db::Transaction& db) {
    const auto job = fetchJob(jobID, db);
    if (!job || job->restored) refuse();
    // Only states in which the update is not under way pass; a claimed, settled or cancelled job
    // is refused.
    switch (job->state) {
    case TransferState::preparing:
    case TransferState::ready:
    case TransferState::pausedForEdit:
    case TransferState::needsReview: break;
    default: refuse();
    }
    const auto record = fetchRecord(jobID, db);
    if (!record || !record->requiresChangeReview()) refuse();
    const DeliveryPlan plan = record->plan();
    if (!plan.ownerJobID) throw DeliveryError(DeliveryError::Code::notOwned);
    // The owner must still point at the plan's target, know the hash of its body and be a create
    // itself; an update cannot own another update.
    const auto owner = fetchRecord(*plan.ownerJobID, db);
    if (!owner || owner->remoteObjectID != plan.targetObjectID || !owner->remoteBodyHash ||
        isUpdate(owner->plan().kind))
        throw DeliveryError(DeliveryError::Code::notOwned);
    return *record;
}

DeliveryRecord DeliveryStore::reviewableDeliveryUpdate(const QString& jobID) {
    return store_.database().read([&](db::Transaction& db) { return reviewableDeliveryUpdate(jobID, db); });
}

void DeliveryStore::keepRemoteContent(const QString& jobID) {
    store_.database().write([&](db::Transaction& db) {
        const DeliveryRecord record = reviewableDeliveryUpdate(jobID, db);
        const auto job = fetchJob(jobID, db);
        if (!job) throw StoreError::notFound(jobID);
        // Nothing is sent and the owner's record stays as it is; only the update is dropped.
        settle(*job, record, QStringLiteral("keptRemote"), db);
    });
}

TransferJob DeliveryStore::enqueueCommentAfterChangeReview(const DeliveryChangePreview& preview) {
    return store_.database().write([&](db::Transaction& db) {
        const DeliveryRecord record = reviewableDeliveryUpdate(preview.jobID, db);
        const auto old = fetchJob(preview.jobID, db);
        if (record.planJSON != preview.planJSON || !old) stale();
        const DeliveryPlan plan = record.plan();
        validateConnection(plan.destination, db);
        // For an issue update the target is itself the issue, while a comment update finds its
        // issue in the parent.
        const QString issue = (isComment(plan.kind) ? plan.parentIssueID : plan.targetObjectID).value_or(QString());
        if (!DeliveryChecks::sameIdentifier(issue, preview.remote.issueID)) stale();
        const QStringList itemIDs = itemIDsOf(plan);
        if (itemIDs != itemIDsOf(preview.sources)) stale();
        if (currentSources(plan, db) != preview.sources) stale();
        // No job needs an exemption here: the reviewable states leave out outcomeUnknown and
        // restoredReview, so the old job cannot block itself.
        requireNoUnsettledJobs(itemIDs, QString(), db);

        DeliveryPlan comment;
        comment.kind = DeliveryKind::createComment;
        comment.destination = plan.destination;
        // Title and parent come from the remote issue the user was shown, whose identifier was
        // matched against the plan above.
        comment.title = preview.remote.issueTitle;
        comment.entries = captureEntries(itemIDs, db);
        comment.parentIssueID = preview.remote.issueID;
        if (comment.entries.empty()) stale();
        const TransferJob job =
            insertNewJob(identifiers_(), QStringLiteral("changeReview:") + preview.jobID, comment, clock_(), db);
        settle(*old, record, QStringLiteral("commentInstead:") + job.id, db);
        return job;
    });
}

}  // namespace quillstone
