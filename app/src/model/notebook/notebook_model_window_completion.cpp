// What the model does when the scrolling-capture panel closes and when the
// annotation editor saves an edit.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/library/ocr_controller.h"
#include "model/notebook/quick_note_panel_controlling.h"
#include "store/notebook_store.h"

#include <QMetaObject>

namespace glimmerpad {

// Brings the model up to date after a window has done its work. finishScrollCapture gives up the
// panel's handle, lifts the hold on recognition, optionally shows the sidebar and then loads the
// work the capture came from, if one was given. finishAnnotationSave drops the item's pins,
// refreshes recognition, replaces the item in the shown list and rereads the work details.
void NotebookModel::finishScrollCapture(const std::optional<QString>& sourceWorkID, bool showSidebar)
{
    // The panel is calling us: release it only once its call has returned.
    const std::optional<QString> workID = sourceWorkID;
    std::shared_ptr<ScrollCaptureHandle> closed = std::move(workflows_.scrollCapture);
    if (ocr_)
        ocr_->setHeld(false);
    QMetaObject::invokeMethod(this, [closed] {}, Qt::QueuedConnection);
    emit changed();
    if (showSidebar)
        if (QuickNotePanelControlling* const sidebar = quickPanel())
            sidebar->show(false);
    if (!workID)
        return;
    perform([&](quillstone::NotebookStore& open) {
        open.selectWork(*workID);
        if (const std::optional<quillstone::Selection> selection = open.selection())
            load(*selection);
        clearSearch();
        setShowingTrash(false);
    });
}

void NotebookModel::finishAnnotationSave(const quillstone::CaptureItem& saved)
{
    // The copy is needed because a reference into items_ would dangle once setItems replaces that
    // list.
    const quillstone::CaptureItem item = saved;
    if (pins_)
        pins_->invalidate(item.id);
    if (ocr_)
        ocr_->refresh();
    const auto listed = std::find_if(items_.begin(), items_.end(),
                                     [&](const quillstone::CaptureItem& entry) { return entry.id == item.id; });
    // An item of a work that is not shown is missing from items_; the list is then left alone and
    // only the work details are reread.
    if (listed != items_.end()) {
        std::vector<quillstone::CaptureItem> items = items_;
        items[static_cast<std::size_t>(listed - items_.begin())] = item;
        setItems(std::move(items));
    }
    try {
        refreshWorkDetails();
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
    }
}

}  // namespace glimmerpad
