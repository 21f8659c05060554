// The review of the shareable description of an item with a privacy effect:
// recorded for the revision the sheet was opened with, refused when the item
// changed since.
#include "model/error_text.h"
#include "model/notebook_model.h"
#include "store/notebook_store.h"

namespace glimmerpad {

void NotebookModel::reviewSharedNote(const quillstone::CaptureItem& item) { setSharedNoteReviewItem(item); }

bool NotebookModel::saveSharedNoteReview(const quillstone::CaptureItem& item, const QString& note) {
    quillstone::NotebookStore* const open = store();
    if (!open) return false;
    try {
        flushDrafts();
        open->reviewSharedNote(item.id, item.revision, note);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].id != item.id) continue;
            std::vector<quillstone::CaptureItem> fresh = items_;
            fresh[i] = open->item(item.id);
            setItems(std::move(fresh));  // also resets the copy feedback
            break;
        }
    } catch (...) {
        setErrorMessage(currentErrorText());
        return false;
    }
    publish(sharedNoteReviewItem_, std::nullopt);
    return true;
}

}  // namespace glimmerpad
