/*
 * Shows the text recognised in one image and lets the user stop, repeat or copy it. OCRView keeps
 * no result of its own: each controller change makes it read the item's record again, derive one
 * display state and set the page and buttons from that. Its buttons call the controller and wait
 * for the next change to update the view. OCRSheetPresenter follows the controller's inspected
 * item, opening a window-modal sheet around an OCRView when there is one and closing it when there
 * is none. Closing therefore works in both directions, through the controller or through the
 * dialog itself.
 */
#include "views/library/ocr_view.h"

#include "model/library/ocr_controller.h"
#include "views/common/empty_state_widget.h"
#include "views/common/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace glimmerpad {

// The controller is held by reference and must outlive the view. The pasteboard may be null, in
// which case copying stays disabled. The closing refresh fills the view from the record that
// already exists, without waiting for a change.
OCRView::OCRView(OCRController& controller, QString itemID, quillstone::Pasteboard* pasteboard, QWidget* parent)
    : QWidget(parent), controller_(controller), itemID_(std::move(itemID)), pasteboard_(pasteboard),
      pages_(new QStackedWidget(this)), cancel_(new QPushButton(QStringLiteral("인식 중단"), this)),
      text_(new QPlainTextEdit(this)),
      placeholder_(new EmptyStateWidget(QStringLiteral("edit-find"), QString(), QString(), this)),
      retry_(new QPushButton(QStringLiteral("다시 읽기"), this)),
      copy_(new QPushButton(QStringLiteral("글자 복사"), this)), error_(plainLabel(QString(), this))
{
    setFixedSize(kSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("이미지 속 글자"), this);
    QFont large = title->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.4);
    title->setFont(large);
    header->addWidget(title);
    header->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("닫기"), this);
    close->setAutoDefault(false);
    header->addWidget(close);
    layout->addLayout(header);
    auto* explanation =
        new QLabel(QStringLiteral("가림·자르기가 반영된 이미지에서 읽은 글자입니다. 인식 결과를 확인한 뒤 복사하세요."), this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    auto* progressPage = new QWidget(pages_);
    auto* progress = new QVBoxLayout(progressPage);
    progress->addStretch(1);
    auto* bar = new QProgressBar(progressPage);
    // An empty range turns the bar into a busy indicator, as no progress figure is available here.
    bar->setRange(0, 0);
    progress->addWidget(new QLabel(QStringLiteral("글자를 읽고 있습니다"), progressPage), 0, Qt::AlignHCenter);
    progress->addWidget(bar);
    // The button was created as a child of the view; moving it to the progress page makes it show
    // and hide with that page.
    cancel_->setParent(progressPage);
    progress->addWidget(cancel_, 0, Qt::AlignHCenter);
    progress->addStretch(1);
    pages_->addWidget(progressPage);
    text_->setReadOnly(true);
    pages_->addWidget(text_);
    // The order of these three additions is fixed by refresh, which selects by index: 0 progress,
    // 1 text, 2 placeholder.
    pages_->addWidget(placeholder_);
    layout->addWidget(pages_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(retry_);
    buttons->addStretch(1);
    copy_->setDefault(true);
    buttons->addWidget(copy_);
    layout->addLayout(buttons);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    error_->setPalette(red);
    error_->setWordWrap(true);
    layout->addWidget(error_);

    // Dismissing only clears the inspected item. The view does not close its own window; the
    // presenter does that when the controller reports the change.
    const auto dismiss = [this] { controller_.setInspectedItemID(std::nullopt); };
    connect(close, &QPushButton::clicked, this, dismiss);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, dismiss);
    connect(cancel_, &QPushButton::clicked, this, [this] { controller_.cancel(itemID_); });
    connect(retry_, &QPushButton::clicked, this, [this] { controller_.retry(itemID_); });
    connect(copy_, &QPushButton::clicked, this, [this] {
        // The record is looked up at the moment of the click, so the generationID passed along
        // belongs to the result held then and not to one from an earlier recognition.
        const auto found = controller_.records().constFind(itemID_);
        if (pasteboard_ != nullptr && found != controller_.records().constEnd())
            controller_.copy(itemID_, found->generationID, *pasteboard_);
    });
    connect(&controller_, &OCRController::changed, this, &OCRView::refresh);
    refresh();
}

QLabel* OCRView::placeholderTitle() const { return placeholder_->headlineLabel(); }

