#pragma once

#include "delivery/delivery_records.h"
#include "linear/linear_records.h"

#include <QString>
#include <memory>
#include <stop_token>

namespace quillstone {

class DeliveryStore;
class LinearRemote;
class LinearRemoteProvider;

// The tests that decide whether an object on the tracker belongs to a job.
// Each passes or throws one error; only the finish operations write (they
// complete the job).
namespace DeliveryChecks {

// A client for the destination's connection, which must exist and be
// enabled (else LinearError::authentication), whose account must still be
// the connection's and of the destination's organisation (else
// LinearError::destinationMismatch).
std::shared_ptr<const LinearRemote> connectedRemote(DeliveryStore& store, LinearRemoteProvider& provider,
                                                    const Destination& destination, std::stop_token stop);
// An https address on `host` without user information (and, when asked,
// without any port).
bool safeWebURL(const QString& text, const QString& host, bool refusePort);

// Identifiers of the program's own objects compare ignoring letter case.
bool sameIdentifier(const QString& a, const QString& b);
// The title an issue is sent with: the plan's, or "글리머패드" when empty.
QString issueTitle(const DeliveryPlan& plan);
// LinearError::destinationMismatch unless the issue is in the destination's
// team and project.
void checkDestination(const LinearIssue& issue, const Destination& destination);
// DeliveryError::resultUnconfirmed unless `text` carries the owner marker
// (the plan's owner, else the job) and the job's attempt marker.
void checkMarkers(const QString& text, const QString& jobID, const DeliveryPlan& plan);
// Before anything is sent: a new comment's parent issue lies in the
// destination; an update's target is its owner's object, unchanged since.
void verifyTarget(DeliveryStore& store, const DeliveryPlan& plan, const LinearRemote& remote, std::stop_token stop);
// Check what the tracker returned (or holds) and complete the job.
void finishIssue(DeliveryStore& store, const QString& jobID, const LinearIssue& issue, const DeliveryPlan& plan,
                 const QString& expectedID);
void finishComment(DeliveryStore& store, const QString& jobID, const LinearComment& comment,
                   const DeliveryPlan& plan, const QString& expectedID);
// Looks the job's object up under the identifier it used and completes the
// job when the object is provably its own.
void reconcile(DeliveryStore& store, const QString& jobID, const DeliveryRecord& record, const DeliveryPlan& plan,
               const LinearRemote& remote, std::stop_token stop);

}  // namespace DeliveryChecks

}  // namespace quillstone
