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
    cancelCaptureFor(QStringLiteral("캡처 취소를 눌렀습니다."));
}

}  // namespace glimmerpad
