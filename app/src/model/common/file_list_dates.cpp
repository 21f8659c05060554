#include "model/common/file_list_dates.h"

#include <QFileSystemModel>
#include <QLocale>

namespace glimmerpad {

namespace {

// The file system model's columns.
constexpr int kSizeColumn = 1;

}  // namespace

int FileListDates::dateColumnWidth(const QFontMetrics& metrics) {
    // The widest hour and the widest day of the year.
    const QString longest = QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(22, 58)), QLocale::ShortFormat);
    return metrics.horizontalAdvance(longest) + metrics.averageCharWidth() * 3;
}

QVariant FileListDates::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (index.column() == dateColumn) {
        const QDateTime modified = files->lastModified(source);
        return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
    }
    // A folder's size stays as the model shows it (blank).
    if (index.column() == kSizeColumn && !files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
    return QIdentityProxyModel::data(index, role);
}

}  // namespace glimmerpad
