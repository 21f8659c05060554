/*
 * Shows the delivery queue and keeps it in step with the controller. Row buttons arrive as the
 * delegate's triggered signal and become controller calls in trigger(); the controller answers
 * with changed, which runs refresh(). refresh() updates the indicator, the page and the error,
 * then compares the controller's two model slots with the sheets on screen. stack() opens or
 * removes a sheet accordingly, and a sheet that ends clears its slot, so the controller remains
 * the owner of what is open.
 */
#include "views/delivery/delivery_queue_view.h"

#include "model/delivery/delivery_change_review_model.h"
#include "model/delivery/delivery_controller.h"
#include "model/delivery/delivery_queue_list_model.h"
#include "model/delivery/delivery_resolution_model.h"
#include "views/common/empty_state_widget.h"
#include "views/common/preview_image_cache.h"
#include "views/common/sheet_header.h"
#include "views/common/text_styles.h"
#include "views/delivery/delivery_change_review_view.h"
#include "views/delivery/delivery_queue_accessibility.h"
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
    // The indicator is taken out and put back at index 1, right after the title, so the layout
    // never holds it twice.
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
    // Row heights differ with title wrapping and the optional line, so the view must ask for every
    // row's size instead of reusing the first.
    list_->setUniformItemSizes(false);
    // A long outbox is measured in batches, so the sheet paints at once.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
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
    installDeliveryQueueAccessibility(*list_, *delegate_);
    content_->addWidget(list_);
    layout->addWidget(content_, 1);

    error_ = makeText(QString(), TextStyle::error);
    layout->addWidget(error_);

    connect(delegate_, &DeliveryQueueRowDelegate::triggered, this, &DeliveryQueueView::trigger);
    connect(&controller, &DeliveryController::changed, this, &DeliveryQueueView::refresh);
    // The guarded controller_ is already null when destroyed is emitted, so a later refresh() or
    // trigger() stops at its first check. close_ runs last, after the view has let go of the model
    // and the model is deleted.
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
        // Disconnecting first keeps a change signalled while the slots are cleared from running
        // refresh() on a sheet that is being torn down.
        controller_->disconnect(this);
        if (review_.sheet) controller_->clearChangeReview();
        if (resolution_.sheet) controller_->clearResolution();
    }
}

// With a close_ callback the dialog does not hide itself; taking it down is left to the host.
void DeliveryQueueView::reject() {
    if (close_) close_();
    else QDialog::reject();
}

void DeliveryQueueView::refresh() {
    if (!controller_) return;
    busy_->setVisible(controller_->isProcessing());
    // The cast gives both branches a common type, as the two widget classes do not convert to each
    // other.
    content_->setCurrentWidget(controller_->statuses().empty() ? static_cast<QWidget*>(empty_) : list_);
    const std::optional<QString>& error = controller_->error();
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
    presentChangeReview();
    presentResolution();
}

void DeliveryQueueView::trigger(const QString& jobID, const DeliveryRowAction& action) {
    // trigger() is public and can be called without a click, so the enabled flag is tested here as
    // well as in the delegate.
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

// Makes the sheet on screen match the model in one slot. The model's address is the identity: same
// address, nothing to do; a different one replaces the sheet; null just removes it. `shown` is
// updated before anything else, so a refresh() that re-enters from a step below finds the slot
// settled and does not open a second sheet.
void DeliveryQueueView::stack(Stacked& stacked, const std::shared_ptr<QObject>& model,
                              void (DeliveryController::*clear)(),
                              const std::function<QDialog*(std::function<void()> close)>& make) {
    if (model.get() == stacked.shown) return;
    stacked.shown = model.get();
    if (QDialog* old = stacked.sheet) {
        stacked.sheet = nullptr;
        // Cutting the connection before hiding means that removing the old sheet here cannot run
        // its finished handler, which would clear the slot now held by the new model.
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    if (!model) return;
    // However the sheet goes away (its own close, Escape, dismissal), the slot
    // is cleared and the queue re-read, so that the job can be opened again.
    QPointer<DeliveryController> controller = controller_;
    // Captures the guarded controller and not this view, so the callback does nothing once the
    // controller is gone.
    const auto done = [controller, clear] {
        if (!controller) return;
        ((*controller).*clear)();
        controller->refresh();
    };
    QDialog* sheet = make(done);
    // The sheet reads its model until it is gone, after the slot was cleared.
    connect(sheet, &QObject::destroyed, [model] {});
    stacked.sheet = sheet;
    // Capturing `stacked` by reference relies on it being a member of this view, which is also the
    // connection's context: the handler is dropped together with the view. A sheet that is no
    // longer the current one is ignored.
    connect(sheet, &QDialog::finished, this, [&stacked, sheet, done] {
        if (stacked.sheet != sheet) return;
        sheet->deleteLater();
        done();
    });
    sheet->open();
}

void DeliveryQueueView::presentChangeReview() {
    const std::shared_ptr<DeliveryChangeReviewModel> review = controller_->changeReviewHandle();
    // Capturing by reference works because stack() calls the factory before it returns and does
    // not keep it.
    stack(review_, review, &DeliveryController::clearChangeReview, [&](std::function<void()> close) {
        return new DeliveryChangeReviewView(review, std::move(close), this, openUrl_);
    });
}

void DeliveryQueueView::presentResolution() {
    const std::shared_ptr<DeliveryResolutionModel> resolution = controller_->resolutionHandle();
    stack(resolution_, resolution, &DeliveryController::clearResolution, [&](std::function<void()> close) {
        // This sheet receives a plain reference to its model, so it depends on the shared pointer
        // that stack() ties to the sheet's destruction.
        return new DeliveryResolutionView(*resolution, std::move(close), PreviewImageCache::shared(), openUrl_, this);
    });
}

}  // namespace glimmerpad
