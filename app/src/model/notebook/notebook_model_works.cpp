// Work operations of the selected project and the text-only note.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

namespace glimmerpad {

namespace {

// Creates, selects, renames, pins, reorders, trashes and restores works, and adds text-only notes.
// Most operations check the model's state first, then run their store calls inside perform and
// bring the shown lists and selection in line with the store afterwards. IDs are copied out of the
// selection members before perform, because loading replaces those members while the lambda still
// needs the old value. indexOfWork finds a work's position in works_ for selecting and for moving.
std::optional<std::size_t> indexOfWork(const std::vector<quillstone::Work>& works, const QString& workID)
{
    for (std::size_t i = 0; i < works.size(); ++i) {
        if (works[i].id == workID)
            return i;
    }
    return std::nullopt;
}

}  // namespace

void NotebookModel::newWork()
{
    if (!selectedProjectID_)
        return;
    const QString projectID = *selectedProjectID_;
    perform([&](quillstone::NotebookStore& open) {
        load(open.selectProject(projectID, std::nullopt, true));
        clearSearch();
        setShowingTrash(false);
    });
}

// Takes only a work that is listed and belongs to the selected project, so the project stays as it
// is and just the work, its items and the item selection are replaced. The first item becomes
// selected, or none if the work is empty.
void NotebookModel::selectWork(QString workID)
{
    const auto index = indexOfWork(works_, workID);
    if (!index || !selectedProjectID_ || works_[*index].projectID != *selectedProjectID_)
        return;
    perform([&](quillstone::NotebookStore& open) {
        open.selectWork(workID);
        setSelectedWorkID(workID);
        setItems(open.items(workID));
        setSelectedItemID(items_.empty() ? std::nullopt : std::optional<QString>(items_.front().id));
        clearSearch();
        setShowingTrash(false);
    });
}

// Unlike selectWork, this does not require the work to be in works_. It may belong to another
// project, so the store's whole selection is loaded instead of the items alone.
bool NotebookModel::openRecentWork(const QString& workID)
{
    return perform([&](quillstone::NotebookStore& open) {
        open.selectWork(workID);
        const std::optional<quillstone::Selection> selection = open.selection();
        // Throwing ends the lambda before anything is loaded or the search is cleared.
        if (!selection)
            throw quillstone::StoreError::notFound(workID);
        load(*selection);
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
        const quillstone::CaptureItem added = open.addItem(workID, quillstone::SourceKind::note, QString(), std::nullopt);
        // The list is read again before the new item is selected, so that the selection points at
        // an item the list contains.
        setItems(open.items(workID));
        setSelectedItemID(added.id);
    });
}

bool NotebookModel::renameWork(QString workID, const QString& title)
{
    quillstone::NotebookStore* const open = store();
    if (!open)
        return false;
    try {
        flushDrafts();
        open->renameWork(workID, title);
        // The selection is loaded again so that the new title reaches the lists the views show.
        if (const std::optional<quillstone::Selection> selection = open->selection())
            load(*selection);
        setErrorMessage(std::nullopt);
        return true;
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
        return false;
    }
}

void NotebookModel::setWorkPinned(QString workID, bool pinned)
{
    perform([&](quillstone::NotebookStore& open) {
        open.setWorkPinned(workID, pinned);
        refreshWorkLists();
    });
}

// A move is possible only in the manual order, to a position inside the list, and between two
// works with the same pin state, so that pinned and unpinned works do not mix.
bool NotebookModel::canMoveWork(const QString& workID, int offset) const
{
    if (workSort_ != WorkSort::manual)
        return false;
    const auto index = indexOfWork(works_, workID);
    if (!index)
        return false;
    // The sum is signed because an unsigned index would wrap: index 0 with offset -1 gives -1 here
    // and is refused, as is index 2 with offset 1 in a list of three.
    const auto target = static_cast<std::ptrdiff_t>(*index) + offset;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(works_.size()))
        return false;
    const auto pinned = [this](const QString& id) -> std::optional<bool> {
        const auto details = workDetails_.constFind(id);
        if (details == workDetails_.constEnd())
            return std::nullopt;
        return details->isPinned;
    };
    // A work without details yields no value, which equals another missing value but neither true
    // nor false.
    return pinned(workID) == pinned(works_[static_cast<std::size_t>(target)].id);
}

void NotebookModel::moveWork(QString workID, int offset)
{
    if (!selectedProjectID_ || !canMoveWork(workID, offset))
        return;
    // canMoveWork has found the work and checked the target, so the index exists and the sum below
    // stays in range.
    const std::size_t from = *indexOfWork(works_, workID);
    const auto to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from) + offset);
    QStringList order;
    for (const quillstone::Work& work : works_)
        order.append(work.id);
    // The two works trade places and those between them stay: A, B, C with A moved by 2 becomes C,
    // B, A. The store is given the full order, not just the pair.
    order.swapItemsAt(static_cast<qsizetype>(from), static_cast<qsizetype>(to));
    const QString projectID = *selectedProjectID_;
    perform([&](quillstone::NotebookStore& open) {
        open.reorderWorks(projectID, order);
        refreshWorkLists();
    });
}

bool NotebookModel::trashWork(QString workID)
{
    if (!passesTrashGate(QStringLiteral("진행 중인 캡처·편집·전달을 마친 뒤 작업을 삭제해 주세요.")))
        return false;
    return perform([&](quillstone::NotebookStore& open) {
        // The selection and the item IDs are noted before trashWork runs, since showAfterTrash
        // needs to know what was there and what was selected beforehand.
        const std::optional<QString> workBefore = selectedWorkID_;
        const std::optional<QString> itemBefore = selectedItemID_;
        QStringList itemIDs;
        for (const quillstone::CaptureItem& item : open.items(workID))
            itemIDs.append(item.id);
        showAfterTrash(itemIDs, open.trashWork(workID), workBefore, itemBefore);
        if (delivery_)
            delivery_->refresh();
        setStatusMessage(QStringLiteral("작업을 휴지통으로 옮겼습니다. 캡처와 메모는 복원할 수 있습니다."));
    });
}

bool NotebookModel::restoreWork(QString workID)
{
    if (!passesTrashGate(QStringLiteral("진행 중인 캡처·편집·전달을 마친 뒤 작업을 복원해 주세요.")))
        return false;
    return perform([&](quillstone::NotebookStore& open) {
        // Noted before the restore so that showAfterRestore receives the item that was selected
        // until then.
        const std::optional<QString> itemBefore = selectedItemID_;
        open.restoreWork(workID);
        showAfterRestore(itemBefore);
        if (delivery_)
            delivery_->refresh();
        setStatusMessage(QStringLiteral("작업을 복원했습니다. 전송은 자동으로 재개하지 않습니다."));
    });
}

}  // namespace glimmerpad
