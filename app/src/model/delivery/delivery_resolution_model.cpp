/*
 * Carries the two ways of settling a job from background work to one store write. lookup() fills
 * candidate_, which link() records; prepareNew() runs a probe and then prepareReplacement(), whose
 * preview_ is what replace() queues. busy_ stays set until the last background step has reported,
 * and settle() sets finished_ after a successful write; either flag blocks new lookups and writes.
 * Worker functions capture shared_ and not the model, while their completion handlers update the
 * fields and emit changed().
 */
#include "model/delivery/delivery_resolution_model.h"

#include "delivery/delivery_store.h"
#include "delivery/linear_remote_provider.h"
#include "model/common/background_task.h"
#include "model/delivery/delivery_draft_model.h"
#include "model/common/error_text.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"

#include <utility>

namespace glimmerpad {

using quillstone::DeliveryExistingResult;
using quillstone::DeliveryReplacementPreview;

// What the background work of a model uses; it keeps the library open until
// the last task that began on it has ended, even after the model is gone.
struct DeliveryResolutionModel::Shared {
    // The parameters store and provider have been moved from when delivery and resolver are built,
    // hence this->store and this->provider.
    Shared(std::shared_ptr<quillstone::NotebookStore> store, std::shared_ptr<const quillstone::CaptureStorage> storage,
           std::shared_ptr<quillstone::LinearRemoteProvider> provider, const quillstone::LinearHosts& hosts)
        : store(std::move(store)),
          storage(std::move(storage)),
          provider(std::move(provider)),
          delivery(*this->store),
          resolver(delivery, *this->provider, hosts) {}

    // The order of these fields matters: delivery is built from store, and resolver from delivery
    // and provider. Destruction runs in reverse, so each user goes before what it was built from.
    std::shared_ptr<quillstone::NotebookStore> store;
    std::shared_ptr<const quillstone::CaptureStorage> storage;
    std::shared_ptr<quillstone::LinearRemoteProvider> provider;
    quillstone::DeliveryStore delivery;
    quillstone::DeliveryResolver resolver;
};

// shared_ is declared before hosts_, so Shared receives hosts before the parameter is moved into
// hosts_. Swapping the two fields would pass it a moved-from value.
DeliveryResolutionModel::DeliveryResolutionModel(QString id, bool isComment,
                                                 std::shared_ptr<quillstone::NotebookStore> store,
                                                 std::shared_ptr<const quillstone::CaptureStorage> storage,
                                                 std::shared_ptr<quillstone::LinearRemoteProvider> provider,
                                                 quillstone::LinearHosts hosts, QObject* parent)
    : QObject(parent),
      id_(std::move(id)),
      isComment_(isComment),
      shared_(std::make_shared<Shared>(std::move(store), std::move(storage), std::move(provider), hosts)),
      hosts_(std::move(hosts)) {}

DeliveryResolutionModel::~DeliveryResolutionModel() {
    callerStop_.reset();
    taskStop_.request_stop();
}

QString DeliveryResolutionModel::foundMessage() {
    return QStringLiteral("기존 결과가 있습니다. 새로 보내면 별도 항목이 추가됩니다.");
}

QString DeliveryResolutionModel::unknownMessage() {
    return QStringLiteral("기존 결과를 확인하지 못했습니다. 이미 반영됐을 수도 있습니다.");
}

void DeliveryResolutionModel::setReference(const QString& reference) {
    reference_ = reference;
    candidate_.reset();
    confirmsExisting_ = false;
    emit changed();
}

void DeliveryResolutionModel::setConfirmsExisting(bool confirms) {
    if (confirmsExisting_ == confirms) return;
    confirmsExisting_ = confirms;
    emit changed();
}

void DeliveryResolutionModel::setAcceptsDuplicateRisk(bool accepts) {
    if (acceptsDuplicateRisk_ == accepts) return;
    acceptsDuplicateRisk_ = accepts;
    emit changed();
}

// A candidate verified as the job's own result can be linked directly; any other needs the user's
// confirmation.
bool DeliveryResolutionModel::canLink() const {
    if (busy_ || finished_ || !candidate_) return false;
    return candidate_->verifiedOwnResult || confirmsExisting_;
}

bool DeliveryResolutionModel::canReplace() const {
    if (busy_ || finished_ || !preview_) return false;
    return acceptsDuplicateRisk_;
}

// The callback of the previous task goes first, so a caller's token can no longer act on an old
// source. The source is replaced because one that was stopped stays stopped.
std::stop_token DeliveryResolutionModel::beginTask() {
    callerStop_.reset();
    taskStop_ = std::stop_source();
    return taskStop_.get_token();
}

void DeliveryResolutionModel::lookup(std::stop_token stop) {
    if (busy_ || finished_) return;
    busy_ = true;
    candidate_.reset();
    confirmsExisting_ = false;
    error_.reset();
    // Kept untrimmed, because the completion handler compares it with reference_ exactly, while
    // the lookup itself uses the trimmed text.
    const QString remembered = reference_;

    std::optional<QString> reference;
    if (const QString trimmed = reference_.trimmed(); !trimmed.isEmpty()) {
        try {
            reference = isComment_ ? commentReference(trimmed, hosts_)
                                   : DeliveryDraftModel::issueReference(trimmed, hosts_);
        } catch (...) {
            error_ = currentErrorText();
            busy_ = false;
            emit changed();
            return;
        }
    }
    emit changed();

    const std::stop_token token = beginTask();
    // A default token can never be stopped and needs no callback. If the caller's token is already
    // stopped, the callback runs during construction and the task starts with a stopped token. The
    // callback owns a copy of the source, which shares its stop state, so it does not touch the
    // model.
    if (stop.stop_possible())
        callerStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
            std::move(stop), [source = taskStop_]() mutable { source.request_stop(); });
    runInBackground(
        this,
        [shared = shared_, jobID = id_, reference, token] {
            return shared->resolver.existingResult(jobID, reference, token);
        },
        [this, remembered](TaskOutcome<DeliveryExistingResult> outcome) {
            callerStop_.reset();
            // A result for an older reference is discarded, but busy_ is cleared below in either
            // case.
            if (reference_ == remembered) {
                if (outcome.value) {
                    candidate_ = std::move(outcome.value);
                    lookupMessage_.reset();
                } else if (outcome.error) {
                    error_ = std::move(outcome.error);
                }
            }
            busy_ = false;
            emit changed();
        });
}

