/*
 * Lets the user settle a delivery whose outcome is unknown, either by linking it to a result found
 * in Linear or by sending it anew. The two sides are pages of one stack, and the model holds the
 * reference, candidate, preview, confirmations and busy state. Widgets write user input to the
 * model, and its changed signal runs refresh(), which copies the model back into the widgets; that
 * return path must not count as input. The first lookup starts when the sheet is shown, and while
 * the model is busy the sheet can be neither switched nor closed.
 */
#include "views/delivery/delivery_resolution_view.h"

#include "linear/linear_link.h"
#include "model/delivery/delivery_resolution_model.h"
#include "views/common/sheet_header.h"
#include "views/common/text_styles.h"
#include "views/delivery/delivery_widgets.h"
#include "views/delivery/entry_preview_list.h"
#include "views/delivery/segmented_picker.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

QWidget* column(QVBoxLayout*& layout, int spacing) {
    auto* widget = new QWidget;
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

}  // namespace

// The model is held by reference and must outlive the sheet. refresh() touches widgets of both
// pages, so it is connected and first called after both have been built.
DeliveryResolutionView::DeliveryResolutionView(DeliveryResolutionModel& model, std::function<void()> close,
                                               PreviewImageCache& cache, OpenUrl openUrl, QWidget* parent)
    : QDialog(parent), model_(model), close_(std::move(close)), openUrl_(std::move(openUrl)) {
    if (!openUrl_) openUrl_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setWindowTitle(QStringLiteral("전송 결과 확인"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(650, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    const SheetHeader header = makeSheetHeader(*this, QStringLiteral("전송 결과 확인"), QStringLiteral("닫기"));
    busy_ = header.busy;
    closeButton_ = header.button;
    layout->addLayout(header.layout);
    layout->addWidget(makeText(
        QStringLiteral("응답을 받지 못했거나 백업에서 복원된 전송입니다. Linear에 이미 반영됐을 수 있습니다."),
        TextStyle::calloutSecondary));

    side_ = new SegmentedPicker(QStringLiteral("처리 방법"),
                                {QStringLiteral("기존 결과 연결"), QStringLiteral("새로 보내기")});
    connect(side_, &SegmentedPicker::chosen, this, [this](int index) { setSendingNew(index == 1); });
    layout->addWidget(side_);

    sides_ = new QStackedWidget;
    // The page order matches the picker's: index 0 links an existing result, index 1 sends anew.
    // setSendingNew() and refresh() rely on these numbers.
    sides_->addWidget(makeLinkSide());
    sides_->addWidget(makeNewSide(cache));
    layout->addWidget(sides_, 1);

    error_ = makeText(QString(), TextStyle::error);
    layout->addWidget(error_);

    connect(&model_, &DeliveryResolutionModel::changed, this, &DeliveryResolutionView::refresh);
    refresh();
}

// Asks the lookup started by showEvent() to stop, since nobody is left to see its result.
DeliveryResolutionView::~DeliveryResolutionView() { firstLookup_.request_stop(); }

QWidget* DeliveryResolutionView::makeLinkSide() {
    QVBoxLayout* layout = nullptr;
    QWidget* side = column(layout, 16);

    auto* row = new QHBoxLayout;
    reference_ = new QLineEdit;
    reference_->setPlaceholderText(model_.isComment()
                                       ? QStringLiteral("댓글 링크 또는 UUID · 비워 두면 원래 결과 확인")
                                       : QStringLiteral("이슈 링크 또는 번호 · 비워 두면 원래 결과 확인"));
    // textEdited fires for typing but not for setText(), so the text that refresh() puts in is not
    // sent back to the model.
    connect(reference_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setReference(text); });
    connect(reference_, &QLineEdit::returnPressed, this, [this] { model_.lookup(); });
    row->addWidget(reference_, 1);
    lookup_ = new QPushButton(QStringLiteral("조회"));
    // Keeps the dialog from adopting this as its default button, where Return in the field could
    // run the lookup a second time on top of returnPressed.
    lookup_->setAutoDefault(false);
    connect(lookup_, &QPushButton::clicked, this, [this] { model_.lookup(); });
    row->addWidget(lookup_);
    layout->addLayout(row);

    QVBoxLayout* found = nullptr;
    candidate_ = column(found, 8);
    candidateTitle_ = makeText(QString(), TextStyle::headline);
    found->addWidget(candidateTitle_);
    openCandidate_ = makeLinkButton(QStringLiteral("Linear에서 열기"));
    connect(openCandidate_, &QPushButton::clicked, this, [this] {
        if (!model_.candidate()) return;
        // The candidate's address is opened only if LinearLink yields a destination for the
        // model's hosts; refresh() hides the button by the same test. Strict parsing keeps QUrl
        // from repairing a malformed address.
        if (const std::optional<QString> url = quillstone::LinearLink::destination(model_.candidate()->remoteURL, model_.hosts()))
            openUrl_(QUrl(*url, QUrl::StrictMode));
    });
    found->addWidget(openCandidate_, 0, Qt::AlignLeft);
    candidateBody_ = makePlainTextArea();
    found->addWidget(candidateBody_, 1);
    unverified_ = makeText(
        QStringLiteral("앱의 전송 표식이 일치하지 않습니다. 연결 후에도 이 앱에서 내용을 덮어쓰지 않습니다."),
        TextStyle::captionSecondary);
    found->addWidget(unverified_);
    confirmsExisting_ = new QCheckBox(QStringLiteral("이 결과가 이전 전송에 해당함을 확인했습니다"));
    connect(confirmsExisting_, &QCheckBox::toggled, this, [this](bool on) { model_.setConfirmsExisting(on); });
    found->addWidget(confirmsExisting_);
    auto* linkRow = new QHBoxLayout;
    linkRow->addStretch(1);
    link_ = makeProminentButton(QStringLiteral("이 결과에 연결"));
    // The sheet closes when link() reports success; otherwise it stays open.
    connect(link_, &QPushButton::clicked, this, [this] {
        if (model_.link() && close_) close_();
    });
    linkRow->addWidget(link_);
    found->addLayout(linkRow);
    layout->addWidget(candidate_, 1);

    noCandidate_ = makeText(QStringLiteral("조회가 실패하거나 결과가 없어도 미전송으로 확정되지 않습니다."),
                            TextStyle::calloutSecondary);
    layout->addWidget(noCandidate_);
    // While the candidate is visible, its stretch of 1 takes the spare height. Once it is hidden,
    // this spacer absorbs that height and keeps the input row at the top.
    layout->addStretch(0);
    return side;
}

QWidget* DeliveryResolutionView::makeNewSide(PreviewImageCache& cache) {
    QVBoxLayout* layout = nullptr;
    QWidget* side = column(layout, 16);
    lookupMessage_ = makeText(QString(), TextStyle::callout);
    layout->addWidget(lookupMessage_);

    QVBoxLayout* content = nullptr;
    preview_ = column(content, 16);
    previewTitle_ = makeText(QString(), TextStyle::headline);
    content->addWidget(previewTitle_);
    entries_ = new EntryPreviewList(cache, 200, QStringLiteral("새로 보낼 이미지 "));
    content->addWidget(entries_, 1);
    acceptsDuplicateRisk_ = new QCheckBox(QStringLiteral("이전 전송과 중복될 수 있음을 확인했습니다"));
    connect(acceptsDuplicateRisk_, &QCheckBox::toggled, this, [this](bool on) { model_.setAcceptsDuplicateRisk(on); });
    content->addWidget(acceptsDuplicateRisk_);
    auto* row = new QHBoxLayout;
    row->addWidget(makeText(QStringLiteral("이전 기록을 남기고 별도 항목을 만듭니다."), TextStyle::captionSecondary), 1);
    replace_ = makeProminentButton(model_.isComment() ? QStringLiteral("새 댓글 보내기") : QStringLiteral("새 이슈 보내기"));
    // As with linking, a replace() that returns false leaves the sheet open with the user's
    // choices in place.
    connect(replace_, &QPushButton::clicked, this, [this] {
        if (model_.replace() && close_) close_();
    });
    row->addWidget(replace_);
    content->addLayout(row);
    layout->addWidget(preview_, 1);
    layout->addStretch(0);
    return side;
}

// A choice made while the model is busy, or one that changes nothing, just puts the picker back on
// the current side. Otherwise the page is switched first and prepareNew() is called after it, so
// the new side is already visible when the model starts. Going back to the link side does not call
// the model to do anything.
void DeliveryResolutionView::setSendingNew(bool sendingNew) {
    if (model_.isBusy() || sendingNew_ == sendingNew) {
        side_->setSelected(sendingNew_ ? 1 : 0);
        return;
    }
    sendingNew_ = sendingNew;
    refresh();
    if (sendingNew_) model_.prepareNew();
}

void DeliveryResolutionView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events can repeat, for instance after the sheet was hidden, but the automatic lookup
    // runs once. The flag is set before the call, so a nested show event cannot start another.
    if (lookedUp_) return;
    lookedUp_ = true;
    model_.lookup(firstLookup_.get_token());
}

void DeliveryResolutionView::refresh() {
    const bool busy = model_.isBusy();
    busy_->setVisible(busy);
    closeButton_->setEnabled(!busy);
    side_->setEnabled(!busy);
    side_->setSelected(sendingNew_ ? 1 : 0);
    sides_->setCurrentIndex(sendingNew_ ? 1 : 0);
    error_->setVisible(model_.error().has_value());
    error_->setText(model_.error().value_or(QString()));

    // Setting the text would move the cursor to the end, so a field that already agrees with the
    // model is left alone while the user types.
    if (reference_->text() != model_.reference()) reference_->setText(model_.reference());
    lookup_->setEnabled(!busy);
    const std::optional<quillstone::DeliveryExistingResult>& candidate = model_.candidate();
    candidate_->setVisible(candidate.has_value());
    noCandidate_->setVisible(!candidate);
    if (candidate) {
        candidateTitle_->setText(candidate->title);
        // This block runs with a candidate present; without one the labels keep their old content,
        // unseen inside the hidden candidate_ widget.
        openCandidate_->setVisible(quillstone::LinearLink::destination(candidate->remoteURL, model_.hosts()).has_value());
        const QString body = candidate->body.isEmpty() ? QStringLiteral("본문 없음") : candidate->body;
        // Replacing the text would reset the reader's cursor and selection, so an unchanged body
        // is not set again.
        if (candidateBody_->toPlainText() != body) candidateBody_->setPlainText(body);
        // A result verified as the app's own needs neither the warning nor the confirmation box;
        // any other shows both.
        unverified_->setVisible(!candidate->verifiedOwnResult);
        confirmsExisting_->setVisible(!candidate->verifiedOwnResult);
    }
    {
        // setChecked() would emit toggled and write the value back into the model from within its
        // own change notification, so signals are blocked for this scope.
        const QSignalBlocker blocker(confirmsExisting_);
        confirmsExisting_->setChecked(model_.confirmsExisting());
    }
    link_->setEnabled(model_.canLink());

    lookupMessage_->setVisible(model_.lookupMessage().has_value());
    lookupMessage_->setText(model_.lookupMessage().value_or(QString()));
    const std::optional<quillstone::DeliveryReplacementPreview>& preview = model_.preview();
    preview_->setVisible(preview.has_value());
    // The entry list is filled when a preview appears and emptied when it goes. Refreshes in
    // between, such as one caused by ticking the box, do not rebuild it.
    if (preview.has_value() != previewShown_) {
        previewShown_ = preview.has_value();
        entries_->setEntries(preview ? preview->entries : std::vector<quillstone::DocumentEntry>());
        previewTitle_->setText(preview ? preview->title() : QString());
    }
    {
        const QSignalBlocker blocker(acceptsDuplicateRisk_);
        acceptsDuplicateRisk_->setChecked(model_.acceptsDuplicateRisk());
    }
    replace_->setEnabled(model_.canReplace());
}

void DeliveryResolutionView::reject() {
    // Escape is ignored while the model is busy, in line with the disabled close button.
    if (model_.isBusy()) return;
    if (close_) close_();
    else QDialog::reject();
}

// Closing the window by the system's means obeys the same busy rule. When idle, QDialog's handler
// calls reject() for a visible dialog, so this route ends in close_ as well.
void DeliveryResolutionView::closeEvent(QCloseEvent* event) {
    if (model_.isBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace glimmerpad
