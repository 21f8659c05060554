#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace glimmerpad {

class DeliveryDraftModel;
class EntryPreviewList;
class LimitedLabel;
class PreviewImageCache;
class SegmentedPicker;

// The sheet "작업을 Linear로 보내기" over one delivery draft: where the work
// goes, the choice between a new issue and a comment on a verified issue, the
// numbered preview of every entry, and the send button. `submit` and `close`
// are the host's (the host queues through the notebook model, and closing
// discards the draft); "취소" and Escape run `close`, also while a parent
// lookup runs, which the draft then drops. Window-modal, fixed at 650 × 620.
class DeliveryDraftView : public QDialog {
    Q_OBJECT

public:
    DeliveryDraftView(DeliveryDraftModel& draft, std::function<void()> submit, std::function<void()> close,
                      PreviewImageCache& cache, QWidget* parent = nullptr);

    void reject() override;

    EntryPreviewList& entries() const { return *entries_; }

private:
    void refresh();

    DeliveryDraftModel& draft_;
    std::function<void()> submit_;
    std::function<void()> close_;
    SegmentedPicker* mode_;
    QStackedWidget* fields_;
    QLineEdit* title_;
    QLineEdit* issueInput_;
    QPushButton* verify_;
    QProgressBar* resolving_;
    LimitedLabel* parentIssue_;
    EntryPreviewList* entries_;
    QLabel* error_;
    QPushButton* send_;
};

}  // namespace glimmerpad
