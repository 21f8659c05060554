#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace glimmerpad {

class ScrollCaptureController;

// The content of the scrolling-capture panel; re-reads the controller
// whenever it changes.
class ScrollCaptureView : public QWidget {
    Q_OBJECT
public:
    explicit ScrollCaptureView(ScrollCaptureController* controller, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }
    QLabel* warningLabel() const { return warning_; }
    QLabel* externalCopyLabel() const { return externalCopy_; }
    QPushButton* frameButton() const { return frame_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* viewOriginalsButton() const { return viewOriginals_; }
    QPushButton* closeButton() const { return close_; }

private:
    void refresh();

    ScrollCaptureController* controller_;
    QLabel* title_;
    QLabel* message_;
    QLabel* warning_;
    QLabel* pendingHelp_;
    QLabel* externalCopy_;
    QWidget* pendingRow_;
    QPushButton* retry_;
    QPushButton* export_;
    QPushButton* keep_;
    QPushButton* frame_;
    QPushButton* save_;
    QPushButton* viewOriginals_;
    QPushButton* close_;
};

// The floating scrolling-capture panel: a stay-on-top tool window shown
// without taking the focus; its close button asks the controller to close.
class ScrollPanel : public QWidget {
    Q_OBJECT
public:
    explicit ScrollPanel(ScrollCaptureController* controller);
    ScrollCaptureView* view() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ScrollCaptureController* controller_;
    ScrollCaptureView* view_;
};

}  // namespace glimmerpad
