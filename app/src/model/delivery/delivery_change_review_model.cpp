/*
 * Holds the state of one change review and runs its slow calls as background tasks. load() fetches
 * a preview, the user confirms it, and addComment() queues exactly that preview; keepRemote() can
 * end the review without one. busy_ admits one request at a time, and finished_ closes the model
 * to further ones. Each task works on copies of what it needs, and its result is applied in the
 * completion callback.
 */
#include "model/delivery/delivery_change_review_model.h"

#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "util/error.h"

namespace glimmerpad {

using namespace quillstone;

DeliveryChangeReviewModel::DeliveryChangeReviewModel(QString id, std::shared_ptr<DeliveryServices> services,
                                                     QObject* parent)
    : QObject(parent), id_(std::move(id)), services_(std::move(services)) {}

DeliveryChangeReviewModel::~DeliveryChangeReviewModel() { stop_.request_stop(); }

void DeliveryChangeReviewModel::setBusy(bool busy) {
    busy_ = busy;
    emit changed();
}

void DeliveryChangeReviewModel::setConfirmsComment(bool confirms) {
    if (confirmsComment_ == confirms) return;
    confirmsComment_ = confirms;
    emit changed();
}

bool DeliveryChangeReviewModel::canAddComment() const {
    return !busy_ && !finished_ && preview_.has_value() && confirmsComment_;
}

// The old preview and its confirmation go before the new read starts, so a confirmation never
// carries over to content the user has not seen.
void DeliveryChangeReviewModel::load() {
    if (busy_ || finished_) return;
    busy_ = true;
    error_.reset();
    preview_.reset();
    confirmsComment_ = false;
    emit changed();
    // A stop source cannot be reset once a stop was requested, so each task gets a fresh one.
    stop_ = std::stop_source();
    runInBackground(
        this,
        [services = services_, id = id_, stop = stop_.get_token()] {
            DeliveryChangeReviewer reviewer(services->delivery, services->storage, *services->provider,
                                            services->hosts);
            return reviewer.prepare(id, stop);
        },
        [this](TaskOutcome<DeliveryChangePreview> outcome) {
            if (outcome.value)
                preview_ = std::move(*outcome.value);
            else
                error_ = outcome.error.value_or(unexpectedErrorText());
            setBusy(false);
        });
}

bool DeliveryChangeReviewModel::addComment(std::function<void(bool)> done) {
    if (!canAddComment()) return false;
    busy_ = true;
    error_.reset();
    emit changed();
    stop_ = std::stop_source();
    // The task takes the preview by value: what is queued is what the user confirmed, whatever
    // happens to preview_ later.
    runInBackground(
        this,
        [services = services_, preview = *preview_, stop = stop_.get_token()] {
            DeliveryChangeReviewer reviewer(services->delivery, services->storage, *services->provider,
                                            services->hosts);
            reviewer.enqueueComment(preview, stop);
        },
        [this, done = std::move(done)](TaskOutcome<std::monostate> outcome) {
            const bool succeeded = outcome.value.has_value();
            if (succeeded) {
                // Set before setBusy() emits, so that a listener never sees the model idle and
                // still open after a success.
                finished_ = true;
            } else {
                // A failed request also drops the preview, so canAddComment() stays false until
                // load() succeeds and the user confirms again.
                error_ = outcome.error.value_or(unexpectedErrorText());
                preview_.reset();
                confirmsComment_ = false;
            }
            setBusy(false);
            // Called last, when the published state is final and changed() has gone out.
            if (done) done(succeeded);
        });
    return true;
}

bool DeliveryChangeReviewModel::keepRemote() {
    if (busy_ || finished_) return false;
    try {
        // Runs on the calling thread. A failure leaves the review open with its preview and
        // confirmation, so the user can try again.
        services_->delivery.keepRemoteContent(id_);
    } catch (...) {
        error_ = currentErrorText();
        emit changed();
        return false;
    }
    finished_ = true;
    emit changed();
    return true;
}

}  // namespace glimmerpad
