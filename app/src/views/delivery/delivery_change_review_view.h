#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace glimmerpad {

class DeliveryChangeReviewModel;
class EntryPreviewList;

// The sheet "Linear 수정 내용 확인" of one change review: the tracker's current
// body or comment beside the content that would be sent now, the
// confirmation, and the two ways out (keep the tracker's copy, or add the
// current content as a new comment). It loads when first shown. Texts from
// the tracker or the work are shown as plain text. "닫기" and Escape run
// `close`; while the model is busy nothing closes the sheet. A successful
// keep or add runs `close`. Window-modal, fixed at 820 × 650.
class DeliveryChangeReviewView final : public QDialog {
    Q_OBJECT

public:
    using OpenUrl = std::function<void(const QUrl&)>;

    DeliveryChangeReviewView(std::shared_ptr<DeliveryChangeReviewModel> model, std::function<void()> close,
                             QWidget* parent = nullptr, OpenUrl openUrl = {});
    ~DeliveryChangeReviewView() override;

    void reject() override;

    DeliveryChangeReviewModel& model() const { return *model_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QPushButton* closeButton() const { return closeButton_; }
    QLabel* issueTitle() const { return issueTitle_; }
    QPushButton* linkButton() const { return link_; }
    QLabel* remoteHeading() const { return remoteHeading_; }
    QPlainTextEdit* remoteBody() const { return remoteBody_; }
    EntryPreviewList* entries() const { return entries_; }
    QCheckBox* confirmation() const { return confirm_; }
    QLabel* hint() const { return hint_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* reloadButton() const { return reload_; }
    QPushButton* addButton() const { return add_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    std::shared_ptr<DeliveryChangeReviewModel> model_;
    std::function<void()> close_;
    OpenUrl openUrl_;
    bool loadedOnce_ = false;
    bool previewShown_ = false;

    QProgressBar* busy_;
    QPushButton* closeButton_;
    QWidget* previewPart_;
    QLabel* issueTitle_;
    QPushButton* link_;
    QLabel* remoteHeading_;
    QPlainTextEdit* remoteBody_;
    EntryPreviewList* entries_;
    QCheckBox* confirm_;
    QLabel* hint_;
    QLabel* error_;
    QPushButton* keep_;
    QPushButton* reload_;
    QPushButton* add_;
};

}  // namespace glimmerpad
