#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace glimmerpad {

class AnnotationCanvas;
class AnnotationEditorModel;
class AnnotationInspector;
class AnnotationMarkListModel;

// The content of the annotation editor: toolbar (tool, width, colour, undo,
// redo, close), the text row of the text tool, the canvas in a scrolling
// area beside the mark list and the inspector, a status line with the zoom
// picker, and the error line. It keeps no editing state: every control
// writes a property of the model or calls one of its operations.
class AnnotationEditorView : public QWidget {
    Q_OBJECT

public:
    // `close` ends the session (the presenter clears the open editor).
    AnnotationEditorView(AnnotationEditorModel& editor, std::function<void()> close, QWidget* parent = nullptr);
    ~AnnotationEditorView() override;

    QSize sizeHint() const override { return {1120, 760}; }

    // Closes unless a render runs; returns whether it closed.
    bool requestClose();
    // Escape: closes an open drop-down of the editor (nothing else), else
    // the editor as requestClose() does.
    void escape();

    AnnotationEditorModel& editor() const { return editor_; }
    AnnotationCanvas* canvas() const { return canvas_; }
    AnnotationInspector* inspector() const { return inspector_; }
    QListView* markList() const { return list_; }
    QComboBox* toolPicker() const { return tool_; }
    QComboBox* widthPicker() const { return width_; }
    QComboBox* zoomPicker() const { return zoom_; }
    QToolButton* colorButton() const { return colorButton_; }
    QToolButton* undoButton() const { return undo_; }
    QToolButton* redoButton() const { return redo_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* resetCropButton() const { return resetCrop_; }
    QPlainTextEdit* textRow() const { return text_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* redactionLabel() const { return redaction_; }
    QLabel* errorLabel() const { return error_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeToolbar();
    QWidget* makeWorkArea();
    QWidget* makeStatusLine();
    void modelChanged();
    void chooseColor();
    void syncListSelection();

    AnnotationEditorModel& editor_;
    std::function<void()> close_fn_;
    AnnotationMarkListModel* marks_ = nullptr;
    QComboBox* tool_ = nullptr;
    QComboBox* width_ = nullptr;
    QToolButton* colorButton_ = nullptr;
    QToolButton* undo_ = nullptr;
    QToolButton* redo_ = nullptr;
    QPushButton* close_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    AnnotationCanvas* canvas_ = nullptr;
    QListView* list_ = nullptr;
    AnnotationInspector* inspector_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* redaction_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* resetCrop_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QLabel* error_ = nullptr;
    bool syncing_ = false;
    // A drop-down's list closed in this turn of the event loop: the Escape
    // that closed it reaches the editor's shortcut right after, and is spent.
    bool listJustClosed_ = false;
};

// The window-modal sheet that presents the editor; it cannot be dismissed
// while a render runs.
class AnnotationEditorDialog : public QDialog {
    Q_OBJECT

public:
    AnnotationEditorDialog(AnnotationEditorModel& editor, std::function<void()> close, QWidget* parent = nullptr);

    AnnotationEditorView* view() const { return view_; }
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AnnotationEditorView* view_;
};

}  // namespace glimmerpad
