#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace glimmerpad {

class AnnotationEditorModel;

// The marks of an editing session in scene order, one row per mark: "번호 N"
// for a number badge, the tool's title otherwise. Rows are reset only when
// the list of marks changes; a changed title is a dataChanged.
class AnnotationMarkListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit AnnotationMarkListModel(AnnotationEditorModel& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row of a mark, or -1.
    int rowOf(const QString& id) const;

private:
    void reload();

    AnnotationEditorModel& editor_;
    QStringList ids_;
    QStringList titles_;
};

}  // namespace glimmerpad
