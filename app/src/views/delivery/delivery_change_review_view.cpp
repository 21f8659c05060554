/*
 * Builds a window-modal dialog once and from then on lets the model drive it: clicks call the
 * model, the model's changed signal runs refresh, and refresh copies the model's state into the
 * widgets. The load waits for the first show, so constructing the view does not start one. The
 * ways out meet in the close callback, which decides what becomes of the dialog.
 */
#include "views/delivery/delivery_change_review_view.h"

#include "linear/linear_link.h"
#include "model/delivery/delivery_change_review_model.h"
#include "views/common/preview_image_cache.h"
#include "views/common/sheet_header.h"
#include "views/common/text_styles.h"
#include "views/delivery/delivery_widgets.h"
#include "views/delivery/entry_preview_list.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

QVBoxLayout* column(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

}  // namespace

// An empty `openUrl` falls back to the desktop's URL handler. `close` may be empty too: each use
// tests it first.
DeliveryChangeReviewView::DeliveryChangeReviewView(std::shared_ptr<DeliveryChangeReviewModel> model,
                                                   std::function<void()> close, QWidget* parent, OpenUrl openUrl)
    : QDialog(parent),
      model_(std::move(model)),
      close_(std::move(close)),
      openUrl_(openUrl ? std::move(openUrl) : OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })) {
    setWindowTitle(QStringLiteral("Linear 수정 내용 확인"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(820, 650);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    const SheetHeader header = makeSheetHeader(*this, QStringLiteral("Linear 수정 내용 확인"), QStringLiteral("닫기"));
    busy_ = header.busy;
    closeButton_ = header.button;
    layout->addLayout(header.layout);

    layout->addWidget(makeText(QStringLiteral("원격 내용이 바뀌었거나 기존 항목을 수정할 수 없어 업데이트를 멈췄습니다. "
                                              "새 댓글은 현재 공유할 내용으로 추가됩니다."),
                               TextStyle::calloutSecondary));

    // Made without a parent; adding it to the sheet's layout further down hands it to the dialog.
    // What needs a loaded preview sits inside it, so refresh can show or hide it all at once.
    previewPart_ = new QWidget;
    QVBoxLayout* preview = column(previewPart_);
    issueTitle_ = makeText(QString(), TextStyle::headline);
    // Room for two lines and 2 pixels to spare, so a long title cannot squeeze the columns: with a
    // line spacing of 18 the label stops at 38 pixels.
    issueTitle_->setMaximumHeight(2 * issueTitle_->fontMetrics().lineSpacing() + 2);
    preview->addWidget(issueTitle_);
    link_ = makeLinkButton(QStringLiteral("Linear에서 열기"));
    preview->addWidget(link_, 0, Qt::AlignLeft);
    // The destination is worked out again at the click, from the preview and hosts the model has
    // then. Without a preview or an accepted destination nothing opens.
    connect(link_, &QPushButton::clicked, this, [this] {
        if (!model_->preview()) return;
        if (const std::optional<QString> url =
                quillstone::LinearLink::destination(model_->preview()->remote.issueURL, model_->hosts()))
            openUrl_(QUrl(*url));
    });

    auto* columns = new QHBoxLayout;
    columns->setSpacing(10);
    auto* left = new QWidget;
    QVBoxLayout* leftColumn = column(left);
    remoteHeading_ = makeText(QString(), TextStyle::headline);
    leftColumn->addWidget(remoteHeading_);
    remoteBody_ = makePlainTextArea();
    leftColumn->addWidget(remoteBody_, 1);
    auto* right = new QWidget;
    QVBoxLayout* rightColumn = column(right);
    rightColumn->addWidget(makeText(QStringLiteral("현재 공유할 내용"), TextStyle::headline));
    entries_ = new EntryPreviewList(PreviewImageCache::shared(), 200, QStringLiteral("새 댓글에 보낼 이미지 "));
    entries_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rightColumn->addWidget(entries_, 1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 80);"));
    columns->addWidget(left, 1);
    columns->addWidget(divider);
    columns->addWidget(right, 1);
    preview->addLayout(columns, 1);

    confirm_ = new QCheckBox(QStringLiteral("원격 내용을 유지하고, 확인한 내용을 같은 이슈에 새 댓글로 추가합니다"));
    connect(confirm_, &QCheckBox::toggled, this, [this](bool on) { model_->setConfirmsComment(on); });
    preview->addWidget(confirm_);
    // Stretch 1 against the spacer's 0 further down: while the preview is visible, it gets the
    // spare height.
    layout->addWidget(previewPart_, 1);

    hint_ = makeText(QStringLiteral("원격 내용과 공유할 내용을 불러와 비교하세요."), TextStyle::secondary);
    layout->addWidget(hint_);
    error_ = makeText(QString(), TextStyle::error);
    layout->addWidget(error_);
    // Keeps the button row at the bottom while nothing is loaded.
    layout->addStretch(0);

    auto* buttons = new QHBoxLayout;
    keep_ = new QPushButton(QStringLiteral("원격 유지·업데이트 취소"));
    // Push buttons in a QDialog are auto-default unless told otherwise; with this off, Enter in
    // the sheet does not pick the button by itself.
    keep_->setAutoDefault(false);
    reload_ = new QPushButton(QStringLiteral("다시 불러오기"));
    reload_->setAutoDefault(false);
    add_ = makeProminentButton(QStringLiteral("새 댓글 추가"));
    buttons->addWidget(keep_);
    buttons->addWidget(reload_);
    buttons->addStretch(1);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    // keepRemote answers at once, where addComment answers through a callback. A false answer
    // leaves the sheet open.
    connect(keep_, &QPushButton::clicked, this, [this] {
        if (model_->keepRemote() && close_) close_();
    });
    connect(reload_, &QPushButton::clicked, this, [this] { model_->load(); });
    connect(add_, &QPushButton::clicked, this, [this] {
        // The callback may outlive the sheet. The guarded pointer is null once the sheet is
        // deleted, where a captured `this` would dangle.
        QPointer<DeliveryChangeReviewView> self(this);
        model_->addComment([self](bool added) {
            if (added && self && self->close_) self->close_();
        });
    });
    connect(model_.get(), &DeliveryChangeReviewModel::changed, this, &DeliveryChangeReviewView::refresh);
    refresh();
}

DeliveryChangeReviewView::~DeliveryChangeReviewView() = default;

void DeliveryChangeReviewView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events come again when the sheet is hidden and shown or restored; the flag keeps those
    // from loading over the preview being read.
    if (loadedOnce_) return;
    loadedOnce_ = true;
    model_->load();
}

// Escape arrives here through QDialog. With `close_` set the base is not called, so the dialog
// does not hide itself: that is left to the callback.
void DeliveryChangeReviewView::reject() {
    if (model_->isBusy()) return;
    if (close_) close_();
    else QDialog::reject();
}

// The window's own close button arrives here. When the model is idle, QDialog's handler calls
// reject for a visible dialog, so this way out runs `close_` as well; if the dialog is still
// visible after that, QDialog ignores the event.
void DeliveryChangeReviewView::closeEvent(QCloseEvent* event) {
    if (model_->isBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void DeliveryChangeReviewView::refresh() {
    const DeliveryChangeReviewModel& model = *model_;
    const bool busy = model.isBusy();
    busy_->setVisible(busy);
    closeButton_->setEnabled(!busy);

    const std::optional<quillstone::DeliveryChangePreview>& preview = model.preview();
    previewPart_->setVisible(preview.has_value());
    // Gone while a load runs, and back when the load ends without a preview.
    hint_->setVisible(!preview && !busy);
    // Every new preview follows a moment without one (a load clears it first).
    if (preview && !previewShown_) {
        const quillstone::DeliveryRemoteContent& remote = preview->remote;
        issueTitle_->setText(remote.issueTitle);
        // Uses the same test as the click handler, so a link that would open nothing is not
        // offered.
        link_->setVisible(quillstone::LinearLink::destination(remote.issueURL, model.hosts()).has_value());
        remoteHeading_->setText(remote.isComment ? QStringLiteral("Linear 현재 댓글") : QStringLiteral("Linear 현재 본문"));
        // A missing body and an empty one are told apart: the first means the comment was not
        // found, the second that there is no text in it.
        if (!remote.body)
            remoteBody_->setPlainText(
                QStringLiteral("기존 댓글을 찾지 못했습니다. 삭제되었거나 접근할 수 없을 수 있습니다."));
        else if (remote.body->isEmpty())
            remoteBody_->setPlainText(QStringLiteral("본문 없음"));
        else
            remoteBody_->setPlainText(*remote.body);
        entries_->setEntries(preview->entries);
    }
    if (!preview && previewShown_) entries_->setEntries({});
    // Set after both tests above, which compare with the previous refresh. On a reload the preview
    // goes away (true to false, the list is cleared) and then comes back (false to true, texts and
    // list are filled again); a change in between, such as a ticked box, rewrites neither.
    previewShown_ = preview.has_value();

    // Without the block, setChecked would emit toggled and write the value back into the model in
    // the middle of the model's own change.
    const QSignalBlocker block(confirm_);
    confirm_->setChecked(model.confirmsComment());
    confirm_->setEnabled(!busy);

    error_->setVisible(model.error().has_value());
    error_->setText(model.error().value_or(QString()));

    // Once the model is finished, the review can be neither kept nor loaded again from here.
    keep_->setEnabled(!busy && !model.isFinished());
    reload_->setEnabled(!busy && !model.isFinished());
    add_->setEnabled(model.canAddComment());
}

}  // namespace glimmerpad
