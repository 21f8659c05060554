#include "views/library/library_view.h"

#include "model/storage_repair_model.h"
#include "views/library/storage_repair_view.h"

#include "model/notebook_model.h"
#include "views/common/input_method_watcher.h"
#include "views/library/library_columns.h"
#include "views/library/library_toolbar.h"
#include "views/library/new_project_sheet.h"
#include "views/library/ocr_view.h"

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

namespace glimmerpad {

LibraryView::LibraryView(NotebookModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model), splitter_(new QSplitter(Qt::Horizontal, this)),
      projects_(new ProjectsColumn(model, splitter_)), works_(new WorksColumn(model, splitter_)),
      detail_(new DetailColumn(model, splitter_)), toolbar_(new LibraryToolbar(model, this)),
      search_(toolbar_->searchField()),
      status_(new QLabel(this))
{
    setWindowFlags(windowFlags() & ~Qt::Window);
    projects_->setMinimumWidth(180);
    projects_->setMaximumWidth(260);
    works_->setMinimumWidth(220);
    works_->setMaximumWidth(320);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(2, 1);
    splitter_->setSizes({210, 256, 800});
    setCentralWidget(splitter_);

    addToolBar(Qt::TopToolBarArea, toolbar_);
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (InputMethodWatcher::receiverIsComposing(search_))
            return;
        model_.setSearchQuery(text);
    });
    searchKey_ = {model_.searchQuery(), model_.searchScope(), model_.searchSource(), model_.searchCompletion()};
    // A change of the search text or a filter that leaves a search active leaves the trash.
    connect(&model_, &NotebookModel::changed, this, [this] {
        const SearchKey key{model_.searchQuery(), model_.searchScope(), model_.searchSource(), model_.searchCompletion()};
        if (key == searchKey_)
            return;
        searchKey_ = key;
        if (model_.hasSearch() && model_.showingTrash())
            model_.setShowingTrash(false);
    });

    status_->setContentsMargins(8, 0, 8, 0);
    statusBar()->addWidget(status_, 1);
    statusBar()->setSizeGripEnabled(false);

    setAcceptDrops(true);
    newProject_ = new NewProjectSheet(model_, this);
    newProject_->setWindowModality(Qt::WindowModal);
    connect(projects_->addButton(), &QPushButton::clicked, newProject_, &QDialog::open);

    connect(&model_, &NotebookModel::changed, this, &LibraryView::refresh);
    refresh();
}

QList<QUrl> LibraryView::droppedFiles(const QMimeData* data)
{
    QList<QUrl> files;
    if (data == nullptr || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url);
    return files;
}

bool LibraryView::stageDrop(NotebookModel& model, const QMimeData* data)
{
    const QList<QUrl> files = droppedFiles(data);
    if (files.isEmpty() || model.isImporting())
        return false;
    const std::shared_ptr<WorkflowHandle> before = model.workflows().importDraft;
    model.stageImports(files, std::nullopt);
    const std::shared_ptr<WorkflowHandle>& after = model.workflows().importDraft;
    return after != nullptr && after != before;
}

namespace {

// A drag of local files that may be copied is taken, as a copy.
void offerCopy(QDragMoveEvent* event)
{
    if (LibraryView::droppedFiles(event->mimeData()).isEmpty() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace

void LibraryView::dragEnterEvent(QDragEnterEvent* event) { offerCopy(event); }

void LibraryView::dragMoveEvent(QDragMoveEvent* event) { offerCopy(event); }

void LibraryView::dropEvent(QDropEvent* event)
{
    if (!(event->possibleActions() & Qt::CopyAction) || !stageDrop(model_, event->mimeData())) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

QString LibraryView::statusText(const NotebookModel& model)
{
    if (auto message = model.copyFeedback().message())
        return *message;
    return model.statusMessage().value_or(QString());
}

void LibraryView::refresh()
{
    if (model_.ocr() != ocrController_) {
        delete ocrPresenter_;
        ocrPresenter_ = nullptr;
        ocrController_ = model_.ocr();
        if (ocrController_)
            ocrPresenter_ = new OCRSheetPresenter(*ocrController_, this);
    }
    presentStorageRepair();
    presentDelivery();
    toolbar_->refresh();
    projects_->refresh();
    works_->refresh();
    detail_->refresh();
    if (search_->text() != model_.searchQuery() && !InputMethodWatcher::receiverIsComposing(search_))
        search_->setText(model_.searchQuery());
    status_->setText(statusText(model_));
    QPalette palette = status_->palette();
    QColor ink = model_.copyFeedback().isFailure() ? QColor(Qt::red) : this->palette().color(QPalette::WindowText);
    if (!model_.copyFeedback().isFailure())
        ink.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, ink);
    status_->setPalette(palette);
    showError();
}

void LibraryView::presentStorageRepair()
{
    StorageRepairModel* repair = model_.storageRepair();
    if (repair == repairShown_)
        return;
    if (repairSheet_) {
        repairSheet_->hide();
        repairSheet_->deleteLater();
    }
    repairShown_ = repair;
    if (!repair)
        return;
    auto* sheet = new StorageRepairView(*repair, [this] { model_.closeStorageRepair(); }, this);
    // The sheet keeps its repair model alive until the sheet itself is gone.
    std::shared_ptr<WorkflowHandle> hold = model_.workflows().storageRepair;
    connect(sheet, &QObject::destroyed, this, [hold] {});
    repairSheet_ = sheet;
    sheet->open();
}

void LibraryView::showError()
{
    const std::optional<QString>& message = model_.errorMessage();
    if (!message) {
        if (alert_)
            alert_->close();
        return;
    }
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("작업을 마치지 못했습니다"), QString(),
                                 QMessageBox::Ok, this);
        alert_->setWindowModality(Qt::WindowModal);
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert_, &QMessageBox::finished, this, [this] {
            alert_ = nullptr;
            model_.setErrorMessage(std::nullopt);
        });
    }
    alert_->setText(QStringLiteral("작업을 마치지 못했습니다"));
    alert_->setInformativeText(*message);
    if (!alert_->isVisible())
        alert_->open();
}

}  // namespace glimmerpad
