/*
 * Feeds the queue list's rows to the shared painted-row accessibility layer, since painted buttons
 * are not widgets that assistive technology could find by itself. Texts and actions are read from
 * the model's roles through the index, and button rectangles come from the delegate. A press comes
 * back as a control key, is matched against the row's current actions and leaves through the
 * delegate's triggered signal, so it reaches the same handler as a click.
 */
#include "views/delivery/delivery_queue_accessibility.h"

#include "model/delivery/delivery_queue_list_model.h"
#include "views/common/painted_row_accessibility.h"
#include "views/delivery/delivery_queue_row_delegate.h"

#include <QListView>
#include <QPointer>

namespace glimmerpad {

namespace {

class QueueRows : public PaintedRowSource {
public:
    QueueRows(QListView& list, DeliveryQueueRowDelegate& delegate) : list_(&list), delegate_(&delegate) {}

    // Keyed by job rather than by row number, so the key stays with its job when rows move.
    QString key(const QModelIndex& index) const override
    {
        return index.data(DeliveryQueueListModel::JobIDRole).toString();
    }
    QString name(const QModelIndex& index) const override
    {
        // Line breaks and runs of spaces become single spaces, so a two-line title is read as one
        // phrase.
        return index.data(DeliveryQueueListModel::TitleRole).toString().simplified();
    }
    QString description(const QModelIndex& index) const override
    {
        QStringList lines{index.data(DeliveryQueueListModel::StateTextRole).toString()};
        const QString next = index.data(DeliveryQueueListModel::NextAttemptRole).toString();
        if (!next.isEmpty())
            lines << next;
        return lines.join(QStringLiteral(", "));
    }
    QList<PaintedRowControl> controls(const QModelIndex& index, const QRect& row) const override
    {
        QList<PaintedRowControl> result;
        if (!list_ || !delegate_)
            return result;
        const auto actions = rowActions(index);
        const std::vector<QRect> rects = delegate_->buttonRects(option(row), index);
        for (std::size_t i = 0; i < actions.size() && i < rects.size(); ++i) {
            // The action kind's number is the control's key; act() finds the action again by it.
            PaintedRowControl button{QString::number(static_cast<int>(actions[i].kind)), QAccessible::Button,
                                     actions[i].label, rects[i], actions[i].enabled};
            button.actions = {QAccessibleActionInterface::pressAction()};
            result << button;
        }
        return result;
    }
    void act(const QModelIndex& index, const PaintedRowControl& control, const QString&) override
    {
        if (!delegate_ || !index.isValid())
            return;
        // Actions are read afresh here, so a press on a button that has since gone or been
        // disabled emits nothing.
        for (const DeliveryRowAction& action : rowActions(index))
            if (QString::number(static_cast<int>(action.kind)) == control.key && action.enabled) {
                emit delegate_->triggered(key(index), action);  // as the delegate does on a click
                return;
            }
    }

private:
    static std::vector<DeliveryRowAction> rowActions(const QModelIndex& index)
    {
        return index.data(DeliveryQueueListModel::ActionsRole).value<std::vector<DeliveryRowAction>>();
    }
    QStyleOptionViewItem option(const QRect& row) const
    {
        QStyleOptionViewItem option;
        option.initFrom(list_->viewport());
        option.rect = row;
        return option;
    }

    // These clear themselves when their object is destroyed; controls() then returns no buttons,
    // and act() does nothing without the delegate.
    QPointer<QListView> list_;
    QPointer<DeliveryQueueRowDelegate> delegate_;
};

}  // namespace

void installDeliveryQueueAccessibility(QListView& list, DeliveryQueueRowDelegate& delegate)
{
    installPaintedRowAccessibility(list, std::make_unique<QueueRows>(list, delegate));
}

}  // namespace glimmerpad
