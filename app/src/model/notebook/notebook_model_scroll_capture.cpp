// The start of a scrolling capture and the model's answer to its changes. The
// panel, its session and its frame source are made by the controller factory;
// the model keeps the panel until its close callback ends it.
#include "capture/scroll_frame_capturing.h"
#include "model/common/error_text.h"
#include "model/library/ocr_controller.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "model/notebook/quick_note_panel_controlling.h"
#include "store/notebook_store.h"

#include <QPointer>

namespace glimmerpad {

void NotebookModel::startScrollCapture()
{
    startScrollCapture(nullptr, true);
}

void NotebookModel::startScrollCapture(std::unique_ptr<quillstone::ScrollFrameCapturing> frames, bool present)
{
    if (workflows_.scrollCapture) {
        workflows_.scrollCapture->show(present);
        return;
    }
    if (!canManageBackup() || workflows_.importDraft || !store() || !storage() || !selectedWorkID_ ||
        !services_.controllers)
        return;
    const auto work = std::find_if(works_.begin(), works_.end(),
                                   [&](const quillstone::Work& entry) { return entry.id == *selectedWorkID_; });
    if (work == works_.end())
        return;
    const auto project = std::find_if(projects_.begin(), projects_.end(),
                                      [&](const quillstone::Project& entry) { return entry.id == work->projectID; });
    if (project == projects_.end())
        return;
    if (!flushDraftsOrReport())
        return;

    LibraryControllerFactory::ScrollCaptureRequest request;
    request.target = *work;
    request.destination = project->destination();
    request.frames = std::move(frames);
    const QPointer<NotebookModel> self(this);
    // The sidebar steps aside for the panel and comes back when it closes.
    QuickNotePanelControlling* const sidebar = quickPanel();
    const bool sidebarWasVisible = sidebar && sidebar->isVisible();
    request.onChange = [self](const std::optional<QString>& itemID) {
        if (self)
            self->scrollCaptureChanged(itemID);
    };
    request.onClose = [self, sidebarWasVisible](const std::optional<QString>& workID) {
        if (self)
            self->finishScrollCapture(workID, sidebarWasVisible);
    };
    std::shared_ptr<ScrollCaptureHandle> panel;
    try {
        panel = services_.controllers->makeScrollCapture(library_, std::move(request));
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
        return;
    }
    if (!panel)
        return;
    workflows_.scrollCapture = panel;
    // Recognising every raw frame as it arrives costs seconds of processor
    // time a frame and competes with the frames; it waits for the panel.
    if (ocr_)
        ocr_->setHeld(true);
    emit changed();
    if (sidebar)
        sidebar->hide();
    panel->show(present);
}

void NotebookModel::scrollCaptureChanged(const std::optional<QString>& itemID)
{
    quillstone::NotebookStore* const open = store();
    if (!open)
        return;
    try {
        if (selectedProjectID_)
            publish(works_, open->works(*selectedProjectID_));
        reloadItems();
        if (itemID && std::any_of(items_.begin(), items_.end(),
                                  [&](const quillstone::CaptureItem& item) { return item.id == *itemID; }))
            setSelectedItemID(itemID);
        refreshMoveTargets();
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
        return;
    }
    refreshSearch();
    if (itemID)
        setStatusMessage(QStringLiteral("합친 이미지를 원래 작업에 저장했습니다. 원본은 별도 작업에 보존했습니다."));
}

}  // namespace glimmerpad
