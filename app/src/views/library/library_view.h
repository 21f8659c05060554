#pragma once

#include <QDialog>
#include <QPointer>

#include "model/notebook_types.h"
#include "views/common/sheet_factories.h"

#include <QMainWindow>

class QLabel;
class QLineEdit;
class QMessageBox;
class QMimeData;
class QUrl;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QSplitter;

namespace glimmerpad {

class DetailColumn;
class LibraryToolbar;
class NewProjectSheet;
class OCRController;
class OCRSheetPresenter;
class NotebookModel;
class ProjectsColumn;
class WorksColumn;

// The library window's content: the projects, works and detail columns side
// by side, the toolbar with the search field at its trailing end, and the
// status line. Everything shown is read from the notebook model on each of
// its changes; every action is one model call.
class LibraryView : public QMainWindow {
    Q_OBJECT

public:
    explicit LibraryView(NotebookModel& model, QWidget* parent = nullptr);

    ProjectsColumn* projectsColumn() const { return projects_; }
    WorksColumn* worksColumn() const { return works_; }
    DetailColumn* detailColumn() const { return detail_; }
    QSplitter* splitter() const { return splitter_; }
    QLineEdit* searchField() const { return search_; }
    LibraryToolbar* toolbar() const { return toolbar_; }
    QLabel* statusLine() const { return status_; }
    // The alert of the model's error message, while one is up.
    QMessageBox* errorAlert() const { return alert_; }

    // The status text: the copy feedback's message, else the status message.
    static QString statusText(const NotebookModel& model);

    // The local files of a drag, in the order the drag carries them.
    static QList<QUrl> droppedFiles(const QMimeData* data);
    // Hands the dropped files to the model's import staging. True only when
    // the drop brought files, no import ran and the model published a new
    // import draft for them: only then is the drop answered as a copy.
    static bool stageDrop(NotebookModel& model, const QMimeData* data);

    NewProjectSheet* newProjectSheet() const { return newProject_; }
    OCRSheetPresenter* ocrPresenter() const { return ocrPresenter_; }
    QDialog* storageRepairSheet() const { return repairSheet_; }

    // The delivery sheets: the draft while the model holds one, else the
    // queue, shown while the model asks for the queue in this window.
    void setSheets(SheetFactories sheets);
    QDialog* deliverySheet() const { return deliverySheet_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void showError();

    NotebookModel& model_;
    QSplitter* splitter_;
    ProjectsColumn* projects_;
    WorksColumn* works_;
    DetailColumn* detail_;
    LibraryToolbar* toolbar_;
    QLineEdit* search_;
    QLabel* status_;
    QMessageBox* alert_ = nullptr;
    NewProjectSheet* newProject_ = nullptr;
    OCRController* ocrController_ = nullptr;
    void presentStorageRepair();
    OCRSheetPresenter* ocrPresenter_ = nullptr;
    // The storage-repair sheet, shown while the model's repair window is open.
    QPointer<QDialog> repairSheet_;
    const void* repairShown_ = nullptr;
    struct SearchKey {
        QString query;
        SearchScope scope;
        SearchSource source;
        SearchCompletion completion;
        bool operator==(const SearchKey&) const = default;
    };
    SearchKey searchKey_;

    void presentDelivery();
    SheetFactories sheets_;
    QPointer<QDialog> deliverySheet_;
    const void* deliveryShown_ = nullptr;
};

}  // namespace glimmerpad
