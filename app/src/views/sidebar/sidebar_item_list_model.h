#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace glimmerpad {

class NotebookModel;

// The rows of the item stack: one per item of NotebookModel::items(), in
// order. sync() diffs by id into removes and inserts (the order is kept) and
// by revision, note shown, finalisation and image into dataChanged; a note
// typed (NotebookModel::noteChanged) changes its one row. GUI thread.
class SidebarItemListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ItemIDRole = Qt::UserRole + 1,
        NumberRole,       // position + 1
        NoteRole,         // NotebookModel::note(for:) as shown, "메모 추가하기" when empty
        KindRole,         // "캡처" or "메모"
        HasImageRole,
        FinalizedRole,
        RevisionRole,
    };

    struct Row {
        QString id;
        std::int64_t position = 0;
        std::int64_t revision = 0;
        QString note;
        bool hasImage = false;
        bool finalized = false;
        bool operator==(const Row&) const = default;
    };

    explicit SidebarItemListModel(NotebookModel& model, QObject* parent = nullptr);

    // Re-reads the notebook model.
    void sync();
    // Re-reads the note of `itemID` alone: dataChanged() for its row when
    // what it shows changed.
    void syncNote(const QString& itemID);
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    NotebookModel& model_;
    std::vector<Row> rows_;
};

}  // namespace glimmerpad
