// Entry points the shell calls. Selecting a project and cancelling a capture
// are complete here; the others are the places where the organisation
// operations (new work, notes, recent works) and the workflows (capture,
// scrolling capture, image import, storage repair, preview upkeep) attach
// their bodies. Until then they leave the model unchanged.
#include "capture/screen_capturing.h"
#include "model/notebook_model.h"
#include "store/notebook_store.h"

namespace glimmerpad {

void NotebookModel::selectProject(const QString& projectID)
{
    perform([&](quillstone::NotebookStore& open) {
        load(open.selectProject(projectID, std::nullopt, false));
        setShowingTrash(false);
    });
}

void NotebookModel::cancelCapture()
{
    if (services_.captureService)
        services_.captureService->cancel();
}

bool NotebookModel::openRecentWork(const QString&) { return false; }

void NotebookModel::newWork()
{
    if (!selectedProjectID_)
        return;
    const QString projectID = *selectedProjectID_;
    perform([&](quillstone::NotebookStore& open) {
        const quillstone::Work work = open.createWork(projectID, QStringLiteral("새 작업"));
        open.selectWork(work.id);
        load(quillstone::Selection{1, projectID, work.id});
        clearSearch();
        setShowingTrash(false);
    });
}

void NotebookModel::addNote()
{
    if (!selectedWorkID_)
        return;
    const QString workID = *selectedWorkID_;
    perform([&](quillstone::NotebookStore& open) {
        const quillstone::CaptureItem item = open.addItem(workID, quillstone::SourceKind::note, QString(), std::nullopt);
        setItems(open.items(workID));
        invalidateCopyFeedback();
        setSelectedItemID(item.id);
    });
}

void NotebookModel::capture(quillstone::CaptureMode, const std::optional<QString>&) {}

void NotebookModel::startScrollCapture()
{
    if (workflows_.scrollCapture)
        workflows_.scrollCapture->showWindow();
}

void NotebookModel::chooseImages(const std::optional<QString>&) {}

void NotebookModel::openStorageRepair() {}

void NotebookModel::runAutomaticPreviewCleanup() {}

}  // namespace glimmerpad
