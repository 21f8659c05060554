#pragma once

#include <QSet>
#include <QString>
#include <QStyledItemDelegate>

namespace glimmerpad {

class PreviewImageCache;

// Paints one row of a DocumentEntryListModel: the ordinal with a full stop in
// the headline font, the image fitted to the row's width and at most
// `maximumImageHeight` high, and the note (or "설명 없음") wrapped to the
// width; 8 pixels between the three and 20 below the row. A preview that is
// not in the cache yet is requested at its display size and the row repaints
// when it arrives; an image that does not decode is left out and the row
// shrinks. Reads only the model's roles.
class EntryPreviewDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kSpacing = 8;
    static constexpr int kRowGap = 20;
    static constexpr int kTrailingPadding = 8;

    EntryPreviewDelegate(PreviewImageCache& cache, int maximumImageHeight, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The size the image of `index` is shown at in a row `width` wide; empty
    // when the row shows no image.
    QSize imageSize(const QModelIndex& index, int width) const;
    // Previews requested and not yet arrived (tests wait on it).
    int pendingPreviews() const { return static_cast<int>(pending_.size()); }

signals:
    // A preview arrived: the view repaints.
    void previewArrived();

private:
    PreviewImageCache& cache_;
    int maximumImageHeight_;
    mutable QSet<QString> pending_;
    mutable QSet<QString> failed_;
};

}  // namespace glimmerpad
