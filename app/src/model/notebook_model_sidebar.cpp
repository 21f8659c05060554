// Item operations that the quick-note sidebar calls: finishing a note,
// reordering, trashing and moving an item, finishing the quick notes and
// capturing after the selected note.
#include "model/error_text.h"
#include "model/notebook_model.h"
#include "model/quick_note_panel_controlling.h"
#include "store/notebook_store.h"

#include <algorithm>

namespace glimmerpad {

namespace {

// Gives a position rather than an iterator, because the callers apply it to a copy of the list.
// Nothing is returned when the item is not in the list.
std::optional<std::size_t> indexOf(const std::vector<quillstone::CaptureItem>& items, const QString& itemID)
{
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const quillstone::CaptureItem& item) { return item.id == itemID; });
    if (found == items.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - items.begin());
}

}  // namespace

void NotebookModel::completeNote(const QString& itemID)
{
    perform([&](quillstone::NotebookStore& open) {
        open.finalize(itemID);
        // An item outside the loaded list is still finalized in the store; only the list update is
        // skipped. The entry is read back after finalizing, so the list shows what the store now
        // holds.
        if (const auto index = indexOf(items_, itemID)) {
            std::vector<quillstone::CaptureItem> items = items_;
            items[*index] = open.item(itemID);
            setItems(std::move(items));
        }
        // setItems() resets the copy feedback too, but it is not reached when the item is not in
        // the list.
        invalidateCopyFeedback();
        setStatusMessage(QStringLiteral("메모를 저장했습니다."));
    });
}

bool NotebookModel::finishQuickNotes()
{
    const bool busy = isCapturing_ || isImporting_ || isBackingUp_ || isExporting_ || workflows_.storageRepair ||
                      workflows_.captureRecovery;
    if (busy || !store() || !selectedWorkID_) {
        setErrorMessage(QStringLiteral("진행 중인 작업을 마친 뒤 닫아 주세요."));
        return false;
    }
    // A copy, so finalizing and reloading work on the same identifier even if the selection
    // changes in between.
    const QString workID = *selectedWorkID_;
    try {
        // Drafts are written before the work is finalized, so that the text just typed is part of
        // it. A throw from any of these steps skips the hiding below and leaves the panel open.
        flushDrafts();
        store()->finalizeWork(workID);
        setItems(store()->items(workID));
        refreshWorkDetails();
    } catch (const std::exception& error) {
        setErrorMessage(QStringLiteral("저장하지 못해 창을 열어 두었습니다. ") + errorText(error));
        return false;
    }
    setErrorMessage(std::nullopt);
    setStatusMessage(QString::number(items_.size()) + QStringLiteral("개 항목을 저장했습니다."));
    // The panel is made on first use, so there may be none yet.
    if (quickPanel_)
        quickPanel_->hide();
    // A counter instead of a flag: each successful finish is a change of value, even when two
    // follow each other.
    publish(quickNoteCloseSequence_, quickNoteCloseSequence_ + 1);
    return true;
}

void NotebookModel::completeAndCapture()
{
    // Returns without a message, unlike finishQuickNotes(), which explains its refusal.
    if (isCapturing_ || isImporting_ || isBackingUp_ || workflows_.storageRepair || workflows_.scrollCapture ||
        !selectedWorkID_)
        return;
    // With capture recovery open, the request goes straight to capture(): no draft is written and
    // no item is finalized here.
    if (workflows_.captureRecovery) {
        capture(quillstone::CaptureMode::unified, std::nullopt);
        return;
    }
    try {
        flushDrafts();
        // Without a selected item the drafts are still written and the capture below still starts.
        if (selectedItemID_ && store()) {
            store()->finalize(*selectedItemID_);
            if (const auto index = indexOf(items_, *selectedItemID_)) {
                std::vector<quillstone::CaptureItem> items = items_;
                items[*index] = store()->item(*selectedItemID_);
                setItems(std::move(items));
            }
        }
    } catch (const std::exception& error) {
        // Stops before the capture, so a note that could not be saved stays in front of the
        // person.
        setErrorMessage(errorText(error));
        return;
    }
    capture(quillstone::CaptureMode::unified, std::nullopt);
}

}  // namespace glimmerpad
