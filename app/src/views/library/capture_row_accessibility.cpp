/*
 * Describes the painted capture rows as accessible objects, since a painted row has no child
 * widgets to expose. Names and note texts come from the notebook model, while the rectangles,
 * labels and enabled states of controls come from the row delegate, so they match what is drawn.
 * Each control carries a key; when assistive technology acts on it, act finds the control again by
 * that key and goes through the view or the delegate, as mouse input does.
 */
#include "views/library/capture_row_accessibility.h"

#include "model/library/capture_items_model.h"
#include "model/notebook/notebook_model.h"
#include "views/common/painted_row_accessibility.h"
#include "views/common/spoken_text.h"
#include "views/library/capture_row_delegate.h"

#include <QListView>
#include <QPointer>

namespace glimmerpad {

namespace {

const QString kNote = QStringLiteral("note");

// The control's enum value in decimal digits, so it cannot collide with the note's key. The keys
// follow the enum's order and are only compared within the running program.
QString controlKey(CaptureRowDelegate::Control control)
{
    return QString::number(static_cast<int>(control));
}

// Answers questions about rows on demand and stores no row data, so changes in the model need no
// copying here.
class CaptureRows : public PaintedRowSource {
public:
    CaptureRows(QListView& list, CaptureRowDelegate& delegate, NotebookModel& model)
        : list_(&list), delegate_(&delegate), model_(model)
    {
    }

    // The item's id, not its row number, so the key stays with the item when rows are inserted or
    // moved.
    QString key(const QModelIndex& index) const override { return index.data(CaptureItemsModel::IdRole).toString(); }
    QString name(const QModelIndex& index) const override
    {
        QString label = number(index) + QStringLiteral("번 ") +
                       (index.data(CaptureItemsModel::HasImageRole).toBool() ? QStringLiteral("캡처")
                                                                             : QStringLiteral("메모"));
        const QString note = spokenFirstLine(model_.note(key(index)));
        if (!note.isEmpty())
            label += QStringLiteral(", ") + note;
        // An empty first line adds nothing: item 3 without an image or a note is just "3번 메모".
        return label;
    }
    QString description(const QModelIndex& index) const override
    {
        const quillstone::CaptureItem* item = itemAt(index);
        // An index for which no item is found is described as still being written.
        return item && item->isFinalized ? QStringLiteral("완료") : QStringLiteral("작성 중");
    }
    // Lists the controls in reading order: header buttons first, then the attach buttons and the
    // note, or the note and the drag handle when there is an image. Gives an empty list once the
    // delegate is gone.
    QList<PaintedRowControl> controls(const QModelIndex& index, const QRect& row) const override
    {
        QList<PaintedRowControl> result;
        if (!delegate_)
            return result;
        PaintedRowControl note{kNote, QAccessible::EditableText, number(index) + QStringLiteral("번 항목 설명"),
                               delegate_->noteRect(row, index)};
        note.text = model_.note(key(index));
        note.actions = {QAccessibleActionInterface::setFocusAction()};
        for (const CaptureRowDelegate::Button& b : delegate_->buttons(row, index)) {
            PaintedRowControl control{controlKey(b.control), QAccessible::Button, b.text, b.rect, b.enabled};
            control.actions = {QAccessibleActionInterface::pressAction()};
            if (b.control == CaptureRowDelegate::Control::menu) {
                // Replaces the painted glyph "⋯", which says nothing when read aloud.
                control.name = QStringLiteral("항목 정리");
                control.actions << QAccessibleActionInterface::showMenuAction();
            }
            if (b.control == CaptureRowDelegate::Control::dragHandle) {
                // Reading order follows the row: the note stands above the handle.
                result << note;
                control.name = QStringLiteral("공유 이미지 드래그");
            }
            result << control;
        }
        // A row without an image has no drag handle to put the note in front of, so the note goes
        // last, after the attach buttons.
        if (!index.data(CaptureItemsModel::HasImageRole).toBool())
            result << note;
        return result;
    }
    void act(const QModelIndex& index, const PaintedRowControl& control, const QString&) override
    {
        if (!list_ || !delegate_ || !index.isValid())
            return;
        if (control.key == kNote) {
            // As a click on the note: the row is selected and its editor opens.
            list_->setCurrentIndex(index);
            list_->edit(index);
            return;
        }
        // The buttons are computed again from the row's present rectangle, so the menu opens at
        // the right place even if the row moved after its controls were listed. A key that no
        // longer matches a button does nothing.
        for (const CaptureRowDelegate::Button& b : delegate_->buttons(list_->visualRect(index), index))
            if (controlKey(b.control) == control.key)
                delegate_->activate(b.control, index, b.rect.bottomLeft());  // the menu opens under its button
    }
    // Writes straight to the notebook model without opening the editor; texts for controls other
    // than the note are ignored.
    void setText(const QModelIndex& index, const PaintedRowControl& control, const QString& text) override
    {
        if (control.key == kNote && index.isValid())
            model_.updateNote(key(index), text);
    }

private:
    static QString number(const QModelIndex& index)
    {
        return QString::number(index.data(CaptureItemsModel::NumberRole).toLongLong());
    }
    static const quillstone::CaptureItem* itemAt(const QModelIndex& index)
    {
        // The cast gives null for an invalid index or for another kind of model, such as a proxy,
        // so callers must check the result.
        const auto* items = qobject_cast<const CaptureItemsModel*>(index.model());
        return items ? items->item(index.row()) : nullptr;
    }

    // Guarded pointers that become null when the view or the delegate is destroyed; the model is a
    // plain reference and must outlive this object.
    QPointer<QListView> list_;
    QPointer<CaptureRowDelegate> delegate_;
    NotebookModel& model_;
};

}  // namespace

void installCaptureRowAccessibility(QListView& list, CaptureRowDelegate& delegate, NotebookModel& model)
{
    // A name the caller already gave the list is kept.
    if (list.accessibleName().isEmpty())
        list.setAccessibleName(QStringLiteral("항목 목록"));
    installPaintedRowAccessibility(list, std::make_unique<CaptureRows>(list, delegate, model));
}

}  // namespace glimmerpad
