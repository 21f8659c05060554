/*
 * Names the rows of a list view for assistive technology and exposes the buttons laid over them
 * through the shared painted-row interface. Controls are described from the real buttons in the
 * widget set on the row's index, and an action is sent back to a button by its position. No button
 * list is kept between calls, so describing and pressing both look at what the row holds at that
 * moment.
 */
#include "views/library/trash_row_accessibility.h"

#include "views/common/painted_row_accessibility.h"

#include <QListView>
#include <QPointer>
#include <QPushButton>

namespace glimmerpad {

namespace {

class TrashRows : public PaintedRowSource {
public:
    TrashRows(QListView& list, int keyRole) : list_(&list), keyRole_(keyRole) {}

    QString key(const QModelIndex& index) const override { return index.data(keyRole_).toString(); }
    QString name(const QModelIndex& index) const override
    {
        // Empty lines are dropped before joining, so "A\n\nB" is read as "A, B" without a stray
        // comma.
        return index.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(", "));
    }
    QList<PaintedRowControl> controls(const QModelIndex& index, const QRect&) const override
    {
        QList<PaintedRowControl> result;
        const QList<QPushButton*> shown = buttons(index);
        for (int i = 0; i < shown.size(); ++i) {
            const QPushButton* b = shown.at(i);
            PaintedRowControl control;
            // The key is the button's position, "0" for the first, which act() parses back into an
            // index.
            control.key = QString::number(i);
            control.name = b->accessibleName();
            control.rect = QRect(b->mapTo(list_->viewport(), QPoint()), b->size());
            control.enabled = b->isEnabled();
            control.actions = {QAccessibleActionInterface::pressAction()};
            result << control;
        }
        return result;
    }
    void act(const QModelIndex& index, const PaintedRowControl& control, const QString&) override
    {
        const QList<QPushButton*> shown = buttons(index);
        bool number = false;
        const int at = control.key.toInt(&number);
        // The row may have changed since its controls were described: with two buttons left, key
        // "2" fails the range test and nothing is pressed.
        if (number && at >= 0 && at < shown.size() && shown.at(at)->isEnabled())
            shown.at(at)->click();
    }

private:
    // The buttons over the row, in reading order.
    QList<QPushButton*> buttons(const QModelIndex& index) const
    {
        QWidget* holder = list_ && index.isValid() ? list_->indexWidget(index) : nullptr;
        return holder ? holder->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly) : QList<QPushButton*>();
    }

    // Becomes null when the list is destroyed, and buttons() then returns an empty list.
    QPointer<QListView> list_;
    int keyRole_;
};

}  // namespace

void installTrashRowAccessibility(QListView& list, int keyRole)
{
    installPaintedRowAccessibility(list, std::make_unique<TrashRows>(list, keyRole));
}

}  // namespace glimmerpad
