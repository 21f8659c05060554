#pragma once

#include <QDialog>
#include <QPointer>

#include "model/notebook/notebook_types.h"
#include "views/common/sheet_factories.h"
#include "views/common/status_text.h"

#include <QMainWindow>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QMessageBox;
class QMimeData;
class QUrl;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QSplitter;

namespace glimmerpad {

class DetailColumn;
class HeldNotesView;
class LibraryToolbar;
class NewProjectSheet;
class OCRController;
class OCRSheetPresenter;
class NotebookModel;
class ProjectNameView;
class ProjectsColumn;
class SheetPresenter;
class WorkNameView;
class WorksColumn;

// The library window's content: the projects, works and detail columns side
// by side, the toolbar with the search field at its trailing end, and the
// status line. Everything shown is read from the notebook model on each of
// its changes; every action is one model call. The sheets of other parts of
// the application come from `sheets`; a sheet the user closes writes its
// binding back.
class LibraryView : public QMainWindow {
    Q_OBJECT

public:
    explicit LibraryView(NotebookModel& model, QWidget* parent = nullptr);
    LibraryView(NotebookModel& model, SheetFactories sheets, QWidget* parent = nullptr);

    ProjectsColumn* projectsColumn() const { return projects_; }
    WorksColumn* worksColumn() const { return works_; }
    DetailColumn* detailColumn() const { return detail_; }
    // The texts typed in rows whose items another writer removed, above the
    // detail column.
    HeldNotesView* heldNotes() const { return held_; }
    // Whether such text is held; the keyboard focus into the newest (false
    // when none is held).
    bool holdsNotes() const;
    bool focusHeldNote();
    QSplitter* splitter() const { return splitter_; }
    QLineEdit* searchField() const { return search_; }
    LibraryToolbar* toolbar() const { return toolbar_; }
    QLabel* statusLine() const { return status_; }
    // The status row's document-output indicator (kept in place when idle),
    // its stop button and the capture-recovery button.
    QProgressBar* documentProgress() const { return progress_; }
    QPushButton* stopDocumentButton() const { return stopDocument_; }
    QPushButton* recoveryButton() const { return recovery_; }
    // The alert of the model's error message, while one is up.
    QMessageBox* errorAlert() const { return alert_; }

    // The status text: the copy feedback's message, else the status message.

    // The local files of a drag, in the order the drag carries them.
    static QList<QUrl> droppedFiles(const QMimeData* data);
    // Hands the dropped files to the model's import staging. True only when
    // the drop brought files, no import ran and the model published a new
    // import draft for them: only then is the drop answered as a copy.
    static bool stageDrop(NotebookModel& model, const QMimeData* data);

    NewProjectSheet* newProjectSheet() const { return newProject_; }
    OCRSheetPresenter* ocrPresenter() const { return ocrPresenter_; }
    QDialog* storageRepairSheet() const;
    // The open sheet of a binding: "delivery", "repair", "recovery",
    // "handoff", "import", "annotation", "review".
    QDialog* sheet(const QString& name) const;
    ProjectNameView* projectNameSheet() const;
    WorkNameView* workNameSheet() const;
    // The naming sheets, as the columns' "이름 바꾸기" opens them. The project
    // sheet opens with the error text cleared and clears it when it closes;
    // the error alert waits while it is up.
    void renameProject(const QString& projectID, const QString& name);
    void renameWork(const QString& workID, const QString& title);
    // The hand-off sheet, as the output menu opens it (clearing the error first).
    void showDocumentHandoff();

    // The delivery sheet: the draft while the model holds one, else the
    // queue, while the model asks for the queue in this window.
    QDialog* deliverySheet() const { return sheet(QStringLiteral("delivery")); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void refreshStatus();
    void presentSheets();
    void showError();

    NotebookModel& model_;
    QSplitter* splitter_;
    ProjectsColumn* projects_;
    WorksColumn* works_;
    DetailColumn* detail_;
    HeldNotesView* held_;
    LibraryToolbar* toolbar_;
    QLineEdit* search_;
    FittedStatusLabel* status_;
    QMessageBox* alert_ = nullptr;
    NewProjectSheet* newProject_ = nullptr;
    OCRController* ocrController_ = nullptr;
    OCRSheetPresenter* ocrPresenter_ = nullptr;
    SheetFactories sheets_;
    SheetPresenter* presenter_ = nullptr;
    QPointer<ProjectNameView> renamingProject_;
    QPointer<WorkNameView> renamingWork_;
    bool showingDocumentHandoff_ = false;
    QProgressBar* progress_ = nullptr;
    QPushButton* stopDocument_ = nullptr;
    QPushButton* recovery_ = nullptr;
    struct SearchKey {
        QString query;
        SearchScope scope;
        SearchSource source;
        SearchCompletion completion;
        bool operator==(const SearchKey&) const = default;
    };
    SearchKey searchKey_;
};

}  // namespace glimmerpad
