// Completing notes: the review of the note a redacted capture shares, and the
// one-item refresh the completions end with.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

#include <algorithm>
#include <utility>

namespace glimmerpad {

void NotebookModel::refreshListedItem(const QString& itemID)
{
    const auto listed = std::find_if(items_.begin(), items_.end(),
                                     [&](const quillstone::CaptureItem& item) { return item.id == itemID; });
    if (listed == items_.end())
        return;
    const auto index = listed - items_.begin();
    std::vector<quillstone::CaptureItem> items = items_;
    items[static_cast<std::size_t>(index)] = store()->item(itemID);
    // Publishing the list also returns the copy feedback to idle.
    setItems(std::move(items));
}

void NotebookModel::reviewSharedNote(const quillstone::CaptureItem& item) { setSharedNoteReviewItem(item); }

bool NotebookModel::saveSharedNoteReview(const quillstone::CaptureItem& item, const QString& note)
{
    if (!store())
        return false;
    try {
        flushDrafts();
        // The revision the review began with: a note or image changed since
        // makes the store refuse the review as stale.
        store()->reviewSharedNote(item.id, item.revision, note);
        refreshListedItem(item.id);
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
        return false;
    }
    std::function<void()> resume = std::exchange(afterSharedNoteReview_, nullptr);
    setSharedNoteReviewItem(std::nullopt);
    // The reminder that asked for this review has been answered.
    if (statusMessage_ == quillstone::StoreError(quillstone::StoreError::Code::reviewRequired).description())
        setStatusMessage(std::nullopt);
    // The output that asked for the review goes on once the sheet has closed
    // (it may open a dialog of its own, or the next review it needs).
    if (resume)
        QMetaObject::invokeMethod(this, std::move(resume), Qt::QueuedConnection);
    return true;
}

}  // namespace glimmerpad
