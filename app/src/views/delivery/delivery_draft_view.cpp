/*
 * Shows a draft model as a window-modal form. Edits go straight into the model, its changed signal
 * runs refresh, and refresh writes the model's state back into the widgets, so the model stays the
 * one source of what is shown. One sheet serves both modes: the picker sets the mode, and the mode
 * selects the page of fields and the send button's text. Sending itself is left to the submit
 * callback.
 */
#include "views/delivery/delivery_draft_view.h"

#include "model/delivery/delivery_draft_model.h"
#include "util/text.h"
#include "views/common/limited_label.h"
#include "views/common/sheet_header.h"
#include "views/common/text_styles.h"
#include "views/delivery/delivery_widgets.h"
#include "views/delivery/entry_preview_list.h"
#include "views/delivery/segmented_picker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace glimmerpad {

using Mode = DeliveryDraftModel::Mode;

// The sheet works on the caller's `draft` rather than a copy, so the draft must outlive it. Either
// callback may be empty: both are tested before they are called.
DeliveryDraftView::DeliveryDraftView(DeliveryDraftModel& draft, std::function<void()> submit,
                                     std::function<void()> close, PreviewImageCache& cache, QWidget* parent)
    : QDialog(parent), draft_(draft), submit_(std::move(submit)), close_(std::move(close)) {
    setWindowTitle(QStringLiteral("작업을 Linear로 보내기"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(650, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    const SheetHeader header = makeSheetHeader(*this, QStringLiteral("작업을 Linear로 보내기"), QStringLiteral("취소"));
    // The header's busy bar stays hidden for good: the issue lookup has its own bar, next to the
    // field it belongs to.
    header.busy->hide();
    layout->addLayout(header.layout);

    // The counts and the entry list are taken from the document once, here; refresh does not read
    // it again.
    const quillstone::SharingDocument& document = draft_.document();
    layout->addWidget(makeText(quillstone::isolatedName(draft_.projectName()) + QStringLiteral("에 연결된 Linear 프로젝트 · 이미지 ") +
                                   QString::number(document.imageCount()) + QStringLiteral("개 · 항목 ") +
                                   QString::number(document.entries.size()) + QStringLiteral("개"),
                               TextStyle::calloutSecondary));

    // The order of these labels fixes the indexes: 0 is an issue and 1 a comment. The handler
    // below, the order in which the pages are added to `fields_`, and refresh rely on the same
    // numbers, so they have to change together.
    mode_ = new SegmentedPicker(QStringLiteral("전송 방식"),
                                {DeliveryDraftModel::label(Mode::issue), DeliveryDraftModel::label(Mode::comment)});
    connect(mode_, &SegmentedPicker::chosen, this,
            [this](int index) { draft_.setMode(index == 1 ? Mode::comment : Mode::issue); });
    layout->addWidget(mode_);

    fields_ = new QStackedWidget;
    title_ = new QLineEdit;
    title_->setPlaceholderText(QStringLiteral("이슈 제목"));
    // textEdited, unlike textChanged, is not emitted by setText, so refresh can write the field
    // without sending the text back to the model.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.setTitle(text); });
    auto* titlePage = new QWidget;
    auto* titleColumn = new QVBoxLayout(titlePage);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->addWidget(title_);
    // The stack is sized for its taller page; the stretch takes up the extra height here and keeps
    // the title field at the top.
    titleColumn->addStretch(1);
    fields_->addWidget(titlePage);

    auto* commentPage = new QWidget;
    auto* commentColumn = new QVBoxLayout(commentPage);
    commentColumn->setContentsMargins(0, 0, 0, 0);
    commentColumn->setSpacing(8);
    auto* issueRow = new QHBoxLayout;
    issueInput_ = new QLineEdit;
    issueInput_->setPlaceholderText(QStringLiteral("이슈 링크 또는 번호 (예: APP-123)"));
    connect(issueInput_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.setIssueInput(text); });
    connect(issueInput_, &QLineEdit::returnPressed, this, [this] { draft_.resolveParent(); });
    issueRow->addWidget(issueInput_, 1);
    verify_ = new QPushButton(QStringLiteral("이슈 확인"));
    // A push button in a dialog can become its default on its own; with this off, Enter in the
    // title field does not start an issue lookup.
    verify_->setAutoDefault(false);
    connect(verify_, &QPushButton::clicked, this, [this] { draft_.resolveParent(); });
    issueRow->addWidget(verify_);
    resolving_ = new QProgressBar;
    // A range from 0 to 0 makes the bar a moving busy sign, as a lookup has no measurable
    // progress.
    resolving_->setRange(0, 0);
    resolving_->setTextVisible(false);
    resolving_->setFixedSize(40, 10);
    issueRow->addWidget(resolving_);
    commentColumn->addLayout(issueRow);
    parentIssue_ = new LimitedLabel(2);
    QFont callout = parentIssue_->font();
    callout.setPixelSize(12);
    parentIssue_->setFont(callout);
    commentColumn->addWidget(parentIssue_);
    commentColumn->addStretch(1);
    fields_->addWidget(commentPage);
    layout->addWidget(fields_);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 80);"));
    layout->addWidget(divider);

    entries_ = new EntryPreviewList(cache, 220, QStringLiteral("공유할 이미지 "));
    entries_->setEntries(document.entries);
    // The only item here added with a stretch, so the list gets the height the other rows leave of
    // the fixed 620 pixels.
    layout->addWidget(entries_, 1);

    error_ = makeText(QString(), TextStyle::error);
    layout->addWidget(error_);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(makeText(QStringLiteral("현재 순서대로 이미지와 설명을 함께 보냅니다."), TextStyle::captionSecondary), 1);
    send_ = makeProminentButton(QString());
    // Asks the model again at the click, since the button's state dates from the last refresh.
    // Nothing here closes the sheet after submitting.
    connect(send_, &QPushButton::clicked, this, [this] {
        if (draft_.canSubmit() && submit_) submit_();
    });
    bottom->addWidget(send_);
    layout->addLayout(bottom);

    connect(&draft_, &DeliveryDraftModel::changed, this, &DeliveryDraftView::refresh);
    // Has to come after all the widgets are made, as refresh writes to them without testing them.
    // It also gives the send button, created without a text, its first one.
    refresh();
}

void DeliveryDraftView::refresh() {
    const bool comment = draft_.mode() == Mode::comment;
    mode_->setSelected(comment ? 1 : 0);
    fields_->setCurrentIndex(comment ? 1 : 0);
    // Fields are written only when the model differs, so typing keeps the cursor.
    if (title_->text() != draft_.title()) title_->setText(draft_.title());
    if (issueInput_->text() != draft_.issueInput()) issueInput_->setText(draft_.issueInput());
    const bool resolving = draft_.isResolving();
    // Off while a lookup runs, so the button cannot start a second one on top of it.
    verify_->setEnabled(!resolving);
    resolving_->setVisible(resolving);
    const std::optional<quillstone::LinearIssue>& parent = draft_.parentIssue();
    // Without a parent issue the label is emptied as well as hidden, so no earlier issue lingers
    // in it.
    parentIssue_->setVisible(parent.has_value());
    parentIssue_->setText(parent ? quillstone::isolatedName(parent->identifier) + QStringLiteral(" · ") + quillstone::isolatedName(parent->title)
                                 : QString());
    error_->setVisible(draft_.error().has_value());
    error_->setText(draft_.error().value_or(QString()));
    send_->setText(comment ? QStringLiteral("댓글 추가") : QStringLiteral("이슈 만들기"));
    send_->setEnabled(draft_.canSubmit());
}

// Escape ends here, and so does the window's close button, through QDialog's close event. With
// `close_` set the base is not called, and hiding the sheet is up to the callback.
void DeliveryDraftView::reject() {
    // A running parent lookup does not hold the sheet: the draft drops it.
    if (close_) close_();
    else QDialog::reject();
}

}  // namespace glimmerpad
