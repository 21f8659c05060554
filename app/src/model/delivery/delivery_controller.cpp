/*
 * Drives the sending of due deliveries and carries out the user's actions on them. A pass has up
 * to three stages: a background survey of due jobs, the worker if there are some, and a background
 * re-read of the queue. surveying_ covers the first stage and processing_ the other two; together
 * they keep passes from overlapping. User actions go through attempt(), which turns exceptions
 * into the published error, and those run by act() also re-read the queue on the GUI thread.
 */
#include "model/delivery/delivery_controller.h"

#include "delivery/delivery_worker.h"
#include "model/delivery/delivery_change_review_model.h"
#include "model/delivery/delivery_resolution_model.h"
#include "model/delivery/delivery_row_action.h"
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "store/notebook_store.h"

#include <QFutureWatcher>
#include <QPointer>

namespace glimmerpad {

using namespace quillstone;

// The worker is built from services_, since the parameter has been moved from by then; services_
// must therefore stay declared before worker_.
DeliveryController::DeliveryController(std::shared_ptr<DeliveryServices> services, Clock clock, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      worker_(std::make_unique<DeliveryWorker>(services_->delivery, services_->storage, *services_->provider,
                                               services_->hosts)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &DeliveryController::loopTick);
    refresh();
}

DeliveryController::~DeliveryController() {
    // Comes first, so that the waits below are for a pass already asked to end.
    stop();
    worker_.reset();  // waits for the pass, which stops before its next job
    reading_.waitForFinished();
}

void DeliveryController::fail(const QString& text) {
    // The same failure repeated by each pass of the loop is announced only once.
    if (error_ == text) return;
    error_ = text;
    emit changed();
}

bool DeliveryController::attempt(const std::function<void()>& step) {
    try {
        // Inside the try: a hook that throws is published like a failed step, and the step is then
        // not run.
        if (beforeAction_) beforeAction_();
        step();
        return true;
    } catch (...) {
        fail(currentErrorText());
        return false;
    }
}

void DeliveryController::act(const std::function<void()>& action) {
    if (!attempt(action)) return;
    const bool hadError = error_.has_value();
    // Cleared before refresh(), so that an error from the re-read itself survives.
    error_.reset();
    refresh();
    // refresh() stays silent when the queue is unchanged, so the cleared error needs its own
    // signal.
    if (hadError) emit changed();
}

void DeliveryController::setProcessing(bool processing) {
    if (processing_ == processing) return;
    processing_ = processing;
    emit changed();
}

bool DeliveryController::isChangeReviewBusy() const { return changeReview_ && changeReview_->isBusy(); }

bool DeliveryController::isResolutionBusy() const { return resolution_ && resolution_->isBusy(); }

void DeliveryController::clearChangeReview() {
    if (!changeReview_) return;
    changeReview_.reset();
    emit changed();
}

void DeliveryController::clearResolution() {
    if (!resolution_) return;
    resolution_.reset();
    emit changed();
}

// ---- The loop.

void DeliveryController::start() {
    if (started_) return;
    started_ = true;
    timer_.start(0);
}

void DeliveryController::stop() {
    timer_.stop();
    // Must be false before drop() below: that calls the waiting pass's `done`, and the loop's own
    // would otherwise arm the timer again.
    started_ = false;
    passStop_.request_stop();
    queuedPass_.drop();
}

void DeliveryController::loopTick() {
    if (!started_) return;
    QPointer<DeliveryController> self(this);
    runDue([self] {
        // The pause is measured from the end of the pass; a loop stopped (and
        // perhaps started again) meanwhile is not re-armed here.
        if (self && self->started_ && !self->timer_.isActive()) self->timer_.start(kPause);
    });
}

// What a pass read before deciding: the due jobs and, when none is due, the queue.
struct DeliveryController::DueSurvey {
    QStringList due;
    std::vector<DeliveryStatus> statuses;
};

// `done` is called on each path, at once when the worker is busy, because the loop arms its next
// tick there and would stall without it.
void DeliveryController::runDue(std::function<void()> done) {
    if (processing_) {
        if (done) done();
        return;
    }
    if (surveying_) {
        queuedPass_.add(std::move(done));
        return;
    }
    surveying_ = true;
    // A new source for each pass, as a stop requested for an earlier one would end this one too.
    passStop_ = std::stop_source();
    // clock_() is called here on the GUI thread; the task only gets its value.
    reading_ = runInBackground(
        this,
        [services = services_, now = clock_()] {
            DueSurvey survey;
            survey.due = services->delivery.deliveryCandidates(now);
            // Not read when jobs are due, since passEnded() re-reads the queue after the worker
            // has changed it.
            if (survey.due.isEmpty()) survey.statuses = services->delivery.deliveryStatuses();
            return survey;
        },
        [this, done = std::move(done)](TaskOutcome<DueSurvey> outcome) mutable {
            // Cleared first, so that a `done` asking for another pass starts it instead of queuing
            // it.
            surveying_ = false;
            applySurvey(std::move(outcome), std::move(done));
            // surveying_ is tested again because `done` may have started a new survey, which then
            // takes the waiting pass over when it ends. If the worker was started instead,
            // runDue() finds processing_ set and just calls the waiting `done`.
            if (queuedPass_.waiting() && !surveying_) runDue(queuedPass_.take());
        });
}

void DeliveryController::applySurvey(TaskOutcome<DueSurvey> outcome, std::function<void()> done) {
    if (!outcome.value) {
        fail(outcome.error.value_or(QString()));
        if (done) done();
        return;
    }
    if (outcome.value->due.isEmpty()) {
        publish(std::move(outcome.value->statuses));
        if (done) done();
        return;
    }
    // A stop while the library was read ends the pass before its first job.
    if (passStop_.stop_requested()) {
        if (done) done();
        return;
    }
    // Set before the worker starts and kept until the re-read in passEnded() is over; meanwhile
    // runDue(), reviewChange() and resolve() do nothing.
    setProcessing(true);
    auto* watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so that a future that finishes at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        passEnded(std::move(done));
    });
    // The time is taken anew, so a job that came due during the survey can count as due here.
    watcher->setFuture(worker_->runDue(clock_(), passStop_.get_token()));
}

