/*
 * Mirrors the editor's scene objects into two parallel lists, ids and titles, that share one row
 * index. The editor's changed() signal drives reload(), which rebuilds both lists and compares
 * them with the stored ones before it decides what to tell the views. data() reads only the stored
 * lists, not the scene.
 */
#include "model/annotation/annotation_mark_list_model.h"

#include "model/annotation/annotation_editor_model.h"

namespace glimmerpad {

using namespace quillstone;

namespace {

QString titleOf(const AnnotationObject& object) {
    if (object.tool == AnnotationTool::number) return QStringLiteral("번호 ") + QString::number(object.number);
    return annotationToolTitle(object.tool);
}

}  // namespace

AnnotationMarkListModel::AnnotationMarkListModel(AnnotationEditorModel& editor, QObject* parent)
    : QAbstractListModel(parent), editor_(editor) {
    for (const AnnotationObject& object : editor_.scene().objects) {
        ids_.append(object.id);
        titles_.append(titleOf(object));
    }
    connect(&editor_, &AnnotationEditorModel::changed, this, &AnnotationMarkListModel::reload);
}

int AnnotationMarkListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(ids_.size()); }

QVariant AnnotationMarkListModel::data(const QModelIndex& index, int role) const {
    // Also rejects rows out of range and indexes of another model, so both at() calls below stay
    // within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return titles_.at(index.row());
    if (role == IdRole) return ids_.at(index.row());
    return {};
}

int AnnotationMarkListModel::rowOf(const QString& id) const { return int(ids_.indexOf(id)); }

void AnnotationMarkListModel::reload() {
    QStringList ids, titles;
    for (const AnnotationObject& object : editor_.scene().objects) {
        ids.append(object.id);
        titles.append(titleOf(object));
    }
    // The comparison includes order, so moving a mark resets the rows too.
    if (ids != ids_) {
        beginResetModel();
        ids_ = ids;
        titles_ = titles;
        endResetModel();
        return;
    }
    for (int row = 0; row < titles.size(); ++row) {
        if (titles[row] == titles_[row]) continue;
        // Stored before the signal, since a view may call data() while handling it.
        titles_[row] = titles[row];
        emit dataChanged(index(row), index(row), {Qt::DisplayRole});
    }
}

}  // namespace glimmerpad
