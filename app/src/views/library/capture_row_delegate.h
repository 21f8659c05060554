#pragma once

#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerpad {

class CaptureNoteEditor;
class NotebookModel;
class PreviewImageCache;

// Paints a capture row of the items list, top to bottom: the header (the
// item's number; at the trailing end the writing state, "공유 설명 확인",
// "이미지 편집", "작성 완료"/"저장됨" and the item menu button), the preview
// image (at most kImageHeight high, "이미지 준비 중" while it loads, the
// failure's text when it cannot) or, for a note without an image, "이 메모에
// 캡처" and "이미지 추가", then the note, and for an image the drag handle.
// The painted controls are hit-tested here; the note is edited in a live
// CaptureNoteEditor that writes every committed change to the model.
class CaptureRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kImageHeight = 380;
    static constexpr int kPendingImageHeight = 120;
    static constexpr int kMargin = 20;
    static constexpr int kSpacing = 10;
    static constexpr int kHeaderHeight = 28;
    static constexpr int kAttachHeight = 30;
    static constexpr QSize kHandleSize{110, 28};
    static constexpr int kDragThreshold = 4;
    static constexpr int kMinimumNoteHeight = 100;

    // The row's painted controls, in header order, then the attach buttons
    // and the drag handle.
    enum class Control { reviewNote, editImage, complete, menu, captureInto, addImage, dragHandle };
    struct Button {
        Control control;
        QRect rect;
        QString text;
        bool enabled = true;
    };

    // The row's own actions beyond model calls: the item menu (opened under
    // the menu button), the drag-out of the image once the pointer has moved
    // past the threshold on the handle.
    struct Hooks {
        std::function<void(const QString& itemID, const QPoint& viewportPos)> openMenu;
        std::function<void(const QString& itemID)> dragImageOut;
        // A row's note editor was made (closeEditor tells when it ends).
        std::function<void()> editorOpened;
    };

    CaptureRowDelegate(NotebookModel& model, PreviewImageCache& cache, QObject* parent = nullptr);
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    const Hooks& hooks() const { return hooks_; }

    // The controls of the row at `row` (its rectangle in the view).
    QList<Button> buttons(const QRect& row, const QModelIndex& index) const;
    std::optional<Control> controlAt(const QRect& row, const QModelIndex& index, const QPoint& at) const;
    // Does what the control does for the row's item.
    void activate(Control control, const QModelIndex& index, const QPoint& viewportPos = {}) const;

    // A pointer move in the view (which hands moves to no delegate): past
    // the threshold on a pressed handle the drag-out starts.
    void pointerMoved(const QPoint& at);
    // The row whose control is pressed, if any. The view may swallow the
    // release (after a press that closed an editor), so its host hands the
    // release over itself.
    QModelIndex pressedRow() const { return pressed_ ? QModelIndex(pressedIndex_) : QModelIndex(); }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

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

    // What a row's editor held when its item left the library: the text,
    // the caret, whether the editor had the keyboard focus, and the
    // composition under way in it, if it had the focus (see
    // detachComposition: the one who holds the text goes on with it). An
    // editor without the focus had its composition committed into the text.
    struct HeldText {
        QString text;
        int cursor = 0;
        bool focused = false;
        QString preedit;
    };
    // Whether a note was typed in a row editor of this delegate for the item.
    bool typedIn(const QString& itemID) const { return typed_.contains(itemID); }
    // Takes the text of the editor open on the item, if one is, and detaches
    // that editor: it hands nothing more to the model and commits nothing
    // when the view closes it with its row. The item is forgotten as typed in.
    std::optional<HeldText> takeEditor(const QString& itemID);
    // The editor open on a row, if any.
    CaptureNoteEditor* openEditor() const;

private:
    // What the row knows of its preview. The image itself stays in the
    // shared cache (bounded); the row keeps only its height, so that an
    // evicted image is loaded again without the row changing its size.
    struct Preview {
        int height = 0;  // 0 until the first load ends
        QString error;
        bool pending = false;
    };
    // The preview's state; `image` receives the cached image when there is
    // one. Painting (`load`) starts a load when the image is neither cached
    // nor loading; sizing only looks, so that only rows on screen load.
    const Preview& preview(const QModelIndex& index, QImage* image, bool load) const;
    int imageHeight(const QModelIndex& index) const;
    int mediaHeight(const QModelIndex& index) const;

    NotebookModel& model_;
    Hooks hooks_;
    // The control under an unreleased press, and where the press was.
    std::optional<Control> pressed_;
    QPersistentModelIndex pressedIndex_;
    QPoint pressedAt_;
    PreviewImageCache& cache_;
    mutable QHash<QString, Preview> previews_;
    // The editor open on a row (at most one) and its item.
    struct OpenEditor {
        QPointer<CaptureNoteEditor> editor;
        QString itemID;
        std::shared_ptr<bool> closed;
    };
    mutable OpenEditor open_;
    // The items whose note was typed in a row editor.
    mutable QSet<QString> typed_;
};

}  // namespace glimmerpad
