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
// "Linear 이슈" and "메모 완료"/"닫기" (Ctrl+Return), the status line with
// "중단", and under it the agent-folder buttons of a saved hand-off. GUI
// thread.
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
    // Puts the status text into its label, fitted to its width, and makes
    // the status line as tall as the lines it shows.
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
    QWidget* statusLine_;   // the status text and "중단"
    QWidget* handoffLine_;  // "저장한 MD" and "보관하고 새로 담기"
    QLabel* status_;
    QPushButton* cancel_;
    QPushButton* checklist_;
    QPushButton* archive_;
};

}  // namespace glimmerpad
