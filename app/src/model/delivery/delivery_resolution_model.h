#pragma once

#include "delivery/delivery_resolution.h"
#include "linear/linear_hosts.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillstone {
class CaptureStorage;
class LinearRemoteProvider;
class NotebookStore;
}  // namespace quillstone

namespace glimmerpad {

// The settling of one delivery whose result is uncertain (outcomeUnknown or
// restoredReview): either link the object Linear may already hold as the
// job's result, or queue a fresh create with the items' current content,
// which cancels the job. Made by the delivery controller for one job; no
// lookup starts at creation.
//
// GUI thread. Lookups, the probe and the preview run on the thread pool, each
// with its own stop source; destroying the model stops them and drops their
// results. The store and the image store are shared with that work, so a
// closed library stays open until it ends. link() and replace() are single
// store transactions on the GUI thread. Failures are published through
// error(), never thrown; a request made while busy or after success is
// ignored.
class DeliveryResolutionModel : public QObject {
    Q_OBJECT

public:
    // `id` is the job (a UUID text); `isComment` tells whether its plan makes
    // a comment. `hosts` names the web host that links must carry.
    DeliveryResolutionModel(QString id, bool isComment, std::shared_ptr<quillstone::NotebookStore> store,
                            std::shared_ptr<const quillstone::CaptureStorage> storage,
                            std::shared_ptr<quillstone::LinearRemoteProvider> provider,
                            quillstone::LinearHosts hosts = {}, QObject* parent = nullptr);
    ~DeliveryResolutionModel() override;

    const QString& id() const { return id_; }
    bool isComment() const { return isComment_; }
    const QString& reference() const { return reference_; }
    const std::optional<quillstone::DeliveryExistingResult>& candidate() const { return candidate_; }
    const std::optional<quillstone::DeliveryReplacementPreview>& preview() const { return preview_; }
    bool isBusy() const { return busy_; }
    bool finished() const { return finished_; }
    bool confirmsExisting() const { return confirmsExisting_; }
    bool acceptsDuplicateRisk() const { return acceptsDuplicateRisk_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& lookupMessage() const { return lookupMessage_; }
    const quillstone::LinearHosts& hosts() const { return hosts_; }

    // Every assignment, also of the same text, drops the candidate and the
    // confirmation.
    void setReference(const QString& reference);
    void setConfirmsExisting(bool confirms);
    void setAcceptsDuplicateRisk(bool accepts);

    bool canLink() const;
    bool canReplace() const;

    // Finds the object named by reference() (blank: the job's own default
    // object). The result or failure is published only while reference()
    // still holds exactly the text it started from. `stop` (the sheet's)
    // stops this lookup besides the model's own stop source.
    void lookup(std::stop_token stop = {});
    // Empties the reference, probes for the job's default object, then
    // prepares the content that sending anew would deliver.
    void prepareNew();
    // Records the candidate as the job's result; true on success.
    bool link();
    // Queues the replacement job from the preview; true on success.
    bool replace();

    // The comment UUID of what the user typed for a comment job: a comment
    // link on the web host ("https" exactly, no user information, no port,
    // fragment "comment-<uuid>") or a bare UUID, returned exactly as typed
    // without the surrounding whitespace. Throws LinearError::notFound for
    // anything else.
    static QString commentReference(const QString& input, const quillstone::LinearHosts& hosts = {});

    static QString foundMessage();    // "기존 결과가 있습니다. ..."
    static QString unknownMessage();  // "기존 결과를 확인하지 못했습니다. ..."

signals:
    void changed();

private:
    struct Shared;

    std::stop_token beginTask();
    void prepareReplacement();
    // Runs one final store write; success ends the resolution.
    bool settle(const std::function<void()>& write);

    QString id_;
    bool isComment_;
    std::shared_ptr<Shared> shared_;
    quillstone::LinearHosts hosts_;

    QString reference_;
    std::optional<quillstone::DeliveryExistingResult> candidate_;
    std::optional<quillstone::DeliveryReplacementPreview> preview_;
    bool busy_ = false;
    bool finished_ = false;
    bool confirmsExisting_ = false;
    bool acceptsDuplicateRisk_ = false;
    std::optional<QString> error_;
    std::optional<QString> lookupMessage_;

    // The running task's stop source (requested by the destructor), and the
    // link from a caller's token to it.
    std::stop_source taskStop_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> callerStop_;
};

}  // namespace glimmerpad
