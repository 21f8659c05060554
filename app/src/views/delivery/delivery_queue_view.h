#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace glimmerpad {

class DeliveryChangeReviewModel;
class DeliveryController;
class DeliveryQueueListModel;
class DeliveryQueueRowDelegate;
class DeliveryResolutionModel;
class EmptyStateWidget;
struct DeliveryRowAction;

// The sheet "Linear 전송" over one library's delivery controller: every job
// with its status line and buttons (most recent first), the warning that a
// stop may come too late, and the controller's last error. Each button calls
// the controller; "Linear에서 열기" goes to `openUrl`. While the controller
// holds a change review or a resolution, that sheet is stacked on top; when it
// goes away the slot is cleared and the queue refreshed. "닫기" and Escape run
// `close`. Window-modal, fixed at 650 × 520. When the controller is destroyed
// (the library was switched) the sheet runs `close`.
class DeliveryQueueView final : public QDialog {
    Q_OBJECT

public:
    using OpenUrl = std::function<void(const QUrl&)>;

    // `openUrl` defaults to the desktop's browser.
    DeliveryQueueView(DeliveryController& controller, std::function<void()> close, QWidget* parent = nullptr,
                      OpenUrl openUrl = {});
    ~DeliveryQueueView() override;

    void reject() override;

    QListView* list() const { return list_; }
    DeliveryQueueListModel* rows() const { return rows_; }
    DeliveryQueueRowDelegate* rowDelegate() const { return delegate_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QLabel* errorLabel() const { return error_; }
    EmptyStateWidget* emptyState() const { return empty_; }
    QDialog* changeReviewSheet() const { return review_.sheet; }
    QDialog* resolutionSheet() const { return resolution_.sheet; }

    // Runs a row's button for `jobID` as a click does.
    void trigger(const QString& jobID, const DeliveryRowAction& action);

private:
    // One sheet stacked on the queue while a controller slot holds its model.
    struct Stacked {
        QPointer<QDialog> sheet;
        const void* shown = nullptr;
    };

    void refresh();
    void stack(Stacked& stacked, const std::shared_ptr<QObject>& model, void (DeliveryController::*clear)(),
               const std::function<QDialog*(std::function<void()> close)>& make);
    void presentChangeReview();
    void presentResolution();

    QPointer<DeliveryController> controller_;
    std::function<void()> close_;
    OpenUrl openUrl_;
    QProgressBar* busy_;
    QStackedWidget* content_;
    EmptyStateWidget* empty_;
    QListView* list_;
    DeliveryQueueListModel* rows_;
    DeliveryQueueRowDelegate* delegate_;
    QLabel* error_;
    Stacked review_;
    Stacked resolution_;
};

}  // namespace glimmerpad
