// The storage-repair window: what it pauses while it is open, what it
// refreshes after each repair and what it resumes when it closes.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/library/ocr_controller.h"
#include "model/library/storage_repair_model.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace glimmerpad {

// Opens the storage-repair window with background work paused, and resumes that work on closing.
// Opening flushes drafts, notes whether delivery, OCR and the quick panel were active, then stops
// or hides them; closing brings back only what was noted. After a repair, storageRepaired reloads
// items, search, trash, delivery and pins.
StorageRepairModel* NotebookModel::storageRepair() const
{
    return dynamic_cast<StorageRepairModel*>(workflows_.storageRepair.get());
}

void NotebookModel::openStorageRepair()
{
    if (workflows_.storageRepair || !canManageBackup() || showingDeliveryQueue_ || workflows_.importDraft ||
        (delivery_ && delivery_->isProcessing()) || !storage())
        return;
    try {
        flushDrafts();
    } catch (...) {
        setErrorMessage(currentErrorText());
        return;
    }
    // Both states must be read before stopDelivery and stopOCR run, or closing would find nothing
    // to resume.
    resumeDeliveryAfterRepair_ = delivery_ && delivery_->isStarted();
    resumeOCRAfterRepair_ = ocr_ && ocr_->isStarted();
    stopDelivery();
    stopOCR();
    QuickNotePanelControlling* const panel = quickPanel();
    showSidebarAfterRepair_ = panel && panel->isVisible();
    if (panel)
        panel->hide();
    QPointer<NotebookModel> self(this);
    workflows_.storageRepair = std::make_shared<StorageRepairModel>(
        *storage(), [self] {
            if (self)
                self->storageRepaired();
        },
        services_.fileChooser);
    emit changed();
}

void NotebookModel::closeStorageRepair()
{
    if (!workflows_.storageRepair || workflows_.storageRepair->isBusy())
        return;
    // The window may be closing from inside the repair model's own call.
    std::shared_ptr<WorkflowHandle> closing = std::move(workflows_.storageRepair);
    // The empty queued call holds a reference until the event loop reaches it, so the repair model
    // is not destroyed while one of its own calls is still on the stack.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [closing] {}, Qt::QueuedConnection);
    if (resumeDeliveryAfterRepair_)
        startDelivery();
    if (resumeOCRAfterRepair_)
        startOCR();
    resumeDeliveryAfterRepair_ = false;
    resumeOCRAfterRepair_ = false;
    // The flag is cleared before showQuickNote runs, so nothing that call sets off can see it
    // still raised.
    if (std::exchange(showSidebarAfterRepair_, false))
        showQuickNote();
    emit changed();
}

void NotebookModel::storageRepaired()
{
    ++imageGeneration_;
    try {
        reloadItems();
    } catch (...) {
        setErrorMessage(currentErrorText());
        return;
    }
    refreshSearch();
    refreshTrash();
    if (delivery_)
        delivery_->refresh();
    if (pins_)
        pins_->refresh();
    emit changed();
}

}  // namespace glimmerpad
