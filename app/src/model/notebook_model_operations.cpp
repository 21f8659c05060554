// Entry points the shell calls. Selecting a project and cancelling a capture
// are complete here; the others are the places where the workflows (storage
// repair, preview upkeep) attach their bodies. Until then they leave the model unchanged.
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


void NotebookModel::runAutomaticPreviewCleanup() {}

}  // namespace glimmerpad
