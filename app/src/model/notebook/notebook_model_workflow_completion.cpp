// What the model does when a workflow window it opened comes to its end.
#include "model/library/capture_recovery_model.h"
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"

#include <QMetaObject>

namespace glimmerpad {

// Closes off workflows and reports how they ended. finishCaptureRecovery releases the recovery
// handle, counts a saved capture and reloads the list if its work is still shown;
// finishChoosingImages turns chosen paths into URLs and stages them as imports.
// flushDraftsOrReport gives callers a yes or no where flushDrafts would throw.
void NotebookModel::finishCaptureRecovery(const QString& ticketWorkID,
                                          const std::optional<quillstone::CaptureItem>& item)
{
    // The recovery model is calling us: it is released once its call returns.
    std::shared_ptr<WorkflowHandle> finished = std::move(workflows_.captureRecovery);
    QMetaObject::invokeMethod(this, [finished] {}, Qt::QueuedConnection);
    publish(showingCaptureRecovery_, false);
    if (item)
        publish(savedCaptureSequence_, savedCaptureSequence_ + 1);

    // The user may have gone to another work meanwhile; its list and selection then stay untouched
    // and only the messages change.
    if (selectedWorkID_ && *selectedWorkID_ == ticketWorkID) {
        try {
            reloadItems();
        } catch (const std::exception& error) {
            setErrorMessage(errorText(error));
            // Leaving here keeps the reload error on view, which the lines below would clear and
            // replace with a success message.
            return;
        }
        if (item)
            setSelectedItemID(item->id);
    }
    setErrorMessage(std::nullopt);
    setStatusMessage(item ? QStringLiteral("원래 작업에 캡처를 저장했습니다.")
                          : QStringLiteral("캡처 원본을 다른 위치에 보관했습니다. 기존 메모는 그대로입니다."));
}

// False means the drafts were not written and the error is already set, so a caller only has to
// stop.
bool NotebookModel::flushDraftsOrReport()
{
    try {
        flushDrafts();
        return true;
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
        return false;
    }
}

void NotebookModel::finishChoosingImages(const QStringList& paths, const std::optional<QString>& attachingToItemID,
                                         SheetHost host)
{
    if (paths.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    stageImports(urls, attachingToItemID, host);
}

}  // namespace glimmerpad
