// Project operations, and the gate and re-selection shared with the work trash.
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"

#include <QScopedValueRollback>

namespace glimmerpad {

// Creates, renames, trashes and restores projects through perform, then brings selection, search,
// pins, shortcuts and delivery back in line. Trashing and restoring must first get past
// passesTrashGate, and each ends in its own showAfter method, which loads the store's selection
// before it deals with search. The earlier selection is noted before the store changes, because
// loading may replace it.
bool NotebookModel::passesTrashGate(const QString& refusal)
{
    if (canManageBackup() && !workflows_.importDraft)
        return true;
    setErrorMessage(refusal);
    return false;
}

// Selects the earlier item again only if it is in the current items_, so this has to run after the
// list is reloaded. With no earlier item, or one that is gone, the selection stays as loading left
// it.
void NotebookModel::reselectItem(const std::optional<QString>& itemBefore)
{
    if (!itemBefore)
        return;
    for (const quillstone::CaptureItem& item : items_) {
        if (item.id == *itemBefore) {
            setSelectedItemID(itemBefore);
            return;
        }
    }
}

void NotebookModel::showAfterTrash(const QStringList& trashedItemIDs, const quillstone::Selection& next,
                                   const std::optional<QString>& workBefore, const std::optional<QString>& itemBefore)
{
    if (pins_) {
        for (const QString& itemID : trashedItemIDs)
            pins_->close(itemID);
    }
    {
        // Whether the search survives is decided below, once the new selection is known, so
        // loading must not drop it. The rollback resets the flag even if load throws.
        const QScopedValueRollback keep(loadKeepsSearch_, true);
        load(next);
    }
    // The view stays only if the same work is still selected. An empty workBefore takes the other
    // branch, even when no work is selected now either.
    if (workBefore && selectedWorkID_ == workBefore) {
        reselectItem(itemBefore);
        refreshSearchAfterItemChange(trashedItemIDs);
    } else {
        clearSearch();
        setShowingTrash(false);
    }
}

void NotebookModel::showAfterRestore(const std::optional<QString>& itemBefore)
{
    if (const std::optional<quillstone::Selection> selection = store()->selection()) {
        const std::optional<QString> projectBefore = selectedProjectID_;
        {
            const QScopedValueRollback keep(loadKeepsSearch_, true);
            load(*selection);
        }
        // Hits from all projects, or from the project still open, can stay on screen until the
        // delayed refresh. If a project-scoped search now points at another project, its old hits
        // are replaced at once.
        if (searchScope_ == SearchScope::allProjects || selectedProjectID_ == projectBefore)
            refreshSearchAfterItemChange();
        else
            refreshSearch();
    }
    reselectItem(itemBefore);
    leaveEmptiedTrash();
}

void NotebookModel::leaveEmptiedTrash()
{
    // Nothing is left to restore: the view that said so would stand between
    // the person and what was just brought back.
    if (readingTrash_) {
        // The trash lists are still being read, so the decision waits; refreshTrash calls back
        // here when that read ends.
        leaveTrashWhenRead_ = true;
        return;
    }
    if (showingTrash_ && trashedProjects_.empty() && trashedWorks_.empty() && trashedItems_.empty())
        setShowingTrash(false);
}

void NotebookModel::createProject(const QString& name)
{
    perform([&](quillstone::NotebookStore& open) {
        const quillstone::Project project = open.createProject(name);
        load(open.selectProject(project.id, std::nullopt, false));
    });
}

bool NotebookModel::renameProject(QString projectID, const QString& name)
{
    return perform([&](quillstone::NotebookStore& open) {
        open.renameProject(projectID, name);
        publish(projects_, open.projects());
        refreshMoveTargets();
    });
}

bool NotebookModel::trashProject(QString projectID)
{
    if (!passesTrashGate(QStringLiteral("진행 중인 캡처·편집·전달을 마친 뒤 프로젝트를 삭제해 주세요.")))
        return false;
    return perform([&](quillstone::NotebookStore& open) {
        const std::optional<QString> workBefore = selectedWorkID_;
        const std::optional<QString> itemBefore = selectedItemID_;
        // The IDs are collected before trashProject runs below; showAfterTrash needs them to close
        // pins and take the hits out of the search results.
        QStringList itemIDs;
        for (const quillstone::Work& work : open.works(projectID)) {
            for (const quillstone::CaptureItem& item : open.items(work.id))
                itemIDs.append(item.id);
        }
        showAfterTrash(itemIDs, open.trashProject(projectID), workBefore, itemBefore);
        if (shortcuts_) {
            shortcuts_->retryFailed();
            refreshShortcutState();
        }
        if (delivery_)
            delivery_->refresh();
        setStatusMessage(QStringLiteral("프로젝트를 휴지통으로 옮겼습니다. 캡처와 메모는 복원할 수 있습니다."));
    });
}

bool NotebookModel::restoreProject(QString projectID)
{
    if (!passesTrashGate(QStringLiteral("진행 중인 캡처·편집·전달을 마친 뒤 프로젝트를 복원해 주세요.")))
        return false;
    return perform([&](quillstone::NotebookStore& open) {
        const std::optional<QString> itemBefore = selectedItemID_;
        open.restoreProject(projectID);
        showAfterRestore(itemBefore);
        if (shortcuts_) {
            shortcuts_->retryFailed();
            refreshShortcutState();
        }
        if (delivery_)
            delivery_->refresh();
        QString status = QStringLiteral("프로젝트를 복원했습니다. 전송은 자동으로 재개하지 않습니다.");
        if (shortcutMessage_)
            status += QLatin1Char(' ') + *shortcutMessage_;
        setStatusMessage(status);
    });
}

}  // namespace glimmerpad
