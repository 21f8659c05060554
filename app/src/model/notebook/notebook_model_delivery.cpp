// Handing the selected work to a send-to-Linear draft: the project must be
// connected, the work's document is built off the GUI thread and checked
// against the store before the draft opens, and the draft's submit saves the
// notes first.
#include "model/common/background_task.h"
#include "model/delivery/delivery_draft_model.h"
#include "model/common/error_text.h"
#include "model/notebook/linear_destination.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "sharing/sharing_document.h"
#include "sharing/work_sharing_snapshot.h"
#include "util/document_error.h"

namespace glimmerpad {

DeliveryDraftModel* NotebookModel::deliveryDraft() const {
    return dynamic_cast<DeliveryDraftModel*>(workflows_.deliveryDraft.get());
}

void NotebookModel::beginWorkDelivery(DeliveryPresentation presentation) {
    if (workflows_.storageRepair || workflows_.scrollCapture || isPreparingDelivery_ || isBackingUp_ ||
        isImporting_ || isCapturing_ || showingDeliveryQueue_ || !selectedWorkID_ || !store() || !storage())
        return;
    const std::optional<quillstone::Destination> destination = selectedDestination(*this);
    if (!destination) {
        setErrorMessage(noLinearConnectionText());
        return;
    }
    if (!flushDraftsOrReport()) return;
    publish(isPreparingDelivery_, true);
    setErrorMessage(std::nullopt);

    // The task keeps what it started from: the library, the work and the
    // project's record as read now.
    const std::shared_ptr<OpenLibrary> library = library_;
    const QString workID = *selectedWorkID_;
    const QString projectName = currentProjectName();
    runInBackground(
        this, [library, workID] { return quillstone::prepareDocument(*library->storage(), workID); },
        [this, library, destination = *destination, projectName,
         presentation](TaskOutcome<quillstone::SharingDocument> prepared) {
            if (!prepared.value) {
                // Nothing stops this task: a stop is reported like any failure.
                setOutputRefusal(prepared.error.value_or(
                    quillstone::DocumentError(quillstone::DocumentError::Code::writingFailed).description()));
                publish(isPreparingDelivery_, false);
                return;
            }
            try {
                writeTypedDrafts();  // notes typed while it was built reach the store
                quillstone::validateSharingSnapshot(library->store(), prepared.value->snapshot);
                std::shared_ptr<DeliveryDraftModel> draft;
                if (services_.controllers) {
                    draft = services_.controllers->makeDeliveryDraft(
                        library, {std::move(*prepared.value), destination, projectName});
                }
                if (draft) {
                    workflows_.deliveryDraft = std::move(draft);
                    emit changed();
                    presentDeliveryQueue(presentation);
                }
            } catch (...) {
                setOutputRefusal(currentErrorText());
            }
            publish(isPreparingDelivery_, false);
        });
}

void NotebookModel::submitDeliveryDraft() {
    DeliveryDraftModel* draft = deliveryDraft();
    if (!draft) return;
    try {
        flushDrafts();
    } catch (...) {
        draft->setError(currentErrorText());  // shown by the draft's sheet
        return;
    }
    if (!draft->submit()) return;  // the draft shows why
    workflows_.deliveryDraft.reset();
    emit changed();
    if (delivery_) delivery_->refresh();
    try {
        reloadItems();
    } catch (...) {
        setErrorMessage(currentErrorText());
    }
}

void NotebookModel::closeDeliveryDraft() {
    if (!workflows_.deliveryDraft) return;
    workflows_.deliveryDraft.reset();
    emit changed();
}

}  // namespace glimmerpad
