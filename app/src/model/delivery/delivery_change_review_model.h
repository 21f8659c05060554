#pragma once

#include "delivery/delivery_resolution.h"
#include "model/delivery/delivery_services.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace glimmerpad {

// The change review of one update that stopped before overwriting the
// tracker's copy: it loads the tracker's current body or comment with the
// content that would be sent now, and ends either by keeping the tracker's
// copy (the update is cancelled) or by queuing the current content as a new
// comment on the same issue. Nothing is overwritten on the tracker.
//
// GUI thread; the preparation and the comment request run in background tasks
// that hold the services, never the model. A request while busy or finished
// is ignored. Destroying the model asks a running call to stop and drops its
// result. changed() follows every change of a published member.
class DeliveryChangeReviewModel final : public QObject {
    Q_OBJECT

public:
    DeliveryChangeReviewModel(QString id, std::shared_ptr<DeliveryServices> services, QObject* parent = nullptr);
    ~DeliveryChangeReviewModel() override;

    const QString& id() const { return id_; }
    // The tracker's hosts, for the link check.
    const quillstone::LinearHosts& hosts() const { return services_->hosts; }
    const std::optional<quillstone::DeliveryChangePreview>& preview() const { return preview_; }
    bool isBusy() const { return busy_; }
    bool isFinished() const { return finished_; }
    bool confirmsComment() const { return confirmsComment_; }
    void setConfirmsComment(bool confirms);
    const std::optional<QString>& error() const { return error_; }
    // Not busy, not finished, a preview loaded and the comment confirmed.
    bool canAddComment() const;

    // (Re)loads the preview; clears the preview, the confirmation and the error first.
    void load();
    // Queues the previewed content as a new comment; `done` gets true on
    // success (not called when the request was ignored or the model is gone).
    // False is returned at once when the request is ignored.
    bool addComment(std::function<void(bool)> done = {});
    // Keeps the tracker's copy and cancels the update (synchronous); works
    // without a loaded preview.
    bool keepRemote();

signals:
    void changed();

private:
    void setBusy(bool busy);

    QString id_;
    std::shared_ptr<DeliveryServices> services_;
    std::optional<quillstone::DeliveryChangePreview> preview_;
    bool busy_ = false;
    bool finished_ = false;
    bool confirmsComment_ = false;
    std::optional<QString> error_;
    std::stop_source stop_;
};

}  // namespace glimmerpad
