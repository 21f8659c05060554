#pragma once

#include "linear/linear_records.h"
#include "store/records.h"

#include <QByteArray>
#include <QString>
#include <stop_token>

namespace quillstone {

// What the delivery engine needs of the tracker. Every call blocks the calling
// thread until its requests are done, may run concurrently with others, and
// throws LinearError (unless a line says otherwise) or Cancelled once `stop`
// is requested. Nothing is retried or cached: callers decide when to try again.
class LinearRemote {
public:
    virtual ~LinearRemote() = default;

    // The organisation and user behind the key.
    virtual LinearAccount account(std::stop_token stop) const = 0;
    // Returns when the destination's organisation (exact), team and project of
    // that team are all visible to the key; destinationMismatch otherwise.
    // connectionID and policy are not looked at.
    virtual void verifyDestination(const Destination& destination, std::stop_token stop) const = 0;
    // An issue by its UUID or readable identifier (not checked locally).
    virtual LinearIssue issue(const QString& idOrIdentifier, std::stop_token stop) const = 0;
    // A comment with its whole issue; a comment without an issue is invalidResponse.
    virtual LinearComment comment(const QString& id, std::stop_token stop) const = 0;
    // Places 1 to 268,435,456 PNG bytes in the tracker's storage and returns the
    // asset URL as the tracker wrote it. ImageStorageError::invalidImage for a
    // size outside the bounds (nothing sent); unsafeUpload when the answer's
    // URLs or headers fail the checks (the PUT is not sent); transport for a
    // PUT status outside 200-299.
    virtual QString uploadPNG(const QByteArray& png, const QString& filename, std::stop_token stop) const = 0;
    // The writes below send the caller's identifiers as given; each must be a
    // canonical UUID (invalidResponse before anything is sent). Their answers
    // are checked: a refused write is rejected; an object under another
    // identifier or in another place is destinationMismatch, rejected or
    // invalidResponse as each line says.
    // A new issue under `id` in the destination's team and project
    // (destinationMismatch when it landed elsewhere or under another id).
    virtual LinearIssue createIssue(const QString& id, const QString& title, const QString& description,
                                    const Destination& destination, std::stop_token stop) const = 0;
    // Rewrites title and description (rejected when another issue answers).
    virtual LinearIssue updateIssue(const QString& id, const QString& title, const QString& description,
                                    std::stop_token stop) const = 0;
    // A new comment under `id` on `issueID` (destinationMismatch when either differs).
    virtual LinearComment createComment(const QString& id, const QString& issueID, const QString& body,
                                        std::stop_token stop) const = 0;
    // Rewrites the body (invalidResponse when another comment answers).
    virtual LinearComment updateComment(const QString& id, const QString& body, std::stop_token stop) const = 0;
};

}  // namespace quillstone
