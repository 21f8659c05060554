#include "views/sidebar/capture_detail_page.h"

#include "model/notebook/notebook_model.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/item_image_view.h"
#include "views/common/plain_text.h"
#include "views/common/rounded_backdrop.h"
#include "views/common/saving_controls.h"
#include "views/sidebar/quick_note_view.h"
#include "views/sidebar/sidebar_item_menu.h"
#include "views/sidebar/sidebar_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerpad {

namespace {

// The faint rounded fill behind the note editor, repainted under every
// keystroke (see RoundedBackdrop).
class EditorBackdropFrame : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        backdrop_.paint(*this, event->region(), {10, QColor(127, 127, 127, 23), std::nullopt, std::nullopt});
    }

private:
    RoundedBackdrop backdrop_;
};

}  // namespace

CaptureDetailPage::CaptureDetailPage(QuickNoteView& view, const QString& itemID, QWidget* parent)
    : QWidget(parent), view_(view), itemID_(itemID)
{
    setObjectName(QStringLiteral("captureDetailPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 0, 20, 16);
    page->setSpacing(14);

    auto* top = new QHBoxLayout;
    back_ = new QPushButton(QIcon::fromTheme(QStringLiteral("go-previous")), QStringLiteral("목록"), this);
    back_->setFlat(true);
    connect(back_, &QPushButton::clicked, this, [this] { view_.returnToList(); });
    top->addWidget(back_);
    top->addStretch(1);
    position_ = new QLabel(this);
    const QFont small = sidebarFont(font(), 12);
    position_->setFont(small);
    setTextOpacity(position_, 0.55);
    top->addWidget(position_);
    menu_ = new SidebarItemMenuButton(view_.model(), this);
    top->addWidget(menu_);
    page->addLayout(top);

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    // The page's body takes the room the panel's header and footer leave, down
    // to one line of the note: on a short panel the footer's error line keeps
    // every line of it and the body scrolls instead.
    scroll->setMinimumHeight(fontMetrics().lineSpacing() + 12);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    enlarge_ = new QPushButton(content);
    enlarge_->setFlat(true);
    enlarge_->setToolTip(QStringLiteral("이미지 크게 보기"));
    enlarge_->setAccessibleName(QStringLiteral("이미지 크게 보기"));
    enlarge_->setFixedHeight(88);
    auto* enlargeRow = new QHBoxLayout(enlarge_);
    enlargeRow->setContentsMargins(0, 4, 0, 4);
    enlargeRow->setSpacing(12);
    image_ = new ItemImageView(view_.previewCache(), 80, enlarge_);
    image_->setFixedSize(110, 80);
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    enlargeRow->addWidget(image_);
    enlargeRow->addStretch(1);
    auto* enlargeLabel = new QLabel(QStringLiteral("⤢ 이미지 크게 보기"), enlarge_);
    enlargeLabel->setFont(small);
    setTextOpacity(enlargeLabel, 0.55);
    enlargeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    enlargeRow->addWidget(enlargeLabel);
    connect(enlarge_, &QPushButton::clicked, this, [this] { view_.setShowingFullImage(true); });
    stack->addWidget(enlarge_);

    auto* editorFrame = new EditorBackdropFrame(content);
    editorFrame_ = editorFrame;
    editorFrame->setObjectName(QStringLiteral("noteEditorFrame"));
    auto* frameLayout = new QVBoxLayout(editorFrame);
    frameLayout->setContentsMargins(12, 12, 12, 12);
    editor_ = new CaptureNoteEditor(editorFrame);
    editor_->setMinimumEditorHeight(140);
    const QString id = itemID_;
    editor_->setOnFocus([this, id] { view_.setFocusedItem(id); });
    // The editor is the source of the text it hands the model: it does not
    // take that text back while the model announces it. The same note typed
    // elsewhere (a row of the library) comes in here.
    editor_->setOnChange([this, id](const QString& text) {
        publishing_ = true;
        view_.model().updateNote(id, text);
        publishing_ = false;
    });
    connect(&view_.model(), &NotebookModel::noteChanged, this, [this](const QString& changed) {
        if (changed == itemID_ && !publishing_ && !gone_)
            editor_->setText(view_.model().note(itemID_));
    });
    frameLayout->addWidget(editor_);
    stack->addWidget(editorFrame);
    // What is typed stays in sight on a short panel.
    connect(editor_->textView(), &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (editor_->textView()->hasFocus())
            keepCursorInView();
    });

    attach_ = new QPushButton(QIcon::fromTheme(QStringLiteral("camera-photo")), QStringLiteral("이 메모에 캡처 붙이기"),
                              content);
    attach_->setFlat(true);
    connect(attach_, &QPushButton::clicked, this, [this] { view_.startCapture(itemID_); });
    stack->addWidget(attach_, 0, Qt::AlignLeft);

    review_ = new QPushButton(QIcon::fromTheme(QStringLiteral("security-high")), QStringLiteral("공유할 설명 확인"),
                              content);
    review_->setFlat(true);
    connect(review_, &QPushButton::clicked, this, [this] { view_.setReviewingItem(itemID_); });
    stack->addWidget(review_, 0, Qt::AlignLeft);
    stack->addStretch(1);

    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    page->addWidget(scroll, 1);
}

CaptureDetailPage::~CaptureDetailPage()
{
    editor_->textView()->commitComposition();
    editor_->setOnChange(nullptr);
    editor_->setOnFocus(nullptr);
    // The person left the page: what it held for an item gone goes with it.
    if (keeping_)
        keeping_->releaseUnsavedNote(itemID_, this);
}

void CaptureDetailPage::refresh(const quillstone::CaptureItem& item)
{
    NotebookModel& model = view_.model();
    // The place in the list as shown: a stored position may run ahead of it
    // while the list is older than the library.
    const auto& items = model.items();
    const auto listed = std::find_if(items.begin(), items.end(),
                                     [&](const quillstone::CaptureItem& shown) { return shown.id == item.id; });
    const qsizetype place = listed == items.end() ? item.position : std::distance(items.begin(), listed);
    const QString number = QString::number(place + 1);
    position_->setText(number + QStringLiteral(" / ") + QString::number(items.size()));
    menu_->setItem(item);
    const bool hasImage = item.assetID.has_value();
    enlarge_->setVisible(hasImage);
    if (hasImage)
        image_->setItem(model, item);
    attach_->setVisible(!hasImage);
    const std::optional<QString> unsaved = model.savingUnavailableReason();
    enableForSaving(attach_, !model.isCapturing(), unsaved);
    enableForSaving(review_, true, unsaved);
    // A library open for reading shows the note; nothing typed could be kept.
    editor_->textView()->setHostReadOnly(model.isReadOnly());
    review_->setVisible(item.hasRedaction);
    editor_->setLabel(number + QStringLiteral("번 항목 설명"));
    if (!publishing_)
        editor_->setText(model.note(item.id));
    const bool wantsFocus = view_.focusedItem() == item.id;
    editor_->setWantsFocus(wantsFocus);
    if (wantsFocus && !wantedFocus_) {
        // Opened for typing: the editor comes into view (the page may be
        // laid out only on the next turn).
        QTimer::singleShot(0, this, [self = QPointer<CaptureDetailPage>(this)] {
            if (self)
                self->keepCursorInView();
        });
    }
    wantedFocus_ = wantsFocus;
}

void CaptureDetailPage::showItemGone()
{
    if (gone_)
        return;
    // Nothing is written any more: each keystroke would fail again for an
    // item the library no longer lists. The model only learns that the text
    // is held here, so that quitting asks before it is lost.
    keeping_ = &view_.model();
    const QString id = itemID_;
    editor_->setOnChange([this, id](const QString& text) {
        publishing_ = true;
        if (keeping_)
            keeping_->keepUnsavedNote(id, text, this);
        publishing_ = false;
    });
    // The library window may hold the same text, typed on since: the page
    // shows what is held, whichever of the two it was typed in last.
    const QString heldElsewhere = keeping_->unsavedNote(id);
    if (!heldElsewhere.isNull())
        editor_->setText(heldElsewhere);
    connect(keeping_.data(), &NotebookModel::unsavedNoteChanged, this, [this](const QString& changed) {
        if (changed == itemID_ && keeping_ && !publishing_)
            editor_->setText(keeping_->unsavedNote(itemID_));
    });
    keeping_->keepUnsavedNote(id, heldElsewhere.isNull() ? editor_->textView()->noteText() : heldElsewhere, this);
    gone_ = plainLabel(QStringLiteral("이 항목은 보관함에 없어 메모를 저장할 수 없습니다. "
                                      "입력한 내용은 목록으로 돌아가면 사라지니 필요하면 복사해 두세요."),
                       this);
    gone_->setObjectName(QStringLiteral("itemGoneNotice"));
    gone_->setWordWrap(true);
    gone_->setStyleSheet(QStringLiteral("color: #d70015;"));
    // Above the scrolling body, not in it: the notice stays whole in sight
    // while the body scrolls to the caret of what the person goes on typing.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(scroll_), gone_);
    gone_->show();
    position_->hide();
    menu_->hide();
    enlarge_->hide();
    attach_->hide();
    review_->hide();
}

void CaptureDetailPage::keepCursorInView()
{
    // The editor scrolls its own text to the caret: with all of the editor in
    // sight, so is the caret.
    const QWidget* content = scroll_->widget();
    const QRect shown(-content->pos(), scroll_->viewport()->size());
    if (shown.contains(QRect(editorFrame_->mapTo(content, QPoint()), editorFrame_->size())))
        return;
    scroll_->ensureWidgetVisible(editorFrame_, 0, 0);
    const QRect cursor = editor_->textView()->cursorRect();
    const QPoint at = editor_->textView()->viewport()->mapTo(scroll_->widget(), cursor.center());
    scroll_->ensureVisible(at.x(), at.y(), 0, cursor.height() + 12);
}

}  // namespace glimmerpad
