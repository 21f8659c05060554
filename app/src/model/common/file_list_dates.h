#pragma once

#include <QFontMetrics>
#include <QIdentityProxyModel>

namespace glimmerpad {

// A file list (a QFileSystemModel) with its modification dates and file sizes
// formatted in the interface's language. The file system model formats them
// with the system's locale, which under C.UTF-8 gives "13 Dec 2026" beside
// Korean column titles; set this as a file dialog's proxy model.
class FileListDates final : public QIdentityProxyModel {
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The file system model's date column, and the width its longest date
    // takes in `metrics` with the list's padding.
    static constexpr int dateColumn = 3;
    static int dateColumnWidth(const QFontMetrics& metrics);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

}  // namespace glimmerpad
