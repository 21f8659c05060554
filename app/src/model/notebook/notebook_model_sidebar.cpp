// Item operations that the quick-note sidebar calls: finishing a note,
// reordering, trashing and moving an item, finishing the quick notes and
// capturing after the selected note.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/quick_note_panel_controlling.h"
#include "store/notebook_store.h"

namespace glimmerpad {

void NotebookModel::completeNote(QString itemID)
{
    perform([&](quillstone::NotebookStore& open) {
        open.finalize(itemID);
        refreshListedItem(itemID);
        setStatusMessage(QStringLiteral("메모를 저장했습니다."));
    });
}

bool NotebookModel::finishQuickNotes()
{
    const bool busy = isCapturing_ || isImporting_ || isBackingUp_ || isExporting_ || workflows_.storageRepair ||
                      workflows_.captureRecovery;
    if (busy) {
        setErrorMessage(QStringLiteral("진행 중인 작업을 마친 뒤 닫아 주세요."));
        return false;
    }
    // A library that takes no writes has nothing to save: the panel closes.
    if (savingUnavailableReason()) {
        if (quickPanel_)
            quickPanel_->hide();
        publish(quickNoteCloseSequence_, quickNoteCloseSequence_ + 1);
        return true;
    }
    if (!selectedWorkID_) {
        setErrorMessage(QStringLiteral("진행 중인 작업을 마친 뒤 닫아 주세요."));
        return false;
    }
    const QString workID = *selectedWorkID_;
    try {
        flushDrafts();
        store()->finalizeWork(workID);
        reloadItems();
    } catch (const std::exception& error) {
        setErrorMessage(QStringLiteral("저장하지 못해 창을 열어 두었습니다. ") + errorText(error));
        return false;
    }
    setErrorMessage(std::nullopt);
    // Closing a work with nothing in it saved nothing: no line says so.
    setStatusMessage(items_.empty() ? std::nullopt
                                    : std::optional<QString>(QString::number(items_.size()) +
                                                             QStringLiteral("개 항목을 저장했습니다.")));
    if (quickPanel_)
        quickPanel_->hide();
    publish(quickNoteCloseSequence_, quickNoteCloseSequence_ + 1);
    return true;
}

void NotebookModel::completeAndCapture()
{
    if (workflows_.captureRecovery) {
        setShowingCaptureRecovery(true);
        setErrorMessage(QStringLiteral("저장하지 못한 이미지를 먼저 보관해 주세요."));
        return;
    }
    // An import does not stop the completion; the capture refuses it itself.
    if (workflows_.storageRepair || workflows_.scrollCapture || isCapturing_ || isBackingUp_ || !store())
        return;
    try {
        flushDrafts();
        if (selectedItemID_) {
            const QString itemID = *selectedItemID_;
            store()->finalize(itemID);
            refreshListedItem(itemID);
        }
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
        return;
    }
    capture(quillstone::CaptureMode::unified, std::nullopt);
}

}  // namespace glimmerpad
