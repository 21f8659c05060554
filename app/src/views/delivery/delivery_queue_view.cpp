#include "views/delivery/delivery_queue_view.h"

#include "model/delivery_change_review_model.h"
#include "model/delivery_controller.h"
#include "model/delivery_queue_list_model.h"
#include "model/delivery_resolution_model.h"
#include "views/common/empty_state_widget.h"
#include "views/common/preview_image_cache.h"
#include "views/common/sheet_header.h"
#include "views/common/text_styles.h"
#include "views/delivery/delivery_change_review_view.h"
#include "views/delivery/delivery_queue_row_delegate.h"
#include "views/delivery/delivery_resolution_view.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace glimmerpad {

DeliveryQueueView::DeliveryQueueView(DeliveryController& controller, std::function<void()> close, QWidget* parent,
                                     OpenUrl openUrl)
    : QDialog(parent),
      controller_(&controller),
      close_(std::move(close)),
      openUrl_(openUrl ? std::move(openUrl) : OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })) {
    setWindowTitle(QStringLiteral("Linear 전송"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(650, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // Title, the progress indicator beside it, then "닫기" at the trailing end.
    const SheetHeader header = makeSheetHeader(*this, QStringLiteral("Linear 전송"), QStringLiteral("닫기"));
    busy_ = header.busy;
    header.layout->removeWidget(busy_);
    header.layout->insertWidget(1, busy_, 0, Qt::AlignVCenter);
    layout->addLayout(header.layout);

    layout->addWidget(makeText(QStringLiteral("전송을 시작한 항목은 취소해도 Linear에 이미 반영됐을 수 있습니다."),
                               TextStyle::captionSecondary));

    content_ = new QStackedWidget;
    empty_ = new EmptyStateWidget(QStringLiteral("mail-send-receive"), QStringLiteral("전송할 항목이 없습니다"),
                                  QStringLiteral("프로젝트 연결 후 항목을 완료하거나 작업을 보내세요."));
    content_->addWidget(empty_);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("deliveryQueueList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(false);
    list_->setResizeMode(QListView::Adjust);
    // Rows are as wide as the viewport: a scroll bar that came and went would
    // change the width the rows were measured at.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    rows_ = new DeliveryQueueListModel(controller, this);
    delegate_ = new DeliveryQueueRowDelegate(list_);
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    content_->addWidget(list_);
    layout->addWidget(content_, 1);

    error_ = makeText(QString(), TextStyle::error);
    layout->addWidget(error_);

    connect(delegate_, &DeliveryQueueRowDelegate::triggered, this, &DeliveryQueueView::trigger);
    connect(&controller, &DeliveryController::changed, this, &DeliveryQueueView::refresh);
    connect(&controller, &QObject::destroyed, this, [this] {
        // The list model read the controller: it goes first.
        list_->setModel(nullptr);
        delete rows_;
        rows_ = nullptr;
        if (close_) close_();
    });
    refresh();
}

DeliveryQueueView::~DeliveryQueueView() {
    // A stacked sheet goes with the queue; its slot is cleared as when it closes.
    if (controller_) {
        controller_->disconnect(this);
        if (reviewSheet_) controller_->clearChangeReview();
        if (resolutionSheet_) controller_->clearResolution();
    }
}

void DeliveryQueueView::reject() {
    if (close_) close_();
    else QDialog::reject();
}

void DeliveryQueueView::refresh() {
    if (!controller_) return;
    busy_->setVisible(controller_->isProcessing());
    content_->setCurrentWidget(controller_->statuses().empty() ? static_cast<QWidget*>(empty_) : list_);
    const std::optional<QString>& error = controller_->error();
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
    presentChangeReview();
    presentResolution();
}

void DeliveryQueueView::trigger(const QString& jobID, const DeliveryRowAction& action) {
    if (!controller_ || !action.enabled) return;
    using Kind = DeliveryRowAction::Kind;
    switch (action.kind) {
    case Kind::openLink: openUrl_(QUrl(action.url)); break;
    case Kind::update: controller_->update(jobID); break;
    case Kind::reviewChange: controller_->reviewChange(jobID); break;
    case Kind::checkResult:
    case Kind::retry: controller_->retry(jobID); break;
    case Kind::resolve: controller_->resolve(jobID); break;
    case Kind::cancel: controller_->cancel(jobID); break;
    }
}

void DeliveryQueueView::presentChangeReview() {
    const std::shared_ptr<DeliveryChangeReviewModel> review = controller_->changeReviewHandle();
    if (review.get() == reviewShown_) return;
    reviewShown_ = review.get();
    if (QDialog* old = reviewSheet_) {
        reviewSheet_ = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    if (!review) return;
    QPointer<DeliveryController> controller = controller_;
    auto* sheet = new DeliveryChangeReviewView(
        review,
        [controller] {
            if (!controller) return;
            controller->clearChangeReview();
            controller->refresh();
        },
        this, openUrl_);
    reviewSheet_ = sheet;
    // However the sheet goes away, the slot is cleared and the queue re-read.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (reviewSheet_ != sheet) return;
        sheet->deleteLater();
        if (!controller_) return;
        controller_->clearChangeReview();
        controller_->refresh();
    });
    sheet->open();
}

void DeliveryQueueView::presentResolution() {
    const std::shared_ptr<DeliveryResolutionModel> resolution = controller_->resolutionHandle();
    if (resolution.get() == resolutionShown_) return;
    resolutionShown_ = resolution.get();
    if (QDialog* old = resolutionSheet_) {
        resolutionSheet_ = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    if (!resolution) return;
    QPointer<DeliveryController> controller = controller_;
    auto* sheet = new DeliveryResolutionView(
        *resolution,
        [controller] {
            if (!controller) return;
            controller->clearResolution();
            controller->refresh();
        },
        PreviewImageCache::shared(), openUrl_, this);
    // The sheet reads its model until it is gone, after the slot was cleared.
    connect(sheet, &QObject::destroyed, [resolution] {});
    resolutionSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (resolutionSheet_ != sheet) return;
        sheet->deleteLater();
        if (!controller_) return;
        controller_->clearResolution();
        controller_->refresh();
    });
    sheet->open();
}

}  // namespace glimmerpad
