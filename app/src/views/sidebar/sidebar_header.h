#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace glimmerpad {

class QuickNoteView;

// The top band of the quick notes: the project picker, the work menu, the
// close button (Ctrl+W: save and close), the work's title with its summary,
// and "새 작업". Menus are built when they open. GUI thread.
class SidebarHeader : public QWidget {
    Q_OBJECT

public:
    SidebarHeader(QuickNoteView& view, QWidget* parent = nullptr);

    void refresh();

    QToolButton* projectPicker() const { return projectPicker_; }
    QToolButton* workMenuButton() const { return workMenu_; }
    QToolButton* closeButton() const { return close_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* newWorkButton() const { return newWork_; }

    // Fill the menus as they open (tests call them directly).
    void fillProjectMenu(QMenu& menu);
    void fillWorkMenu(QMenu& menu);

private:
    QuickNoteView& view_;
    QToolButton* projectPicker_;
    QToolButton* workMenu_;
    QToolButton* close_;
    QLabel* title_;
    QLabel* summary_;
    QPushButton* newWork_;
};

}  // namespace glimmerpad
