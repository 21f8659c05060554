/*
 * Collects the user's choices for one send and turns them into a single outbox job. The setters
 * and resolveParent() change the draft's state and emit changed(); canSubmit() reads that state
 * and is the gate submit() passes first. resolveParent() checks what it can on the calling thread
 * and leaves the tracker reads to a background task, and both paths end in finishLookup(), which
 * clears resolving_. Once submittedJobID_ is set, neither another lookup nor another submit
 * starts.
 */
#include "model/delivery/delivery_draft_model.h"

#include "delivery/delivery_store.h"
#include "delivery/linear_remote_provider.h"
#include "linear/linear_connections.h"
#include "linear/linear_error.h"
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "store/notebook_store.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QStringList>
#include <utility>

namespace glimmerpad {

using quillstone::LinearError;
using quillstone::LinearIssue;

QString DeliveryDraftModel::label(Mode mode) {
    switch (mode) {
    case Mode::issue: return QStringLiteral("새 이슈");
    case Mode::comment: return QStringLiteral("기존 이슈에 댓글");
    }
    return {};
}

DeliveryDraftModel::DeliveryDraftModel(quillstone::SharingDocument document, quillstone::Destination destination,
                                       QString projectName, std::shared_ptr<quillstone::NotebookStore> store,
                                       std::shared_ptr<quillstone::LinearRemoteProvider> provider,
                                       quillstone::LinearHosts hosts, QObject* parent)
    : QObject(parent),
      document_(std::move(document)),
      destination_(std::move(destination)),
      projectName_(std::move(projectName)),
      store_(std::move(store)),
      provider_(std::move(provider)),
      hosts_(std::move(hosts)),
      title_(document_.title()) {}

DeliveryDraftModel::~DeliveryDraftModel() { lookupStop_.request_stop(); }

// Comment mode needs a verified parent and ignores the typed title; issue mode needs a title with
// some non-blank text, so "   " is refused.
bool DeliveryDraftModel::canSubmit() const {
    if (submittedJobID_ || resolving_) return false;
    if (mode_ == Mode::comment) return parentIssue_.has_value();
    return !title_.trimmed().isEmpty();
}

void DeliveryDraftModel::setTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    emit changed();
}

void DeliveryDraftModel::setMode(Mode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    emit changed();
}

void DeliveryDraftModel::setIssueInput(const QString& input) {
    // Assigning the same text still counts as a change while a parent is held, because the reset
    // below drops that parent. With "ABC-12" verified, setting "ABC-12" again emits changed().
    const bool same = issueInput_ == input && !parentIssue_;
    issueInput_ = input;
    parentIssue_.reset();
    if (!same) emit changed();
}

void DeliveryDraftModel::setError(const std::optional<QString>& error) {
    if (error_ == error) return;
    error_ = error;
    emit changed();
}

void DeliveryDraftModel::resolveParent() {
    if (resolving_ || submittedJobID_) return;
    // The text may be edited while the lookup runs, so this copy travels with it and
    // finishLookup() compares the two.
    const QString input = issueInput_;
    parentIssue_.reset();
    error_.reset();
    resolving_ = true;
    emit changed();

    QString reference;
    quillstone::LinearConnection connection;
    try {
        reference = issueReference(input, hosts_);
        bool found = false;
        // A connection that is missing or disabled ends the lookup as an authentication error
        // before the tracker is asked anything.
        for (const quillstone::LinearConnection& candidate : quillstone::LinearConnections(*store_).linearConnections())
            if (candidate.id == destination_.connectionID && candidate.enabled) {
                connection = candidate;
                found = true;
                break;
            }
        if (!found) throw LinearError(LinearError::Code::authentication);
    } catch (...) {
        // No task has started yet, so this call is what clears resolving_; without it the draft
        // would stay busy.
        finishLookup(input, std::nullopt, currentErrorText());
        return;
    }

    // A stop request cannot be withdrawn from a source, so each lookup gets a new one, assigned
    // before its token is taken below.
    lookupStop_ = std::stop_source();
    runInBackground(
        this,
        [provider = provider_, connection, destination = destination_, reference,
         stop = lookupStop_.get_token()] {
            const std::shared_ptr<const quillstone::LinearRemote> remote = provider->remote(connection.id, stop);
            const quillstone::LinearAccount account = remote->account(stop);
            // The account must match both the destination's organization and the user recorded for
            // the connection before the issue is requested.
            if (account.organizationID != destination.organizationID ||
                account.organizationID != connection.organizationID || account.userID != connection.userID)
                throw LinearError(LinearError::Code::destinationMismatch);
            LinearIssue issue = remote->issue(reference, stop);
            // An issue without a project is refused first, which keeps the dereference after it
            // valid. The id checked here is what submit() later passes on as the parent.
            if (issue.teamID != destination.teamID || !issue.projectID ||
                *issue.projectID != destination.projectID || !quillstone::isCanonicalUuid(issue.id))
                throw LinearError(LinearError::Code::destinationMismatch);
            quillstone::checkStop(stop);
            return issue;
        },
        [this, input](TaskOutcome<LinearIssue> outcome) {
            finishLookup(input, std::move(outcome.value), outcome.cancelled ? std::nullopt : outcome.error);
        });
}

void DeliveryDraftModel::finishLookup(const QString& input, std::optional<LinearIssue> issue,
                                      std::optional<QString> failure) {
    // A result for older text is dropped, yet resolving_ is still cleared. If "ABC-12" was looked
    // up and the field now holds "ABC-13", no parent is set and resolveParent() must be called
    // again.
    if (issueInput_ == input) {
        if (issue) parentIssue_ = std::move(issue);
        if (failure) error_ = std::move(failure);
    }
    resolving_ = false;
    emit changed();
}

bool DeliveryDraftModel::submit() {
    if (!canSubmit()) return false;
    QStringList itemIDs;
    itemIDs.reserve(static_cast<qsizetype>(document_.snapshot.sources.size()));
    for (const quillstone::SharingSource& source : document_.snapshot.sources) itemIDs.append(source.item.id);
    const bool comment = mode_ == Mode::comment;
    try {
        // canSubmit() has established that parentIssue_ holds a value in comment mode, which both
        // dereferences rely on. The job then carries the parent's title instead of title_.
        const quillstone::TransferJob job = quillstone::DeliveryStore(*store_).enqueueDelivery(
            itemIDs, destination_, comment ? parentIssue_->title : title_,
            comment ? std::optional<QString>(parentIssue_->id) : std::nullopt, document_.snapshot);
        submittedJobID_ = job.id;
        error_.reset();
    } catch (...) {
        // submittedJobID_ stays empty after a failure, so the same draft can be submitted again.
        error_ = currentErrorText();
        emit changed();
        return false;
    }
    emit changed();
    return true;
}

}  // namespace glimmerpad
