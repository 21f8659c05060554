#pragma once

#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>

namespace glimmerpad {

class NotebookModel;
class PreviewImageCache;
class SidebarItemListModel;

// Paints one row of the item stack: the done toggle, the thumbnail (when the
// item has an image), the note on one line, the kind and number, a chevron,
// the "…" menu, and the divider inset 48 pixels below. Thumbnails come from
// the preview cache; a missing one is loaded once and the view repainted.
class SidebarItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 56;
    enum class Hit { none, toggle, open, menu };

    SidebarItemDelegate(NotebookModel& model, PreviewImageCache& cache, QObject* parent = nullptr);

    static QRect toggleRect(const QRect& row);
    static QRect menuRect(const QRect& row);
    static QRect thumbnailRect(const QRect& row);
    static Hit hitTest(const QRect& row, const QPoint& point);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void thumbnailReady();

private:
    QImage thumbnail(const QModelIndex& index, qreal ratio) const;

    NotebookModel& model_;
    PreviewImageCache& cache_;
    mutable QSet<QString> loading_;
};

// The list of the selected work's items: QListView over a
// SidebarItemListModel with the painting delegate. Mouse: the toggle
// completes, the "…" opens the item menu, the rest opens the detail. Keys:
// Up/Down move, Return or Enter opens, Space completes, the Menu key or
// Shift+F10 opens the item menu.
class SidebarItemStack : public QListView {
    Q_OBJECT

public:
    SidebarItemStack(NotebookModel& model, PreviewImageCache& cache, QWidget* parent = nullptr);

    std::function<void(const QString& itemID)> onOpen;

    SidebarItemListModel* listModel() const { return list_; }
    // Re-reads the notebook model.
    void sync();

    void openItemMenu(const QModelIndex& index);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString idAt(const QModelIndex& index) const;

    NotebookModel& model_;
    SidebarItemListModel* list_;
    SidebarItemDelegate* delegate_;
};

}  // namespace glimmerpad
