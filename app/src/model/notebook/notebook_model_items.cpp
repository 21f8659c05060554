// Item organisation: order, trash, moves and splitting an item into a work.
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"
#include "util/text.h"

#include <QScopedValueRollback>

namespace glimmerpad {

QString NotebookModel::splitTitle(const QString& note)
{
    const QStringList lines = note.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString title = lines.isEmpty() ? QString() : quillstone::truncateGraphemes(lines.front(), 60);
    // A line of blanks alone would be trimmed to nothing by the store, which
    // then refuses the split: such a note gets the default title.
    if (!quillstone::validName(title))
        return QStringLiteral("새 작업");
    return title;
}

void NotebookModel::reorderItem(QString itemID, int offset)
{
    if (!selectedWorkID_)
        return;
    const auto listed = std::find_if(items_.begin(), items_.end(),
                                     [&](const quillstone::CaptureItem& item) { return item.id == itemID; });
    if (listed == items_.end())
        return;
    const auto from = static_cast<qsizetype>(listed - items_.begin());
    const qsizetype to = from + offset;
    if (to < 0 || to >= static_cast<qsizetype>(items_.size()))
        return;
    QStringList order;
    for (const quillstone::CaptureItem& item : items_)
        order.append(item.id);
    order.swapItemsAt(from, to);
    const QString workID = *selectedWorkID_;
    perform([&](quillstone::NotebookStore& open) {
        open.reorder(workID, order);
        reloadItems();
    });
}

void NotebookModel::trashItem(QString itemID)
{
    perform([&](quillstone::NotebookStore& open) {
        open.trashItem(itemID);
        if (pins_)
            pins_->close(itemID);
        reloadItems();
        refreshTrash();
        refreshSearchAfterItemChange({itemID});
    });
}

void NotebookModel::restoreItem(QString itemID)
{
    perform([&](quillstone::NotebookStore& open) {
        open.restoreItem(itemID);
        reloadItems();
        refreshTrash();
        refreshSearchAfterItemChange();
        leaveEmptiedTrash();
    });
}

void NotebookModel::moveItem(QString itemID, const QString& toWorkID)
{
    perform([&](quillstone::NotebookStore& open) {
        open.moveItems(QStringList{itemID}, toWorkID);
        reloadItems();
        refreshSearchAfterItemChange();
        setStatusMessage(QStringLiteral("이미지와 설명을 함께 옮겼습니다."));
    });
}

void NotebookModel::moveCapture(QString movedID, const QString& toProjectID)
{
    // The caller's identifier may live in the lists that the reload replaces.
    const QString itemID = movedID;
    perform([&](quillstone::NotebookStore& open) {
        const std::optional<QString> projectBefore = selectedProjectID_;
        {
            const QScopedValueRollback keep(loadKeepsSearch_, true);
            load(open.moveCapture(itemID, toProjectID));
        }
        // Results of another project are not left on screen for a moment.
        if (searchScope_ == SearchScope::allProjects || selectedProjectID_ == projectBefore)
            refreshSearchAfterItemChange();
        else
            refreshSearch();
        setSelectedItemID(itemID);
        setStatusMessage(QStringLiteral("캡처와 메모의 프로젝트를 변경했습니다."));
    });
}

void NotebookModel::splitItem(const quillstone::CaptureItem& listed)
{
    // A copy: the caller's item may be an entry of the list the reload replaces.
    const quillstone::CaptureItem item = listed;
    const QString title = splitTitle(item.note);
    perform([&](quillstone::NotebookStore& open) {
        const quillstone::Work work = open.splitItems(QStringList{item.id}, item.workID, title);
        open.selectWork(work.id);
        if (const std::optional<quillstone::Selection> selection = open.selection())
            load(*selection);
        setSelectedItemID(item.id);
        clearSearch();
    });
}

}  // namespace glimmerpad