void DeliveryController::passEnded(std::function<void()> done) {
    // The list is re-read and published once, together with the end of the pass.
    reading_ = runInBackground(
        this,
        [services = services_] { return services->delivery.deliveryStatuses(); },
        [this, done = std::move(done)](TaskOutcome<std::vector<DeliveryStatus>> outcome) mutable {
            // Written directly, not through setProcessing(), so that one changed() announces the
            // end of the pass and the new list together.
            processing_ = false;
            if (outcome.value) {
                statuses_ = std::move(*outcome.value);
            } else {
                error_ = outcome.error.value_or(QString());
            }
            emit changed();
            if (done) done();
        });
}

// ---- Operations.

void DeliveryController::refresh() {
    // Reads on the calling thread. On failure the list published last stays, next to the error.
    std::vector<DeliveryStatus> next;
    try {
        next = services_->delivery.deliveryStatuses();
    } catch (...) {
        fail(currentErrorText());
        return;
    }
    publish(std::move(next));
}

void DeliveryController::publish(std::vector<DeliveryStatus> next) {
    // A job being sent reads its items for its status line: it is shown anew
    // on every refresh, since an edit does not change its row.
    bool sending = false;
    for (const DeliveryStatus& status : next) {
        if (status.job.state == TransferState::sending) {
            sending = true;
            break;
        }
    }
    // Lets the once-a-second loop run over an idle queue without redrawing its views.
    if (next == statuses_ && !sending) return;
    statuses_ = std::move(next);
    emit changed();
}

void DeliveryController::retry(const QString& jobID) {
    for (const DeliveryStatus& status : statuses_) {
        if (status.job.id != jobID) continue;
        // A job that stopped because the tracker's copy changed is not simply sent again: the user
        // decides in a review first.
        if (status.canReviewChanges()) {
            reviewChange(jobID);
            return;
        }
        break;
    }
    // Also reached for a job not in the published list; the library then decides. Both calls share
    // one action, so a failed preparation skips the retry.
    act([&] {
        services_->delivery.prepareDeliveryRecord(jobID);
        services_->delivery.retryDelivery(jobID);
    });
}

void DeliveryController::reviewChange(const QString& jobID) {
    // The call's result is not used: it is made for its exception, which is published and keeps
    // the review from opening.
    if (processing_ || !attempt([&] { services_->delivery.reviewableDeliveryUpdate(jobID); })) return;
    changeReview_ = std::make_shared<DeliveryChangeReviewModel>(jobID, services_);
    emit changed();
}

void DeliveryController::cancel(const QString& jobID) {
    act([&] { services_->delivery.cancelDelivery(jobID); });
}

void DeliveryController::update(const QString& jobID) {
    act([&] { services_->delivery.enqueueDeliveryUpdate(jobID); });
}

void DeliveryController::resolve(const QString& jobID) {
    if (processing_) return;
    bool comment = false;
    // `comment` is set only if both library calls succeed; otherwise the error is published and a
    // resolution already open stays.
    if (!attempt([&] {
            services_->delivery.prepareDeliveryRecord(jobID);
            comment = isComment(services_->delivery.resolvableDelivery(jobID).plan().kind);
        }))
        return;
    // The model's background work holds the services (and through them the
    // library) by these aliasing pointers.
    resolution_ = std::make_shared<DeliveryResolutionModel>(
        jobID, comment, std::shared_ptr<NotebookStore>(services_, &services_->store),
        std::shared_ptr<const CaptureStorage>(services_, &services_->storage), services_->provider, services_->hosts);
    emit changed();
}

void DeliveryController::connectionRestored(const QString& connectionID) {
    // Unlike act(), this leaves an error already shown in place, as the user did not ask for this
    // step.
    if (attempt([&] { services_->delivery.resumeAuthenticatedDeliveries(connectionID); })) refresh();
}

QString DeliveryController::stateText(const DeliveryStatus& status) const {
    NotebookStore& store = services_->store;
    // An item that cannot be read is passed on as none, so that one failed lookup does not cost
    // the whole status line.
    return deliveryStateText(status, [&store](const QString& itemID) -> std::optional<CaptureItem> {
        try {
            return store.item(itemID);
        } catch (...) {
            return std::nullopt;
        }
    });
}

}  // namespace glimmerpad
