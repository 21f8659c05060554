#pragma once

#include "delivery/delivery_records.h"
#include "model/notebook/delivery_controlling.h"
#include "model/common/background_task.h"
#include "model/common/queued_pass.h"
#include "model/delivery/delivery_services.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillstone {
class DeliveryWorker;
}

namespace glimmerpad {

class DeliveryChangeReviewModel;
class DeliveryResolutionModel;

// The GUI-thread owner of one library's delivery outbox. It owns the
// library's delivery worker, lets it send whatever is due once a second,
// publishes every job with its record for the queue sheet, and offers the
// user's actions on a job. It opens (and holds, until the queue sheet closes
// them) at most one change review and one resolution. No failure leaves it:
// every operation publishes the failure's text in error().
//
// The loop is a single-shot timer: the first pass from a zero timer, the next
// one second after the previous pass ended. changed() follows every change of
// a published member; a pass that changes nothing emits nothing.
class DeliveryController final : public QObject, public DeliveryControlling {
    Q_OBJECT

public:
    // Gives "now" (UTC) for the due-job queries and the worker.
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds kPause{1000};

    // Reads the queue once; the loop is not started.
    explicit DeliveryController(std::shared_ptr<DeliveryServices> services, Clock clock = {},
                                QObject* parent = nullptr);
    // Stops the loop and the running pass and waits for the worker.
    ~DeliveryController() override;

    // ---- Published state.
    // Every job with its record, oldest record first (jobs without a record first).
    const std::vector<quillstone::DeliveryStatus>& statuses() const { return statuses_; }
    bool isProcessing() const override { return processing_; }
    const std::optional<QString>& error() const { return error_; }
    DeliveryChangeReviewModel* changeReview() const { return changeReview_.get(); }
    DeliveryResolutionModel* resolution() const { return resolution_.get(); }
    // The same models as shared handles, for a sheet that must keep its model
    // alive until it is gone.
    std::shared_ptr<DeliveryChangeReviewModel> changeReviewHandle() const { return changeReview_; }
    std::shared_ptr<DeliveryResolutionModel> resolutionHandle() const { return resolution_; }
    // Written by the queue sheet when it closes one of them.
    void clearChangeReview();
    void clearResolution();

    const std::shared_ptr<DeliveryServices>& services() const { return services_; }

    // ---- The loop.
    void start() override;
    // Disarms the loop and asks the running pass to stop before its next job.
    void stop() override;
    bool isStarted() const override { return started_; }

    // One pass: nothing while a pass runs the worker (not even a refresh); a
    // pass asked for while one reads the library runs after it; otherwise the
    // due jobs are asked for, and the worker runs only when some are due. The
    // queue is re-read at the end. The library is read on background threads
    // only (the GUI thread never waits for a write under way there); what was
    // read is published on the GUI thread. `done` is called when the pass is over.
    void runDue(std::function<void()> done = {});

    // ---- Operations.
    void refresh() override;
    void retry(const QString& jobID);
    void reviewChange(const QString& jobID);
    void cancel(const QString& jobID);
    void update(const QString& jobID);
    void resolve(const QString& jobID);
    void connectionRestored(const QString& connectionID) override;
    void setBeforeAction(std::function<void()> hook) override { beforeAction_ = std::move(hook); }

    // The Korean status line of a job; a job being sent reads its items.
    QString stateText(const quillstone::DeliveryStatus& status) const;

    bool hasChangeReview() const override { return changeReview_ != nullptr; }
    bool isChangeReviewBusy() const override;
    bool hasResolution() const override { return resolution_ != nullptr; }
    bool isResolutionBusy() const override;

signals:
    void changed();

private:
    void loopTick();
    void fail(const QString& text);
    // Runs `step`; a failure is published and gives false.
    bool attempt(const std::function<void()>& step);
    // Runs a user's action; on success clears the error and re-reads the queue.
    void act(const std::function<void()>& action);
    void setProcessing(bool processing);
    void passEnded(std::function<void()> done);
    struct DueSurvey;
    // Decides a pass on what its read gave: publishes the queue or runs the worker.
    void applySurvey(TaskOutcome<DueSurvey> outcome, std::function<void()> done);
    // Publishes a queue read by refresh() or a pass.
    void publish(std::vector<quillstone::DeliveryStatus> next);

    std::shared_ptr<DeliveryServices> services_;
    Clock clock_;
    std::unique_ptr<quillstone::DeliveryWorker> worker_;

    std::vector<quillstone::DeliveryStatus> statuses_;
    bool processing_ = false;
    std::optional<QString> error_;
    std::shared_ptr<DeliveryChangeReviewModel> changeReview_;
    std::shared_ptr<DeliveryResolutionModel> resolution_;

    bool started_ = false;
    // A pass is reading the library before it knows whether to run the worker.
    bool surveying_ = false;
    // The last read started off the GUI thread (they run one at a time).
    QFuture<void> reading_;
    // A pass asked for while a pass read the library runs after that read.
    QueuedPass queuedPass_;
    QTimer timer_;
    std::stop_source passStop_;
    std::function<void()> beforeAction_;
};

}  // namespace glimmerpad
