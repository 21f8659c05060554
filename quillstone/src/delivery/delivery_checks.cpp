/*
 * Decides whether an object on the tracker is one that a transfer job may rewrite or claim as its
 * result. connectedRemote supplies a client whose account was compared with the stored connection,
 * and verifyTarget uses such a client to test a plan's parent or target. The finish functions test
 * the returned object and then complete the job in the store; reconcile reaches them by fetching
 * the object again. Failed tests throw, so the store is written only after the tests before it
 * have passed.
 */
#include "delivery/delivery_checks.h"

#include "delivery/delivery_body.h"
#include "delivery/delivery_error.h"
#include "delivery/delivery_store.h"
#include "delivery/linear_remote_provider.h"
#include "linear/linear_connections.h"
#include "linear/linear_error.h"
#include "linear/linear_url.h"
#include "linear/linear_remote.h"
#include "store/store_error.h"
#include "util/text.h"

namespace quillstone::DeliveryChecks {

namespace {

[[noreturn]] void notOwned() { throw DeliveryError(DeliveryError::Code::notOwned); }

// Both sides are brought to canonical composition first, so a marker still matches when the remote
// text comes back in another Unicode normal form.
bool carries(const QString& text, const QString& marker) {
    return canonicalComposition(text).contains(canonicalComposition(marker));
}

}  // namespace

std::shared_ptr<const LinearRemote> connectedRemote(DeliveryStore& store, LinearRemoteProvider& provider,
                                                    const Destination& destination, std::stop_token stop) {
    std::optional<LinearConnection> connection;
    // A disabled connection is skipped as if it did not exist, and both cases end in the same
    // authentication error below.
    for (const LinearConnection& c : LinearConnections(store.notebook()).linearConnections())
        if (c.id == destination.connectionID && c.enabled) {
            connection = c;
            break;
        }
    if (!connection) throw LinearError(LinearError::Code::authentication);
    std::shared_ptr<const LinearRemote> remote = provider.remote(connection->id, stop);
    if (!remote) throw LinearError(LinearError::Code::authentication);
    const LinearAccount account = remote->account(stop);
    // The account is asked of the remote, not taken from the stored row, so credentials that now
    // answer for another user or organisation are caught. The last comparison also catches a plan
    // whose organisation differs from that of the connection it names.
    if (account.organizationID != connection->organizationID || account.userID != connection->userID ||
        account.organizationID != destination.organizationID)
        throw LinearError(LinearError::Code::destinationMismatch);
    return remote;
}

// The host must equal the given one exactly, so a subdomain fails. An address with port 8443 fails
// when refusePort is true; when it is false the port is not looked at.
bool safeWebURL(const QString& text, const QString& host, bool refusePort) {
    const auto url = LinearUrl::parse(text);
    return url && url->scheme == QLatin1String("https") && url->hasAuthority && url->host == host &&
           !url->hasUserName() && !url->hasPassword() && !(refusePort && url->port);
}

bool sameIdentifier(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString issueTitle(const DeliveryPlan& plan) {
    return plan.title.isEmpty() ? QStringLiteral("글리머패드") : plan.title;
}

// An issue outside a project fails too, because the optional is tested before it is dereferenced.
void checkDestination(const LinearIssue& issue, const Destination& destination) {
    if (issue.teamID != destination.teamID || !issue.projectID || *issue.projectID != destination.projectID)
        throw LinearError(LinearError::Code::destinationMismatch);
}

// With no owner in the plan, job J is checked as owner J and attempt J; an update K of J's object
// is checked as owner J and attempt K.
void checkMarkers(const QString& text, const QString& jobID, const DeliveryPlan& plan) {
    if (!DeliveryBody::carriesMarkers(text, plan.ownerJobID.value_or(jobID), jobID))
        throw DeliveryError(DeliveryError::Code::resultUnconfirmed);
}

// Returns normally when the target passes. A createIssue plan matches neither branch and passes
// without a request.
void verifyTarget(DeliveryStore& store, const DeliveryPlan& plan, const LinearRemote& remote, std::stop_token stop) {
    if (isUpdate(plan.kind)) {
        if (!plan.ownerJobID || !plan.targetObjectID) notOwned();
        const auto owner = store.deliveryRecord(*plan.ownerJobID);
        // The owner's record must name this very object and hold a body hash; without the hash
        // there would be nothing to compare the remote body with below.
        if (!owner || owner->remoteObjectID != plan.targetObjectID || !owner->remoteBodyHash) notOwned();
        const QString& target = *plan.targetObjectID;
        QString body;
        if (plan.kind == DeliveryKind::updateComment) {
            const LinearComment comment = remote.comment(target, stop);
            // A plan without a parent is compared as an empty identifier, so it cannot match a
            // comment that names its issue.
            if (!sameIdentifier(comment.id, target) ||
                !sameIdentifier(comment.issue.id, plan.parentIssueID.value_or(QString())))
                notOwned();
            checkDestination(comment.issue, plan.destination);
            body = comment.body;
        } else {
            const LinearIssue issue = remote.issue(target, stop);
            if (!sameIdentifier(issue.id, target)) notOwned();
            checkDestination(issue, plan.destination);
            body = issue.description.value_or(QString());
            // The hash below covers only the body, so a title edited on the tracker has to be
            // caught here.
            if (issue.title != issueTitle(plan)) throw DeliveryError(DeliveryError::Code::remoteChanged);
        }
        // Tested before the hash, so a body that lost its owner marker is reported as notOwned and
        // not as remoteChanged.
        if (!carries(body, DeliveryBody::ownerMarker(*plan.ownerJobID))) notOwned();
        if (DeliveryBody::hash(body.toUtf8()) != *owner->remoteBodyHash)
            throw DeliveryError(DeliveryError::Code::remoteChanged);
    } else if (plan.kind == DeliveryKind::createComment) {
        if (!plan.parentIssueID) throw StoreError(StoreError::Code::invalidDestination);
        checkDestination(remote.issue(*plan.parentIssueID, stop), plan.destination);
    }
}

void finishIssue(DeliveryStore& store, const QString& jobID, const LinearIssue& issue, const DeliveryPlan& plan,
                 const QString& expectedID) {
    if (!sameIdentifier(issue.id, expectedID)) notOwned();
    checkDestination(issue, plan.destination);
    const QString body = issue.description.value_or(QString());
    checkMarkers(body, jobID, plan);
    // The body passed on is the one the tracker holds, not the text that was sent.
    store.completeDelivery(jobID, issue.id, issue.url, body);
}

void finishComment(DeliveryStore& store, const QString& jobID, const LinearComment& comment,
                   const DeliveryPlan& plan, const QString& expectedID) {
    if (!sameIdentifier(comment.id, expectedID) ||
        !sameIdentifier(comment.issue.id, plan.parentIssueID.value_or(QString())))
        notOwned();
    checkDestination(comment.issue, plan.destination);
    checkMarkers(comment.body, jobID, plan);
    store.completeDelivery(jobID, comment.id, comment.url, comment.body);
}

void reconcile(DeliveryStore& store, const QString& jobID, const DeliveryRecord& record, const DeliveryPlan& plan,
               const LinearRemote& remote, std::stop_token stop) {
    // The plan's target comes first, then the object recorded for the job, then the job's own ID.
    // A create job with no recorded object is therefore looked up under its job ID, and the same
    // value is the identifier the finish functions expect back.
    const QString target = plan.targetObjectID.value_or(record.remoteObjectID.value_or(jobID));
    if (isComment(plan.kind))
        finishComment(store, jobID, remote.comment(target, stop), plan, target);
    else
        finishIssue(store, jobID, remote.issue(target, stop), plan, target);
}

}  // namespace quillstone::DeliveryChecks
