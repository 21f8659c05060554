/*
 * Keeps a flat copy of the notebook's items for the view and turns differences into the smallest
 * fitting model signals. sync() compares a fresh snapshot with the rows in three passes that must
 * run in this order: removals, an order check, then insertions and changes. syncNote() is the
 * short path for typing and touches one note. data() answers from the copy alone, so a change in
 * the notebook is invisible until one of the two has run.
 */
#include "views/sidebar/sidebar_item_list_model.h"

#include "model/notebook/notebook_model.h"

#include <QHash>

namespace glimmerpad {

SidebarItemListModel::SidebarItemListModel(NotebookModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model)
{
    connect(&model_, &NotebookModel::noteChanged, this, &SidebarItemListModel::syncNote);
}

void SidebarItemListModel::syncNote(const QString& itemID)
{
    // A linear search; ids are unique, so it stops at the first match. An id without a row is
    // ignored and is left for the next sync().
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id != itemID)
            continue;
        QString note = model_.note(itemID);
        // An unchanged note emits nothing, which spares the view a repaint.
        if (note != rows_[i].note) {
            rows_[i].note = std::move(note);
            const QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed, {Qt::DisplayRole, NoteRole});
        }
        return;
    }
}

void SidebarItemListModel::sync()
{
    std::vector<Row> next;
    next.reserve(model_.items().size());
    for (const quillstone::CaptureItem& item : model_.items()) {
        next.push_back({item.id, item.position, item.revision, model_.note(item.id), item.assetID.has_value(),
                        item.isFinalized});
    }

    // Removals: rows whose id is gone, from the bottom up.
    QHash<QString, int> wanted;
    for (int i = 0; i < static_cast<int>(next.size()); ++i)
        wanted.insert(next[static_cast<std::size_t>(i)].id, i);
    // Going down keeps the indexes still to be visited valid, as an erase shifts only the rows
    // below it.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(rows_[static_cast<std::size_t>(i)].id)) {
            beginRemoveRows({}, i, i);
            rows_.erase(rows_.begin() + i);
            endRemoveRows();
        }
    }
    // A changed order of the remaining rows is one reset (reorders are rare).
    std::vector<QString> kept;
    // Collects the surviving ids in their new order. Old A, B, C against new A, C, B gives A, C,
    // B, which differs from the rows and leads to the reset.
    for (const Row& row : next) {
        for (const Row& old : rows_) {
            if (old.id == row.id) {
                kept.push_back(row.id);
                break;
            }
        }
    }
    bool sameOrder = kept.size() == rows_.size();
    for (std::size_t i = 0; sameOrder && i < kept.size(); ++i)
        sameOrder = kept[i] == rows_[i].id;
    if (!sameOrder) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
        return;
    }
    // Insertions in the new order, then changed rows.
    for (int i = 0; i < static_cast<int>(next.size()); ++i) {
        const auto at = static_cast<std::size_t>(i);
        // With the order known to agree, a mismatch can only be a new row. Rows A, C against A, B,
        // C: at 1, C is not B, so B goes in; at 2, C matches again.
        if (at >= rows_.size() || rows_[at].id != next[at].id) {
            beginInsertRows({}, i, i);
            rows_.insert(rows_.begin() + i, next[at]);
            endInsertRows();
        } else if (!(rows_[at] == next[at])) {
            rows_[at] = next[at];
            // No roles are named, which tells the view that any of them may have changed.
            emit dataChanged(index(i), index(i));
        }
    }
}

int SidebarItemListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent must report 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NoteRole:
        // The placeholder comes out of the note role itself, so a reader of this role cannot tell
        // an empty note from one with that text; rows() has the stored note.
        return row.note.isEmpty() ? QStringLiteral("메모 추가하기") : row.note;
    case ItemIDRole:
        return row.id;
    case NumberRole:
        return static_cast<qlonglong>(row.position + 1);
    case KindRole:
        return row.hasImage ? QStringLiteral("캡처") : QStringLiteral("메모");
    case HasImageRole:
        return row.hasImage;
    case FinalizedRole:
        return row.finalized;
    case RevisionRole:
        return static_cast<qlonglong>(row.revision);
    case Qt::AccessibleTextRole:
        return QString::number(row.position + 1) + QStringLiteral("번 캡처 상세 열기");
    default:
        return {};
    }
}

}  // namespace glimmerpad
