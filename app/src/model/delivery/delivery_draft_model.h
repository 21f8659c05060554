#pragma once

#include "model/notebook/workflow_handles.h"

#include "linear/linear_hosts.h"
#include "linear/linear_records.h"
#include "sharing/sharing_document.h"
#include "store/records.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillstone {
class LinearRemoteProvider;
class NotebookStore;
}  // namespace quillstone

namespace glimmerpad {

// The draft that sends one prepared work to Linear, as a new issue or as a
// comment on an existing issue of the project's destination. Nothing is sent
// from here except the two reads that verify a parent issue (the account and
// the issue); submit() queues one manual delivery in the outbox.
//
// GUI thread. The parent lookup's tracker calls run on the thread pool with a
// stop source of their own; destroying the draft stops them and drops their
// result. The store is shared with those calls, so a closed library stays open
// until they end. Failures are published through error(), never thrown.
class DeliveryDraftModel : public QObject, public WorkflowHandle {
    Q_OBJECT

public:
    // In the order of the sheet's picker.
    enum class Mode { issue, comment };
    // The picker's label of a mode: "새 이슈", "기존 이슈에 댓글".
    static QString label(Mode mode);

    // `hosts` names the tracker's web host that an issue link must carry.
    DeliveryDraftModel(quillstone::SharingDocument document, quillstone::Destination destination, QString projectName,
                       std::shared_ptr<quillstone::NotebookStore> store,
                       std::shared_ptr<quillstone::LinearRemoteProvider> provider, quillstone::LinearHosts hosts = {},
                       QObject* parent = nullptr);
    ~DeliveryDraftModel() override;

    const quillstone::SharingDocument& document() const { return document_; }
    const quillstone::Destination& destination() const { return destination_; }
    const QString& projectName() const { return projectName_; }
    const QString& title() const { return title_; }
    Mode mode() const { return mode_; }
    const QString& issueInput() const { return issueInput_; }
    const std::optional<quillstone::LinearIssue>& parentIssue() const { return parentIssue_; }
    bool isResolving() const { return resolving_; }
    const std::optional<QString>& submittedJobID() const { return submittedJobID_; }
    const std::optional<QString>& error() const { return error_; }
    bool isBusy() const override { return resolving_; }

    // Whether the send button is enabled and submit() proceeds.
    bool canSubmit() const;

    void setTitle(const QString& title);
    // Switching keeps what was typed and a parent issue already verified.
    void setMode(Mode mode);
    // Every assignment, also of the same text, drops the verified parent issue.
    void setIssueInput(const QString& input);
    // Lets the host report a failure of its own around submit() (a pending
    // note that could not be saved).
    void setError(const std::optional<QString>& error);

    // The reference an issue lookup is given for what the user typed: an issue
    // link on the web host (its third path component), an issue identifier
    // such as "ABC-12" or a UUID, returned exactly as typed without the
    // surrounding whitespace. Throws LinearError::destinationMismatch for a
    // link with another scheme, host, user information or any port, and
    // LinearError::notFound for anything else it refuses (also blank input).
    static QString issueReference(const QString& input, const quillstone::LinearHosts& hosts = {});

    // Looks up and verifies the issue named by issueInput(); the result is
    // applied only while issueInput() still holds the text it started from.
    // Does nothing while a lookup runs or after a submit.
    void resolveParent();
    // Queues the delivery of every item of the document in its order; true
    // when a job was created (then canSubmit() stays false).
    bool submit();

signals:
    void changed();

private:
    void finishLookup(const QString& input, std::optional<quillstone::LinearIssue> issue,
                      std::optional<QString> failure);

    quillstone::SharingDocument document_;
    quillstone::Destination destination_;
    QString projectName_;
    std::shared_ptr<quillstone::NotebookStore> store_;
    std::shared_ptr<quillstone::LinearRemoteProvider> provider_;
    quillstone::LinearHosts hosts_;

    QString title_;
    Mode mode_ = Mode::issue;
    QString issueInput_;
    std::optional<quillstone::LinearIssue> parentIssue_;
    bool resolving_ = false;
    std::optional<QString> submittedJobID_;
    std::optional<QString> error_;
    std::stop_source lookupStop_;
};

}  // namespace glimmerpad
