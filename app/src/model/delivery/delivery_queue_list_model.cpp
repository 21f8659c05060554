/*
 * Serves the controller's delivery statuses to a view from a copy of its own, in reverse order.
 * Because data() reads that copy, sync() can compare it with the controller's list on each
 * changed() and choose between a reset and a dataChanged range. shown_ keeps the controller's
 * order while rows_ follows the display order; the two must stay equal in length. filled() builds
 * a row's texts on demand, and sync() marks rows for rebuilding.
 */
#include "model/delivery/delivery_queue_list_model.h"

#include "model/delivery/delivery_controller.h"

#include <QLocale>

namespace glimmerpad {

using quillstone::DeliveryStatus;
using quillstone::TransferState;

DeliveryQueueListModel::DeliveryQueueListModel(DeliveryController& controller, QObject* parent)
    : QAbstractListModel(parent), controller_(controller) {
    shown_ = controller_.statuses();
    processing_ = controller_.isProcessing();
    rows_.resize(shown_.size());
    connect(&controller_, &DeliveryController::changed, this, &DeliveryQueueListModel::sync);
}

int DeliveryQueueListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> DeliveryQueueListModel::roleNames() const {
    return {{JobIDRole, "jobID"},
            {TitleRole, "title"},
            {StateTextRole, "stateText"},
            {NextAttemptRole, "nextAttempt"},
            {ActionsRole, "actions"}};
}

// Turns a display row into an index of shown_: with three jobs, row 0 reads shown_[2] and row 2
// reads shown_[0]. The row must be in range, which data() checks beforehand.
const DeliveryStatus& DeliveryQueueListModel::status(int row) const {
    return shown_[shown_.size() - 1 - static_cast<std::size_t>(row)];
}

QString DeliveryQueueListModel::nextAttemptText(const QDateTime& time) {
    const QLocale locale;
    // The long format with its time zone left out: hours, minutes and seconds.
    QString format = locale.timeFormat(QLocale::LongFormat);
    // For example, "h:mm:ss AP t" becomes "h:mm:ss AP " here, and trimmed() below removes the
    // space left at the end.
    format.remove(QLatin1Char('t'));
    return QStringLiteral("다음 확인: ") + locale.toString(time.toLocalTime().time(), format.trimmed());
}

const DeliveryQueueListModel::Row& DeliveryQueueListModel::filled(int row) const {
    Row& cached = rows_[static_cast<std::size_t>(row)];
    if (cached.filled) return cached;
    const DeliveryStatus& job = status(row);
    cached.title = deliveryRowTitle(job);
    cached.state = controller_.stateText(job);
    cached.next = job.record && job.record->nextAttemptAt ? nextAttemptText(*job.record->nextAttemptAt) : QString();
    // The buttons depend on processing_ as well as on the job, so sync() has to drop cached rows
    // when that flag changes.
    cached.actions = deliveryRowActions(job, processing_, controller_.services()->hosts);
    cached.filled = true;
    return cached;
}

QVariant DeliveryQueueListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case JobIDRole: return status(index.row()).job.id;
    case Qt::DisplayRole:
    case TitleRole: return filled(index.row()).title;
    case StateTextRole: return filled(index.row()).state;
    case NextAttemptRole: return filled(index.row()).next;
    case ActionsRole: return QVariant::fromValue(filled(index.row()).actions);
    default: return {};
    }
}

void DeliveryQueueListModel::sync() {
    const std::vector<DeliveryStatus>& next = controller_.statuses();
    const bool processingChanged = processing_ != controller_.isProcessing();
    bool sameJobs = next.size() == shown_.size();
    // Ids are compared position by position, so a mere change of order also leads to a reset.
    for (std::size_t i = 0; sameJobs && i < next.size(); ++i) sameJobs = next[i].job.id == shown_[i].job.id;
    if (!sameJobs) {
        beginResetModel();
        shown_ = next;
        processing_ = controller_.isProcessing();
        rows_.assign(shown_.size(), Row{});
        endResetModel();
        return;
    }
    // Updated before dataChanged is emitted, since a connected view may ask for rows at once and
    // filled() reads this value.
    processing_ = controller_.isProcessing();
    int first = -1;
    int last = -1;
    const int count = static_cast<int>(next.size());
    for (int row = 0; row < count; ++row) {
        const std::size_t at = next.size() - 1 - static_cast<std::size_t>(row);
        const bool differs = !(next[at] == shown_[at]) || next[at].job.state == TransferState::sending;
        // The buttons that a running pass disables follow isProcessing.
        if (!differs && !processingChanged) continue;
        if (differs) shown_[at] = next[at];
        rows_[static_cast<std::size_t>(row)].filled = false;
        if (first < 0) first = row;
        last = row;
    }
    // One range covers everything from the first to the last changed row. If rows 1 and 4 changed,
    // rows 2 and 3 are announced too but keep their cached texts.
    if (first >= 0) emit dataChanged(index(first), index(last));
}

}  // namespace glimmerpad
