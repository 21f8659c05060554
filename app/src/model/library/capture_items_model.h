#pragma once

#include "store/records.h"

#include <QAbstractListModel>
#include <QMap>

#include <vector>

namespace glimmerpad {

// The rows of a work's capture items for a list view. setItems() compares the
// new list with the shown one by identifier and revision: an unchanged order
// becomes dataChanged() of the rows whose record changed, items added behind
// an unchanged prefix become row inserts, anything else a reset. A row shows
// its note's draft (typed, not written yet) in place of the stored note.
class CaptureItemsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, NumberRole, RevisionRole, HasImageRole };

    using QAbstractListModel::QAbstractListModel;

    void setItems(const std::vector<quillstone::CaptureItem>& items);
    // The drafts by item identifier (NotebookModel::editorDrafts()): the
    // rows whose shown note changes get dataChanged(), the others nothing.
    void setDrafts(const QMap<QString, QString>& drafts);
    const std::vector<quillstone::CaptureItem>& items() const { return items_; }
    const quillstone::CaptureItem* item(int row) const;
    // The row of `itemID`, or -1.
    int rowOf(const QString& itemID) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The note the row of `item` shows: its draft, else the stored one.
    QString shownNote(const quillstone::CaptureItem& item) const;

    std::vector<quillstone::CaptureItem> items_;
    QMap<QString, QString> drafts_;
};

}  // namespace glimmerpad
