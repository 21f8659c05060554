// Entry points the shell calls: selecting a project and cancelling a capture.
#include "capture/screen_capturing.h"
#include "model/notebook/notebook_model.h"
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

}  // namespace glimmerpad
