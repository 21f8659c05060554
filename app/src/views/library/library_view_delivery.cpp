// The one delivery sheet of the library window: the draft while the model
// holds one, else the queue.
#include "model/notebook_model.h"
#include "views/library/library_view.h"

namespace glimmerpad {

// Presenting straight away lets a sheet the model already asks for open as soon as its factory is
// there.
void LibraryView::setSheets(SheetFactories sheets)
{
    sheets_ = std::move(sheets);
    presentDelivery();
}

// Compares what the model wants shown with deliveryShown_, the key of the last presentation, and
// swaps the sheet when they differ. If the queue is up and a draft appears, the key moves from the
// queue's address to the draft's, so the queue sheet closes and the draft sheet opens.
void LibraryView::presentDelivery()
{
    const bool wanted =
        model_.showingDeliveryQueue() && model_.deliveryPresentation() == DeliveryPresentation::library;
    const std::shared_ptr<WorkflowHandle>& draft = model_.workflows().deliveryDraft;
    const void* key = nullptr;
    if (wanted)
        key = draft ? static_cast<const void*>(draft.get()) : static_cast<const void*>(model_.delivery());
    if (key == deliveryShown_)
        return;
    if (deliverySheet_) {
        // Replaced or no longer wanted: closed by the window, nothing written back.
        QDialog* old = deliverySheet_;
        // Cleared before done(), so the finished handler sees a different sheet and returns before
        // it touches the model.
        deliverySheet_.clear();
        old->done(QDialog::Rejected);
        old->deleteLater();
    }
    deliveryShown_ = key;
    if (!key)
        return;
    const auto& factory = draft ? sheets_.deliveryDraft : sheets_.deliveryQueue;
    QDialog* sheet = factory ? factory(this, [this] {
        if (deliverySheet_)
            deliverySheet_->done(QDialog::Rejected);
    })
                             : nullptr;
    if (!sheet)
        return;
    deliverySheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        sheet->deleteLater();
        if (deliverySheet_ != sheet)
            return;
        // Both fields are reset before the model call, so a presentDelivery set off by that call
        // finds no sheet to close.
        deliverySheet_.clear();
        deliveryShown_ = nullptr;
        if (model_.deliveryPresentation() == DeliveryPresentation::library)
            model_.setShowingDeliveryQueue(false);
    });
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

}  // namespace glimmerpad
