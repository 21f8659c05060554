/*
 * Feeds a list view from two independent sources: setItems() brings the stored records and
 * setDrafts() the unsaved notes, and shownNote() merges them whenever data() is asked for a text.
 * A draft whose item is not listed is kept and shows once its row arrives. Both setters compare
 * before they signal, so the view keeps its selection and any open editor where it can.
 */
#include "model/library/capture_items_model.h"

#include <utility>

namespace glimmerpad {

namespace {

// Indexes both lists without a bounds check, so `count` must not exceed the length of either.
bool sameIdentities(const std::vector<quillstone::CaptureItem>& a, const std::vector<quillstone::CaptureItem>& b,
                    std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (a[i].id != b[i].id)
            return false;
    return true;
}

}  // namespace

void CaptureItemsModel::setItems(const std::vector<quillstone::CaptureItem>& items)
{
    const std::size_t shown = items_.size();
    // With A, B shown, a new A, B, C updates rows 0 and 1 if needed and inserts row 2; B, A or a
    // lone A resets. An empty shown list passes trivially, so the first fill is an insert.
    if (items.size() >= shown && sameIdentities(items_, items, shown)) {
        for (std::size_t i = 0; i < shown; ++i) {
            if (items_[i] == items[i])
                continue;
            items_[i] = items[i];
            const QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
        if (items.size() > shown) {
            // Both bounds are inclusive: growing from 2 items to 5 announces rows 2 to 4, before
            // items_ itself grows.
            beginInsertRows({}, static_cast<int>(shown), static_cast<int>(items.size()) - 1);
            items_.insert(items_.end(), items.begin() + static_cast<std::ptrdiff_t>(shown), items.end());
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    items_ = items;
    endResetModel();
}

void CaptureItemsModel::setDrafts(const QMap<QString, QString>& drafts)
{
    if (drafts == drafts_)
        return;
    // The keys of both maps, so that a row whose draft vanished is looked at too.
    QStringList touched = drafts_.keys();
    for (auto draft = drafts.cbegin(); draft != drafts.cend(); ++draft)
        if (!drafts_.contains(draft.key()))
            touched.append(draft.key());
    // The new drafts are in place before any signal, because a view answers dataChanged() by
    // calling data().
    const QMap<QString, QString> before = std::exchange(drafts_, drafts);
    for (const QString& itemID : touched) {
        const int row = rowOf(itemID);
        if (row < 0)
            continue;
        const quillstone::CaptureItem& listed = items_[static_cast<std::size_t>(row)];
        // Compares texts, not the presence of a draft: dropping the draft "a" over a stored note
        // "a" sends nothing.
        if (before.value(itemID, listed.note) == shownNote(listed))
            continue;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
    }
}

QString CaptureItemsModel::shownNote(const quillstone::CaptureItem& item) const
{
    return drafts_.value(item.id, item.note);
}

// Null for a row out of range. The pointer leads into items_ and holds only until the next
// setItems().
const quillstone::CaptureItem* CaptureItemsModel::item(int row) const
{
    if (row < 0 || row >= static_cast<int>(items_.size()))
        return nullptr;
    return &items_[static_cast<std::size_t>(row)];
}

int CaptureItemsModel::rowOf(const QString& itemID) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].id == itemID)
            return static_cast<int>(i);
    return -1;
}

int CaptureItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant CaptureItemsModel::data(const QModelIndex& index, int role) const
{
    const quillstone::CaptureItem* row = item(index.row());
    if (row == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return shownNote(*row);
    case IdRole:
        return row->id;
    case NumberRole:
        // Positions count from 0, the shown numbers from 1.
        return QVariant::fromValue<qlonglong>(row->position + 1);
    case RevisionRole:
        return QVariant::fromValue<qlonglong>(row->revision);
    case HasImageRole:
        return row->assetID.has_value();
    default:
        return {};
    }
}

Qt::ItemFlags CaptureItemsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

}  // namespace glimmerpad
