/*
 * Gathers what is needed to decide about a delivery that stopped: the current local items,
 * rendered, and the object as the tracker now holds it. Sources are read inside a database read
 * and rendered after it, and the previews keep the plan text they were built from.
 * DeliveryResolver looks up an existing object and tells whether it is provably the job's own.
 * DeliveryChangeReviewer shows both sides in prepare; enqueueComment then reads the record and the
 * remote again and refuses if either no longer matches the preview.
 */
#include "delivery/delivery_resolution.h"

#include "delivery/delivery_body.h"
#include "delivery/delivery_checks.h"
#include "delivery/delivery_error.h"
#include "delivery/delivery_store.h"
#include "delivery/linear_remote_provider.h"
#include "linear/linear_error.h"
#include "linear/linear_remote.h"
#include "storage/capture_storage.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/text.h"

namespace quillstone {

namespace {

constexpr std::size_t kMaxSources = 500;
// 512 * 1024 * 1024 bytes, counted over the PNGs and the UTF-8 notes together.
constexpr qint64 kMaxRenderedBytes = 536'870'912;

// Renders `sources` in order, within the item and byte limits.
std::vector<DocumentEntry> renderSources(const CaptureStorage& storage, const std::vector<SharingSource>& sources,
                                         std::stop_token stop) {
    // An empty list is refused with the same code as one that is too long; exactly 500 sources
    // still pass.
    if (sources.empty() || sources.size() > kMaxSources) throw DocumentError(DocumentError::Code::tooLarge);
    std::vector<DocumentEntry> entries;
    qint64 total = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Checked before each source, so a stop request takes effect between two renderings.
        checkStop(stop);
        std::optional<QByteArray> png = renderSharingSource(storage, sources[i]);
        const QString note = sources[i].note();
        // Sizes are known only after rendering, so the limit is tested once per source, before its
        // entry is kept. A source without an image adds only its note, where a Hangul syllable
        // such as 가 counts as 3 bytes.
        total += (png ? png->size() : 0) + note.toUtf8().size();
        if (total > kMaxRenderedBytes) throw DocumentError(DocumentError::Code::tooLarge);
        // Entries are numbered from 1, so sources[0] becomes entry 1. The PNG is moved only now,
        // after its size has been counted.
        entries.push_back({static_cast<int>(i + 1), note, std::move(png)});
    }
    return entries;
}

}  // namespace

QString DeliveryReplacementPreview::title() const {
    try {
        // Decoded anew on each call. A plan that does not decode gets the fallback title, so
        // asking for a title does not throw for bad JSON.
        return DeliveryPlan::fromJson(planJSON).title;
    } catch (const std::exception&) {
        return QStringLiteral("글리머패드");
    }
}

DeliveryReplacementPreview prepareDeliveryReplacement(const CaptureStorage& storage, DeliveryStore& store,
                                                      const QString& jobID, std::stop_token stop) {
    DeliveryReplacementPreview preview;
    preview.jobID = jobID;
    // The record and its sources are read in one transaction, so the sources belong to the plan
    // text stored beside them. Rendering waits until the transaction is over.
    store.notebook().database().read([&](db::Transaction& db) {
        const DeliveryRecord record = DeliveryStore::resolvableDelivery(jobID, db);
        preview.planJSON = record.planJSON;
        preview.sources = DeliveryStore::currentSources(record.plan(), db);
    });
    preview.entries = renderSources(storage, preview.sources, stop);
    return preview;
}

std::pair<std::vector<SharingSource>, std::vector<DocumentEntry>> renderDeliveryChange(
    const CaptureStorage& storage, DeliveryStore& store, const DeliveryRecord& record, std::stop_token stop) {
    std::vector<SharingSource> sources = store.notebook().database().read([&](db::Transaction& db) {
        const DeliveryRecord current = DeliveryStore::reviewableDeliveryUpdate(record.jobID, db);
        // The caller may have spent time on network requests since it loaded the record. Comparing
        // the plan text in the same transaction that reads the sources keeps a replaced plan from
        // being paired with them.
        if (current.planJSON != record.planJSON) throw StoreError(StoreError::Code::staleRevision);
        return DeliveryStore::currentSources(record.plan(), db);
    });
    std::vector<DocumentEntry> entries = renderSources(storage, sources, stop);
    return {std::move(sources), std::move(entries)};
}

// ---- Resolver

DeliveryResolver::DeliveryResolver(DeliveryStore& store, LinearRemoteProvider& provider, LinearHosts hosts)
    : store_(store), provider_(provider), hosts_(std::move(hosts)) {}

