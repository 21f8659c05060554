#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace quillstone {
struct CaptureItem;
}

namespace glimmerpad {

class CaptureNoteEditor;
class NotebookModel;
class ItemImageView;
class QuickNoteView;
class SidebarItemMenuButton;

// The page of one item in the quick notes: "목록" (save and return), the
// position, the item menu, the enlarge button with the image (items with an
// image), the note editor (minimum 140), "이 메모에 캡처 붙이기" (text-only
// notes) and "공유할 설명 확인" (redacted items). Kept while the same item
// is shown, so its editor is never re-created. GUI thread.
class CaptureDetailPage : public QWidget {
    Q_OBJECT

public:
    CaptureDetailPage(QuickNoteView& view, const QString& itemID, QWidget* parent = nullptr);
    // Commits a composition still in the editor, then detaches it.
    ~CaptureDetailPage() override;

    const QString& itemID() const { return itemID_; }
    void refresh(const quillstone::CaptureItem& item);
    // The item left the library with text typed for it that could not be
    // kept: the editor keeps that text (and takes more) for the person to
    // copy, nothing is saved any more, the item's controls go and a notice
    // above the scrolling body says so. For good.
    void showItemGone();
    bool isItemGone() const { return gone_ != nullptr; }

    QPushButton* backButton() const { return back_; }
    QLabel* positionLabel() const { return position_; }
    SidebarItemMenuButton* menuButton() const { return menu_; }
    QPushButton* enlargeButton() const { return enlarge_; }
    ItemImageView* imageView() const { return image_; }
    CaptureNoteEditor* editor() const { return editor_; }
    QPushButton* attachButton() const { return attach_; }
    QPushButton* reviewButton() const { return review_; }
    // The notice of an item gone (null while the item is listed).
    QLabel* goneNotice() const { return gone_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    // Scrolls the page so that the editor's text cursor is in view.
    void keepCursorInView();

    QuickNoteView& view_;
    QString itemID_;
    QPushButton* back_;
    QLabel* position_;
    SidebarItemMenuButton* menu_;
    QPushButton* enlarge_;
    ItemImageView* image_;
    CaptureNoteEditor* editor_;
    QPushButton* attach_;
    QPushButton* review_;
    QScrollArea* scroll_;
    QFrame* editorFrame_;
    QLabel* gone_ = nullptr;
    // The model told of the text held for an item gone (showItemGone).
    QPointer<NotebookModel> keeping_;
    bool wantedFocus_ = false;
    bool publishing_ = false;
};

}  // namespace glimmerpad
