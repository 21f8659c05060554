#pragma once

#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

namespace glimmerpad {

class NotebookModel;
class PreviewImageCache;

// Paints a capture row of the items list: the item's number, the preview
// image (at most kImageHeight high, "이미지 준비 중" while it loads, the
// failure's text when it cannot), and the note. The note is edited in a live
// CaptureNoteEditor that writes every committed change to the model.
class CaptureRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kImageHeight = 380;
    static constexpr int kPendingImageHeight = 120;
    static constexpr int kMargin = 12;
    static constexpr int kHeaderHeight = 24;
    static constexpr int kMinimumNoteHeight = 100;

    CaptureRowDelegate(NotebookModel& model, PreviewImageCache& cache, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The note's area within a row's rectangle.
    QRect noteRect(const QRect& row, const QModelIndex& index) const;

private:
    struct Preview {
        QImage image;
        QString error;
        bool pending = false;
    };
    // The loaded preview, else starts its loading (the row repaints when done).
    const Preview& preview(const QModelIndex& index) const;
    int imageHeight(const QModelIndex& index) const;

    NotebookModel& model_;
    PreviewImageCache& cache_;
    mutable QHash<QString, Preview> previews_;
};

}  // namespace glimmerpad