// Reads the object under the given reference, or under the expected identifier if there is none,
// and checks its destination and address before describing it. Nothing is written to the store.
DeliveryExistingResult DeliveryResolver::existingResult(const QString& jobID, const std::optional<QString>& reference,
                                                        std::stop_token stop) {
    const DeliveryRecord record = store_.resolvableDelivery(jobID);
    const DeliveryPlan plan = record.plan();
    const auto remote = DeliveryChecks::connectedRemote(store_, provider_, plan.destination, stop);
    // The same order as in DeliveryChecks::reconcile, so both look for the job's object under the
    // same identifier.
    const QString expected = plan.targetObjectID.value_or(record.remoteObjectID.value_or(jobID));
    const QString read = reference.value_or(expected);

    DeliveryExistingResult result;
    result.jobID = jobID;
    result.planJSON = record.planJSON;
    LinearIssue issue;
    const auto mismatch = [] { throw LinearError(LinearError::Code::destinationMismatch); };
    if (isComment(plan.kind)) {
        const LinearComment comment = remote->comment(read, stop);
        // A comment counts only under the plan's parent issue, even if it lies in the right team
        // and project.
        if (!DeliveryChecks::sameIdentifier(comment.issue.id, plan.parentIssueID.value_or(QString()))) mismatch();
        issue = comment.issue;
        result.remoteID = comment.id;
        result.remoteURL = comment.url;
        result.body = comment.body;
        result.title = QStringLiteral("댓글 · ") + isolatedName(issue.identifier) + QStringLiteral(" · ") + isolatedName(issue.title);
    } else {
        issue = remote->issue(read, stop);
        result.remoteID = issue.id;
        result.remoteURL = issue.url;
        result.body = issue.description.value_or(QString());
        result.title = isolatedName(issue.identifier) + QStringLiteral(" · ") + isolatedName(issue.title);
    }
    // The result keeps the identifier the tracker returned, not the reference used for reading,
    // and it must be a canonical UUID.
    if (!isCanonicalUuid(result.remoteID)) mismatch();
    try {
        DeliveryChecks::checkDestination(issue, plan.destination);
    } catch (const LinearError&) {
        mismatch();
    }
    if (!DeliveryChecks::safeWebURL(result.remoteURL, hosts_.web, false)) mismatch();
    const bool isExpected = DeliveryChecks::sameIdentifier(result.remoteID, expected);
    // An update may settle only on its own target. For a create job another object is allowed, but
    // it comes back with verifiedOwnResult false.
    if (isUpdate(plan.kind) && !isExpected) throw DeliveryError(DeliveryError::Code::notOwned);
    // Both the identifier and the markers must match: an object found under the expected ID
    // without this job's markers is not claimed.
    result.verifiedOwnResult =
        isExpected && DeliveryBody::carriesMarkers(result.body, plan.ownerJobID.value_or(jobID), jobID);
    checkStop(stop);
    return result;
}

// ---- Change review

DeliveryChangeReviewer::DeliveryChangeReviewer(DeliveryStore& store, const CaptureStorage& storage,
                                               LinearRemoteProvider& provider, LinearHosts hosts)
    : store_(store), storage_(storage), provider_(provider), hosts_(std::move(hosts)) {}

DeliveryRemoteContent DeliveryChangeReviewer::readRemote(const DeliveryRecord& record, std::stop_token stop) {
    const DeliveryPlan plan = record.plan();
    const auto remote = DeliveryChecks::connectedRemote(store_, provider_, plan.destination, stop);
    remote->verifyDestination(plan.destination, stop);
    const bool comment = isComment(plan.kind);
    if (!plan.targetObjectID || (comment && !plan.parentIssueID)) throw DeliveryError(DeliveryError::Code::notOwned);
    // For a comment the parent issue is read first, because the title and address in the content
    // come from the issue in both cases.
    const QString issueID = comment ? *plan.parentIssueID : *plan.targetObjectID;
    const LinearIssue issue = remote->issue(issueID, stop);
    if (!DeliveryChecks::sameIdentifier(issue.id, issueID) || issue.teamID != plan.destination.teamID ||
        !issue.projectID || *issue.projectID != plan.destination.projectID ||
        !DeliveryChecks::safeWebURL(issue.url, hosts_.web, true))
        throw LinearError(LinearError::Code::destinationMismatch);
    // The body starts as absent and stays so if the comment turns out to be gone, which keeps a
    // deleted comment distinct from one with an empty body.
    DeliveryRemoteContent content{issue.id, issue.title, issue.url, std::nullopt, comment};
    if (!comment) {
        content.body = issue.description.value_or(QString());
        return content;
    }
    try {
        const LinearComment found = remote->comment(*plan.targetObjectID, stop);
        if (!DeliveryChecks::sameIdentifier(found.id, *plan.targetObjectID) ||
            !DeliveryChecks::sameIdentifier(found.issue.id, issueID) ||
            found.issue.teamID != plan.destination.teamID || !found.issue.projectID ||
            *found.issue.projectID != plan.destination.projectID)
            throw DeliveryError(DeliveryError::Code::notOwned);
        content.body = found.body;
    } catch (const LinearError& e) {
        // Only a missing comment is tolerated; other tracker errors go on to the caller. The
        // notOwned thrown above is a DeliveryError, so this handler does not catch it. A missing
        // issue is not tolerated either, since it is read outside this block.
        if (e.code() != LinearError::Code::notFound) throw;
    }
    return content;
}

DeliveryChangePreview DeliveryChangeReviewer::prepare(const QString& jobID, std::stop_token stop) {
    const DeliveryRecord record = store_.reviewableDeliveryUpdate(jobID);
    DeliveryChangePreview preview;
    preview.jobID = jobID;
    preview.planJSON = record.planJSON;
    // The remote comes first, so a target that fails its checks stops the preview before local
    // items are rendered.
    preview.remote = readRemote(record, stop);
    checkStop(stop);
    auto [sources, entries] = renderDeliveryChange(storage_, store_, record, stop);
    preview.sources = std::move(sources);
    preview.entries = std::move(entries);
    return preview;
}

// Queues a comment only if the preview still holds. The record must still be reviewable with the
// same plan text, else staleRevision, and a fresh read of the remote must equal the previewed
// content, else remoteChanged.
TransferJob DeliveryChangeReviewer::enqueueComment(const DeliveryChangePreview& preview, std::stop_token stop) {
    const DeliveryRecord record = store_.reviewableDeliveryUpdate(preview.jobID);
    if (record.planJSON != preview.planJSON) throw StoreError(StoreError::Code::staleRevision);
    if (readRemote(record, stop) != preview.remote) throw DeliveryError(DeliveryError::Code::remoteChanged);
    // The last point at which a stop request prevents the job from being queued.
    checkStop(stop);
    return store_.enqueueCommentAfterChangeReview(preview);
}

}  // namespace quillstone
