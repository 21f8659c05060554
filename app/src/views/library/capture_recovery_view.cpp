/*
 * Builds the recovery sheet once and afterwards only updates it from the model. Button clicks call
 * the model, its changed signal runs refresh, and refresh sets visibility, texts and enabled
 * states from the model's current answers. The picture is the exception: it is decoded in the
 * constructor, and refresh can only hide it. The busy state also blocks reject and closeEvent, so
 * the sheet cannot be dismissed while work runs.
 */
#include "views/library/capture_recovery_view.h"

#include "model/library/capture_recovery_model.h"
#include "util/text.h"
#include "views/common/limited_label.h"
#include "views/common/sheet_header.h"
#include "views/common/text_styles.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace glimmerpad {

// Keeps a reference to the model, which must therefore outlive the sheet. The close callback may
// be empty, in which case reject falls back to the dialog's own behaviour.
CaptureRecoveryView::CaptureRecoveryView(CaptureRecoveryModel& model, std::function<void()> close, QWidget* parent)
    : QDialog(parent), model_(model), close_(std::move(close)) {
    setWindowTitle(QStringLiteral("캡처 저장 복구"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 630);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    const SheetHeader header = makeSheetHeader(*this, QStringLiteral("캡처 저장 복구"), QStringLiteral("나중에"));
    busy_ = header.busy;
    later_ = header.button;
    layout->addLayout(header.layout);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the width left for the text and the picture does not change when the
    // content grows past the visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(16);
    column->addWidget(makeText(QStringLiteral("촬영은 끝났지만 보관함에 저장하지 못했습니다. 이미지가 메모리에 남아 있는 "
                                              "동안 다음 캡처와 앱 종료를 막습니다."),
                               TextStyle::callout));
    auto* work = new LimitedLabel(2);
    QFont workFont = work->font();
    workFont.setPixelSize(13);
    workFont.setWeight(QFont::DemiBold);
    work->setFont(workFont);
    work->setText(QStringLiteral("원래 작업 · ") + quillstone::isolatedName(model_.workTitle()));
    column->addWidget(work);
    error_ = makeText(QString(), TextStyle::error);
    column->addWidget(error_);
    image_ = new QLabel;
    image_->setAlignment(Qt::AlignCenter);
    image_->setAccessibleName(QStringLiteral("저장하지 못한 캡처 원본"));
    column->addWidget(image_);
    column->addWidget(
        makeText(QStringLiteral("보관함에 다시 저장하면 원래 메모·프로젝트와 연결됩니다."), TextStyle::calloutSecondary));
    copyBlock_ = new QWidget;
    auto* copyColumn = new QVBoxLayout(copyBlock_);
    copyColumn->setContentsMargins(0, 0, 0, 0);
    copyColumn->setSpacing(6);
    copyName_ = makeText(QString(), TextStyle::callout);
    copyName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyColumn->addWidget(copyName_);
    copyColumn->addWidget(makeText(QStringLiteral("파일로 보관하고 계속하면 이미지는 별도 파일로 남고, 보관함의 기존 메모는 "
                                                  "그대로 유지됩니다. 필요할 때 이미지 추가로 다시 연결할 수 있습니다."),
                                   TextStyle::captionSecondary));
    column->addWidget(copyBlock_);
    column->addStretch(1);
    // Called after the body has its layout, as QScrollArea requires for the content to show; the
    // scroll area owns the body from here on.
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    actions_ = new QWidget;
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    auto* retry = new QPushButton(QStringLiteral("보관함에 다시 저장"));
    // Enter presses this button. The other two action buttons turn auto-default off so that they
    // do not take over that role when focused.
    retry->setDefault(true);
    connect(retry, &QPushButton::clicked, this, [this] { model_.retry(); });
    auto* elsewhere = new QPushButton(QStringLiteral("다른 위치에 원본 보관…"));
    elsewhere->setAutoDefault(false);
    connect(elsewhere, &QPushButton::clicked, this, [this] { model_.chooseExternalCopy(); });
    actionRow->addWidget(retry);
    actionRow->addWidget(elsewhere);
    actionRow->addStretch(1);
    layout->addWidget(actions_);
    // Stands outside the row of the other actions because refresh hides it separately, until an
    // external copy exists.
    keep_ = new QPushButton(QStringLiteral("이 파일로 보관하고 계속"));
    keep_->setAutoDefault(false);
    connect(keep_, &QPushButton::clicked, this, [this] { model_.keepExternalCopy(); });
    layout->addWidget(keep_, 0, Qt::AlignLeft);

    // The picture, decoded once; bytes that do not decode show nothing.
    if (model_.previewPNG()) {
        const QImage picture = QImage::fromData(*model_.previewPNG());
        if (!picture.isNull()) {
            // The limit is 484 × 240: 560 less the two side margins of 24, the column's right
            // margin of 8 and a further 20. A 1920 × 1080 capture becomes 426 × 240. Smaller
            // pictures are enlarged too, so 100 × 60 becomes 400 × 240.
            const QSize fitted = picture.size().scaled(QSize(560 - 48 - 8 - 20, 240), Qt::KeepAspectRatio);
            image_->setPixmap(QPixmap::fromImage(picture.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
    }
    // Hides the label when there were no bytes or they did not decode, so that it takes no space
    // in the column.
    image_->setVisible(!image_->pixmap().isNull());

    connect(&model_, &CaptureRecoveryModel::changed, this, &CaptureRecoveryView::refresh);
    // The signal reports only later changes, so the first state is applied by hand, after all the
    // widgets that refresh touches exist.
    refresh();
}

// Reads the whole state anew on each call and keeps nothing between calls, so it may run at any
// time and in any order of model changes.
void CaptureRecoveryView::refresh() {
    const bool busy = model_.isBusy();
    const bool finished = model_.finished();
    busy_->setVisible(busy);
    later_->setEnabled(!busy);
    const std::optional<QString> error = model_.error();
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
    // Works one way: a preview that the model drops is hidden, but one that appears later would
    // not be shown, since decoding happens in the constructor.
    if (!model_.previewPNG()) image_->setVisible(false);
    const std::optional<QString> copy = model_.externalCopy();
    copyBlock_->setVisible(copy.has_value());
    // Shows the file name alone; the directory is left out.
    copyName_->setText(copy ? QStringLiteral("원본 파일 보관됨 · ") + QFileInfo(*copy).fileName() : QString());
    // Once the recovery is finished the actions stay off, while the header button depends on the
    // busy state alone and can still be used.
    actions_->setEnabled(!busy && !finished);
    keep_->setVisible(copy.has_value());
    keep_->setEnabled(!busy && !finished);
}

// Escape arrives here. With a callback set, the base reject is not called, so the callback itself
// has to hide the sheet.
void CaptureRecoveryView::reject() {
    if (model_.isBusy()) return;
    if (close_) close_();
    else QDialog::reject();
}

void CaptureRecoveryView::closeEvent(QCloseEvent* event) {
    if (model_.isBusy()) {
        event->ignore();
        return;
    }
    // The base handler calls reject() on a visible dialog, so closing the window also runs the
    // callback. If the sheet is still visible afterwards, the base ignores the event.
    QDialog::closeEvent(event);
}

}  // namespace glimmerpad
