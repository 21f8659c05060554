#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>
#include <stop_token>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace glimmerpad {

class DeliveryResolutionModel;
class EntryPreviewList;
class PreviewImageCache;
class SegmentedPicker;

// The sheet "전송 결과 확인" over one resolution: link the object Linear may
// already hold ("기존 결과 연결"), or send anew after accepting the risk of a
// duplicate ("새로 보내기"). When first shown it looks up the job's own object;
// that lookup stops when the sheet is destroyed. Choosing "새로 보내기"
// prepares the replacement. "닫기" and Escape run `close`; while the model is
// busy they, and closing the window, do nothing. Texts from Linear and from
// the work are shown as plain text. Window-modal, fixed at 650 × 620.
class DeliveryResolutionView : public QDialog {
    Q_OBJECT

public:
    // Opens a tracker link in the browser; by default QDesktopServices.
    using OpenUrl = std::function<void(const QUrl&)>;

    DeliveryResolutionView(DeliveryResolutionModel& model, std::function<void()> close, PreviewImageCache& cache,
                           OpenUrl openUrl = {}, QWidget* parent = nullptr);
    ~DeliveryResolutionView() override;

    void reject() override;
    bool sendingNew() const { return sendingNew_; }
    // The user's choice of side; true starts the preparation of a new send.
    void setSendingNew(bool sendingNew);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeLinkSide();
    QWidget* makeNewSide(PreviewImageCache& cache);
    void refresh();

    DeliveryResolutionModel& model_;
    std::function<void()> close_;
    OpenUrl openUrl_;
    bool sendingNew_ = false;
    bool lookedUp_ = false;
    bool previewShown_ = false;
    std::stop_source firstLookup_;

    QProgressBar* busy_;
    QPushButton* closeButton_;
    SegmentedPicker* side_;
    QStackedWidget* sides_;
    QLabel* error_;

    QLineEdit* reference_;
    QPushButton* lookup_;
    QWidget* candidate_;
    QLabel* candidateTitle_;
    QPushButton* openCandidate_;
    QPlainTextEdit* candidateBody_;
    QLabel* unverified_;
    QCheckBox* confirmsExisting_;
    QPushButton* link_;
    QLabel* noCandidate_;

    QLabel* lookupMessage_;
    QWidget* preview_;
    QLabel* previewTitle_;
    EntryPreviewList* entries_;
    QCheckBox* acceptsDuplicateRisk_;
    QPushButton* replace_;
};

}  // namespace glimmerpad
