#pragma once

#include "model/delivery/delivery_row_action.h"

#include <QStyledItemDelegate>
#include <vector>

namespace glimmerpad {

// Paints one job of the delivery queue from DeliveryQueueListModel's roles:
// the title (at most two lines), the status line, the next-attempt line and
// the row's buttons as borderless links in one line. A click on an enabled
// button emits triggered(); nothing is created per row.
class DeliveryQueueRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where each button of the row at `rect` is drawn (tests click there).
    std::vector<QRect> buttonRects(const QStyleOptionViewItem& option, const QModelIndex& index) const;

signals:
    void triggered(const QString& jobID, const glimmerpad::DeliveryRowAction& action);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    struct Layout {
        QRect title;
        QRect state;
        QRect next;
        std::vector<QRect> buttons;
        int height = 0;
    };
    Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace glimmerpad
