#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace glimmerpad {

class QuickNoteView;
class SidebarPrimaryButton;

// The bottom band of the quick notes: the error line, the capture button
// (Ctrl+Shift+Return) and the output button, the row of "메모 추가",
// "Linear 이슈" and "메모 완료"/"닫기" (Ctrl+Return), and the status line with
// "중단" or the agent-folder buttons. GUI thread.
class SidebarFooter : public QWidget {
    Q_OBJECT

public:
    SidebarFooter(QuickNoteView& view, QWidget* parent = nullptr);

    void refresh();

    QLabel* errorLabel() const { return error_; }
    SidebarPrimaryButton* captureButton() const { return capture_; }
    QPushButton* outputButton() const { return output_; }
    QPushButton* addNoteButton() const { return addNote_; }
    QPushButton* linearButton() const { return linear_; }
    QPushButton* finishButton() const { return finish_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* checklistButton() const { return checklist_; }
    QPushButton* archiveButton() const { return archive_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void capture();
    void handOn();
    void finish();
    // Puts the status text into its label, cut to the label's two lines.
    void showStatus();
    void showError();

    QuickNoteView& view_;
    QString shownStatus_;
    QString shownError_;  // the error as it reads whole, "⚠ " first
    // Said by this footer alone, for as long as the project it was said of
    // stays selected without a connection and no error takes its place: that
    // the project has no Linear connection ("Linear 이슈" asked here, so the
    // library window has nothing to alert about).
    std::optional<QString> noticeProjectID_;
    bool showingNotice_ = false;
    QLabel* error_;
    SidebarPrimaryButton* capture_;
    QPushButton* output_;
    QPushButton* addNote_;
    QPushButton* linear_;
    QPushButton* finish_;
    QLabel* status_;
    QPushButton* cancel_;
    QPushButton* checklist_;
    QPushButton* archive_;
};

}  // namespace glimmerpad
