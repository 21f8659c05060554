/*
 * Registers the function that opens the delivery queue.
 */
#include "shell/delivery_sheets.h"

#include "model/delivery/delivery_controller.h"
#include "model/notebook/notebook_model.h"
#include "views/delivery/delivery_queue_view.h"

namespace glimmerpad {

void fillDeliverySheets(SheetFactories& sheets, ShellModel& model) {
    ShellModel* shell = &model;
    sheets.deliveryQueue = [shell](QWidget* parent, SheetFactories::Close close) -> QDialog* {
        auto* notebook = qobject_cast<NotebookModel*>(shell);
        // Looked up at each opening, not at registration, so the sheet uses the controller the
        // notebook has then; with none, no sheet is made.
        auto* controller = notebook ? dynamic_cast<DeliveryController*>(notebook->delivery()) : nullptr;
        if (!controller) return nullptr;
        return new DeliveryQueueView(*controller, std::move(close), parent);
    };
}

}  // namespace glimmerpad