// Works in two steps: the first picks state_ from the controller, the second sets the widgets from
// it. A missing record is a normal case and gives a null pointer, which ends as unread unless the
// item is active.
void OCRView::refresh()
{
    const auto found = controller_.records().constFind(itemID_);
    const quillstone::OCRRecord* record = found == controller_.records().constEnd() ? nullptr : &*found;
    // Being active outranks the stored record. An item read again while its old record is still
    // ready shows the progress page, not the old text.
    if (controller_.activeItemID() == itemID_ || (record && record->state == quillstone::OCRState::recognizing))
        state_ = State::recognizing;
    else if (record && record->state == quillstone::OCRState::ready)
        state_ = record->text.isEmpty() ? State::noText : State::text;
    else if (record && record->state == quillstone::OCRState::cancelled)
        state_ = State::cancelled;
    else
        state_ = State::unread;

    switch (state_) {
    case State::recognizing:
        pages_->setCurrentIndex(0);
        break;
    case State::text:
        // record is not null here, since this state is chosen only from a ready record. Setting
        // the text again would drop the reader's selection and scroll position, so changes that
        // leave it the same are skipped.
        if (text_->toPlainText() != record->text)
            text_->setPlainText(record->text);
        pages_->setCurrentIndex(1);
        break;
    case State::noText:
        placeholder_->headlineLabel()->setText(QStringLiteral("읽을 수 있는 글자가 없습니다"));
        placeholder_->explanationLabel()->setText(QStringLiteral("이미지의 글자 크기와 선명도를 확인해 주세요."));
        pages_->setCurrentIndex(2);
        break;
    case State::cancelled:
    case State::unread:
        placeholder_->headlineLabel()->setText(state_ == State::cancelled ? QStringLiteral("글자 인식을 중단했습니다")
                                                                          : QStringLiteral("글자를 아직 읽지 못했습니다"));
        placeholder_->explanationLabel()->clear();
        pages_->setCurrentIndex(2);
        break;
    }
    retry_->setVisible(state_ != State::recognizing);
    // Recognition of any item blocks a retry. While another image is being read, the button is
    // visible here but disabled.
    retry_->setEnabled(!controller_.activeItemID().has_value());
    // With no text found the copy button stays visible but disabled; during recognition, after a
    // stop and when unread it is hidden.
    copy_->setVisible(state_ == State::text || state_ == State::noText);
    copy_->setEnabled(state_ == State::text && pasteboard_ != nullptr);
    // The error belongs to the controller as a whole, so it is shown whatever state this item is
    // in.
    error_->setText(controller_.error().value_or(QString()));
    error_->setVisible(controller_.error().has_value());
}

// The host is also the QObject parent, so the presenter is destroyed with it. The refresh at the
// end opens the sheet at once if an item is already being inspected.
OCRSheetPresenter::OCRSheetPresenter(OCRController& controller, QWidget* host, quillstone::Pasteboard* pasteboard)
    : QObject(host), controller_(controller), host_(host), pasteboard_(pasteboard)
{
    connect(&controller_, &OCRController::changed, this, &OCRSheetPresenter::refresh);
    refresh();
}

void OCRSheetPresenter::refresh()
{
    const std::optional<QString>& inspected = controller_.inspectedItemID();
    if (!inspected) {
        if (sheet_)
            sheet_->close();
        shownItemID_.clear();
        return;
    }
    // Controller changes also arrive during recognition; the sheet already open for this item must
    // stay, and its OCRView updates itself.
    if (sheet_ && shownItemID_ == *inspected)
        return;
    if (sheet_)
        sheet_->close();
    shownItemID_ = *inspected;
    sheet_ = new QDialog(host_);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->setWindowTitle(QStringLiteral("이미지 속 글자"));
    sheet_->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet_);
    // OCRView brings its own margins, so the dialog adds none.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OCRView(controller_, *inspected, pasteboard_, sheet_));
    connect(sheet_, &QDialog::finished, this, [this] {
        shownItemID_.clear();
        // When the user closes the dialog directly, the controller still names the item and has to
        // be told. When the inspection was ended through the controller, the ID is already empty
        // and nothing is written back.
        if (controller_.inspectedItemID())
            controller_.setInspectedItemID(std::nullopt);
    });
    sheet_->open();
}

}  // namespace glimmerpad
