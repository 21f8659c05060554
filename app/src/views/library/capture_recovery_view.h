#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QProgressBar;

namespace glimmerpad {

class CaptureRecoveryModel;
class LimitedLabel;

// The sheet "캡처 저장 복구" over one capture recovery: what happened, the
// capture's work, the last error, the image itself, and the two ways out
// (save into the library again, or keep the PNG in a file elsewhere). Open it
// with open(); "나중에" (and Escape) runs `close`, which only hides the sheet.
// While the model is busy nothing closes it. Fixed at 560 × 630.
class CaptureRecoveryView : public QDialog {
    Q_OBJECT

public:
    CaptureRecoveryView(CaptureRecoveryModel& model, std::function<void()> close, QWidget* parent = nullptr);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    CaptureRecoveryModel& model_;
    std::function<void()> close_;
    QProgressBar* busy_;
    QPushButton* later_;
    QLabel* error_;
    QLabel* image_;
    QWidget* copyBlock_;
    QLabel* copyName_;
    QWidget* actions_;
    QPushButton* keep_;
};

}  // namespace glimmerpad