void DeliveryResolutionModel::prepareNew() {
    if (busy_ || finished_) return;
    busy_ = true;
    error_.reset();
    preview_.reset();
    // Consent given for an earlier preview must not carry over to the one about to be made.
    acceptsDuplicateRisk_ = false;
    reference_.clear();
    candidate_.reset();
    confirmsExisting_ = false;
    emit changed();

    const std::stop_token token = beginTask();
    runInBackground(
        this,
        [shared = shared_, jobID = id_, token] { return shared->resolver.existingResult(jobID, std::nullopt, token); },
        [this](TaskOutcome<DeliveryExistingResult> outcome) {
            // Cancellation ends the chain here, so busy_ has to be cleared; otherwise
            // prepareReplacement() does that.
            if (outcome.cancelled) {
                busy_ = false;
                emit changed();
                return;
            }
            if (outcome.value) {
                candidate_ = std::move(outcome.value);
                lookupMessage_ = foundMessage();
            } else {
                // A failed probe does not stop the preparation: its error is not published, this
                // message takes its place, and the preview is still made.
                lookupMessage_ = unknownMessage();
            }
            // Shows the probe's outcome while the preview is being prepared; busy_ is still set,
            // so canLink() stays false.
            emit changed();
            prepareReplacement();
        });
}

void DeliveryResolutionModel::prepareReplacement() {
    runInBackground(
        this,
        [shared = shared_, jobID = id_, token = taskStop_.get_token()] {
            return quillstone::prepareDeliveryReplacement(*shared->storage, shared->delivery, jobID, token);
        },
        [this](TaskOutcome<DeliveryReplacementPreview> outcome) {
            if (outcome.value)
                preview_ = std::move(outcome.value);
            else if (outcome.error)
                error_ = std::move(outcome.error);
            busy_ = false;
            emit changed();
        });
}

bool DeliveryResolutionModel::link() {
    if (!canLink()) return false;
    // canLink() has established that candidate_ holds a value; replace() relies on canReplace()
    // for preview_ in the same way.
    return settle([this] { shared_->delivery.linkDeliveryResult(*candidate_); });
}

bool DeliveryResolutionModel::replace() {
    if (!canReplace()) return false;
    return settle([this] { shared_->delivery.enqueueDeliveryReplacement(*preview_); });
}

bool DeliveryResolutionModel::settle(const std::function<void()>& write) {
    try {
        write();
    } catch (...) {
        // finished_ stays false and the candidate or preview is kept, so the same action can be
        // tried again.
        error_ = currentErrorText();
        emit changed();
        return false;
    }
    finished_ = true;
    emit changed();
    return true;
}

}  // namespace glimmerpad
