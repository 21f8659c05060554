#pragma once

#include "delivery/delivery_records.h"
#include "model/delivery/delivery_row_action.h"

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace glimmerpad {

class DeliveryController;

// The rows of the delivery queue: one per job, the most recent record first
// and jobs without a record last (the controller's list reversed). A row's
// title, status line, next-attempt line and buttons are worked out when the
// row is first asked for after a change and kept until the next change, so
// painting reads nothing; a job being sent is worked out again after every
// refresh (its line depends on its items). Follows the controller's
// changed(): a different list of jobs resets the rows, the same list emits
// dataChanged for the rows that changed. GUI thread.
class DeliveryQueueListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        JobIDRole = Qt::UserRole + 1,
        TitleRole,          // also Qt::DisplayRole
        StateTextRole,
        NextAttemptRole,    // "다음 확인: <time>", or empty
        ActionsRole,        // std::vector<DeliveryRowAction>
    };

    explicit DeliveryQueueListModel(DeliveryController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The time of a next attempt as the queue shows it (local time with seconds).
    static QString nextAttemptText(const QDateTime& time);

private:
    struct Row {
        bool filled = false;
        QString title;
        QString state;
        QString next;
        std::vector<DeliveryRowAction> actions;
    };

    void sync();
    const quillstone::DeliveryStatus& status(int row) const;
    const Row& filled(int row) const;

    DeliveryController& controller_;
    // What the rows were worked out from, in the controller's order.
    std::vector<quillstone::DeliveryStatus> shown_;
    bool processing_ = false;
    mutable std::vector<Row> rows_;  // in display order
};

}  // namespace glimmerpad

Q_DECLARE_METATYPE(std::vector<glimmerpad::DeliveryRowAction>)
