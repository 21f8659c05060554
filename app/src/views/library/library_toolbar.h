#pragma once

#include <QToolBar>

#include <functional>

class QLineEdit;
class QMenu;
class QToolButton;

namespace glimmerpad {

class NotebookModel;

// The library window's toolbar: the search filters, the capture menu, the
// import and output commands, and the search field at its trailing end. The
// conditional buttons ("캡처 취소", "추가 중단") are present only while their
// work runs; menus are filled when they open.
class LibraryToolbar : public QToolBar {
    Q_OBJECT

public:
    explicit LibraryToolbar(NotebookModel& model, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QAction* filterAction() const { return filter_; }
    QAction* captureAction() const { return capture_; }
    QAction* cancelCaptureAction() const { return cancelCapture_; }
    QAction* addImagesAction() const { return addImages_; }
    QAction* cancelImportAction() const { return cancelImport_; }
    QAction* outputAction() const { return output_; }
    QAction* newWorkAction() const { return newWork_; }
    QAction* addNoteAction() const { return addNote_; }
    QMenu* filterMenu() const { return filterMenu_; }
    QMenu* captureMenu() const { return captureMenu_; }
    QMenu* outputMenu() const { return outputMenu_; }

    // True when the filter symbol is the filled one.
    static bool filterIsFilled(const NotebookModel& model);
    // Opens the hand-off sheet; the output menu's hand-off entry is enabled
    // only when one is set.
    void setOnHandoff(std::function<void()> handoff) { handoff_ = std::move(handoff); }
    void refresh();

private:
    void fillFilterMenu();
    void fillCaptureMenu();
    void fillOutputMenu();
    // Whether the work can be handed on now: it holds items and nothing is
    // being exported, imported or captured.
    bool canHandOnWork() const;
    QAction* addMenuButton(QMenu* menu, const QString& title, const QString& iconName);

    NotebookModel& model_;
    std::function<void()> handoff_;
    QMenu* filterMenu_;
    QMenu* captureMenu_;
    QMenu* outputMenu_;
    QAction* filter_;
    QAction* capture_;
    QAction* cancelCapture_;
    QAction* addImages_;
    QAction* cancelImport_;
    QAction* output_;
    QAction* newWork_;
    QAction* addNote_;
    QLineEdit* search_;
};

}  // namespace glimmerpad
