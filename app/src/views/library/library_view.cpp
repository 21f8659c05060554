/*
 * Assembles the library from its columns, toolbar and status bar and keeps them in step with the
 * notebook model. The model's changed signal leads to refresh(), which updates the widgets from
 * the model and then decides which sheets and which error alert should be open. User actions go
 * the other way, as calls on the model, whose next change brings the result back into view. Sheets
 * are opened and closed through a presenter from the model's state, except the naming and new
 * project sheets, which are opened directly. Since refresh() runs often and can be entered again
 * through the model's signal, its steps compare with what is already shown before they replace or
 * reopen anything.
 */
#include "views/library/library_view.h"

#include "model/library/storage_repair_model.h"
#include "views/common/alert_title.h"
#include "views/common/sheet_presenter.h"
#include "views/common/status_text.h"
#include "views/library/capture_recovery_view.h"
#include "views/library/capture_row_delegate.h"
#include "views/library/held_notes_view.h"
#include "views/library/naming_sheets.h"
#include "views/library/storage_repair_view.h"

#include "model/notebook/notebook_model.h"
#include "store/store_error.h"
#include "views/common/input_method_watcher.h"
#include "views/common/plain_text.h"
#include "views/library/library_columns.h"
#include "views/library/library_toolbar.h"
#include "views/library/new_project_sheet.h"
#include "views/library/ocr_view.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

namespace glimmerpad {

// Without factories, the sheets that depend on one are not built and the toolbar's hand-off entry
// stays disabled.
LibraryView::LibraryView(NotebookModel& model, QWidget* parent) : LibraryView(model, SheetFactories{}, parent) {}

// A QSplitter takes its child widgets as panes in the order they are created: projects, works,
// then the `side` widget made below. The detail column and the held notes start without a parent
// so that they do not become panes of their own.
LibraryView::LibraryView(NotebookModel& model, SheetFactories sheets, QWidget* parent)
    : QMainWindow(parent), model_(model), splitter_(new QSplitter(Qt::Horizontal, this)),
      projects_(new ProjectsColumn(model, splitter_)), works_(new WorksColumn(model, splitter_)),
      detail_(new DetailColumn(model)), held_(new HeldNotesView(model)), toolbar_(new LibraryToolbar(model, this)),
      search_(toolbar_->searchField()),
      status_(new FittedStatusLabel(1, this)), sheets_(std::move(sheets))
{
    // The presenter is given refresh() as its callback, so the view can be brought up to date from
    // there.
    presenter_ = new SheetPresenter(this, [this] { refresh(); });
    // QMainWindow sets the Window flag on itself. Without the flag the view can sit as a child
    // widget inside another window, which is why showError() compares with window() and not with
    // this object.
    setWindowFlags(windowFlags() & ~Qt::Window);
    // The detail column with the texts held for rows gone above it, in sight
    // whichever page the column shows.
    auto* side = new QWidget(splitter_);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    held_->setParent(side);
    detail_->setParent(side);
    // The held texts take only the height they need; the stretch of 1 gives the detail column the
    // rest.
    sideColumn->addWidget(held_);
    sideColumn->addWidget(detail_, 1);
    // Connects the two halves of the handover: the detail column reports typed text as its row
    // goes, and the held notes view keeps it on screen with its cursor, focus and composition.
    detail_->setHoldText([this](const QString& itemID, qint64 number, const QString& text, int cursor, bool focused,
                                const QString& preedit) { held_->hold(itemID, number, text, cursor, focused, preedit); });
    projects_->setMinimumWidth(180);
    projects_->setMaximumWidth(260);
    works_->setMinimumWidth(220);
    works_->setMaximumWidth(320);
    splitter_->setChildrenCollapsible(false);
    // Pane 2 is the side widget, so extra width goes to the details. The starting widths below fit
    // the limits above: 210 lies within 180 to 260, and 256 within 220 to 320.
    splitter_->setStretchFactor(2, 1);
    splitter_->setSizes({210, 256, 800});
    setCentralWidget(splitter_);

    addToolBar(Qt::TopToolBarArea, toolbar_);
    // Typed, pasted or set by assistive technology (which sets the whole
    // text, as setText does): the text shown is what is searched for.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Equal text means the change came from the model through refresh(), and passing it on
        // would go round in a circle. While an input method is composing in the field, the
        // unfinished text is not searched for.
        if (text == model_.searchQuery() || InputMethodWatcher::receiverIsComposing(search_))
            return;
        model_.setSearchQuery(text);
    });
    // Starts from the model's present values, so that the first changed signal is not mistaken for
    // a change of the search.
    searchKey_ = {model_.searchQuery(), model_.searchScope(), model_.searchSource(), model_.searchCompletion()};
    // A change of the search text or a filter that leaves a search active leaves the trash.
    connect(&model_, &NotebookModel::changed, this, [this] {
        const SearchKey key{model_.searchQuery(), model_.searchScope(), model_.searchSource(), model_.searchCompletion()};
        if (key == searchKey_)
            return;
        // Stored before the trash is left: if setShowingTrash() signals a change in turn, the
        // nested call finds the keys equal and returns. This connection is also made before the
        // one to refresh(), and Qt calls slots in the order they were connected.
        searchKey_ = key;
        if (model_.hasSearch() && model_.showingTrash())
            model_.setShowingTrash(false);
    });

    // The status bar: the recovery button while a capture waits to be saved
    // again, then the status row (indicator, text, "문서 출력 중단").
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(12);
    recovery_ = new QPushButton(QStringLiteral("저장하지 못한 캡처 복구"), bar);
    recovery_->setContentsMargins(8, 8, 8, 8);
    connect(recovery_, &QPushButton::clicked, this, [this] { model_.setShowingCaptureRecovery(true); });
    row->addWidget(recovery_);
    progress_ = new QProgressBar(bar);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 10);
    progress_->setAccessibleName(QStringLiteral("문서 출력 진행 중"));
    QSizePolicy keepPlace = progress_->sizePolicy();
    // The hidden bar keeps its 48 pixels, so the status text beside it does not jump when a
    // document starts or ends.
    keepPlace.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepPlace);
    row->addWidget(progress_);
    QFont caption = status_->font();
    // The status text is set at nine tenths of the usual size, so a 10 point font becomes 9
    // points.
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    status_->setFont(caption);
    row->addWidget(status_, 1);
    stopDocument_ = new QPushButton(QStringLiteral("문서 출력 중단"), bar);
    connect(stopDocument_, &QPushButton::clicked, this, [this] { model_.cancelDocumentOutput(); });
    row->addWidget(stopDocument_);
    bar->setFixedHeight(36);
    statusBar()->addWidget(bar, 1);
    statusBar()->setSizeGripEnabled(false);

    setAcceptDrops(true);
    newProject_ = new NewProjectSheet(model_, this);
    newProject_->setWindowModality(Qt::WindowModal);
    connect(projects_->addButton(), &QPushButton::clicked, newProject_, &QDialog::open);
    projects_->setOnRename([this](const QString& id, const QString& name) { renameProject(id, name); });
    works_->setOnRename([this](const QString& id, const QString& title) { renameWork(id, title); });
    // The callback is set only when there is a sheet to open, because the toolbar enables its
    // hand-off entry by the presence of the callback.
    if (sheets_.handoff)
        toolbar_->setOnHandoff([this] { showDocumentHandoff(); });
    detail_->setRevealSavedImage(sheets_.revealSavedImage);
    if (sheets_.dragImageOut) {
        // setHooks() is given the whole set, so the present hooks are copied, one is changed and
        // the set is put back; starting from an empty one would lose the others.
        CaptureRowDelegate::Hooks hooks = detail_->rowDelegate()->hooks();
        hooks.dragImageOut = [this](const QString& itemID) {
            sheets_.dragImageOut(detail_->itemsList()->viewport(), itemID);
        };
        detail_->rowDelegate()->setHooks(hooks);
    }

    // Connected once all widgets exist, since refresh() uses them without null checks. The direct
    // call after it shows the state the model already has.
    connect(&model_, &NotebookModel::changed, this, &LibraryView::refresh);
    refresh();
}

// Null data or data without URLs gives an empty list, and URLs that are not local files are left
// out: two files and one web link give two entries. Both the drag feedback and stageDrop() use
// this, so they agree on what counts as a file.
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

// Returns true only when the drop led to a new import draft. No local files, or an import already
// running, gives false before the model is asked to stage anything.
bool LibraryView::stageDrop(NotebookModel& model, const QMimeData* data)
{
    const QList<QUrl> files = droppedFiles(data);
    if (files.isEmpty() || model.isImporting())
        return false;
    // A copy and not a reference: it has to keep the earlier draft for the comparison. Holding it
    // also keeps that object alive, so a new draft cannot turn up at the same address and look
    // like the old one.
    const std::shared_ptr<WorkflowHandle> before = model.workflows().importDraft;
    model.stageImports(files, std::nullopt);
    const std::shared_ptr<WorkflowHandle>& after = model.workflows().importDraft;
    return after != nullptr && after != before;
}

namespace {

// A drag of local files that may be copied is taken, as a copy.
void offerCopy(QDragMoveEvent* event)
{
    // Both conditions are needed: at least one local file, and a source that permits copying.
    if (LibraryView::droppedFiles(event->mimeData()).isEmpty() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    // The action is set explicitly, so a source that proposes a move is still answered with a copy
    // and keeps its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace

void LibraryView::dragEnterEvent(QDragEnterEvent* event)
{
    // A library that takes no writes takes no files either.
    if (model_.savingUnavailableReason()) {
        event->ignore();
        return;
    }
    offerCopy(event);
}

// Asked again on each move, because the library may stop taking writes while the drag is under
// way.
void LibraryView::dragMoveEvent(QDragMoveEvent* event)
{
    if (model_.savingUnavailableReason()) {
        event->ignore();
        return;
    }
    offerCopy(event);
}

// The copy test comes first, so nothing is staged for a source that does not permit copying. On
// refusal the action becomes IgnoreAction, which tells the source that nothing was taken.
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

void LibraryView::refresh()
{
    // The OCR presenter is built around one controller, so it is replaced when the model has a
    // different one and removed when it has none. With the same controller it is left alone, and
    // an open sheet survives the refresh.
    if (model_.ocr() != ocrController_) {
        delete ocrPresenter_;
        ocrPresenter_ = nullptr;
        ocrController_ = model_.ocr();
        if (ocrController_)
            ocrPresenter_ = new OCRSheetPresenter(*ocrController_, this, model_.services().pasteboard.get());
    }
    toolbar_->refresh();
    projects_->refresh();
    works_->refresh();
    detail_->refresh();
    // Text is set only when it differs, since setText() moves the cursor to the end. During a
    // composition it is left alone, because replacing it would break off what is being typed.
    if (search_->text() != model_.searchQuery() && !InputMethodWatcher::receiverIsComposing(search_))
        search_->setText(model_.searchQuery());
    refreshStatus();
    presentSheets();
    showError();
}

bool LibraryView::holdsNotes() const
{
    return !held_->panels().isEmpty();
}

bool LibraryView::focusHeldNote()
{
    return held_->focusNewest();
}

void LibraryView::refreshStatus()
{
    status_->setStatus(model_.statusLine());
    QPalette palette = status_->palette();
    // The normal colour is read from the window's palette and not from the label's own, which may
    // still hold the red of an earlier failure. Failures are drawn at full strength, other
    // messages at 60 percent.
    QColor ink = model_.copyFeedback().isFailure() ? QColor(Qt::red) : this->palette().color(QPalette::WindowText);
    if (!model_.copyFeedback().isFailure())
        ink.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, ink);
    status_->setPalette(palette);
    // Cancelling counts as running too, so the indicator and the button stay until the output has
    // really ended; the button can be pressed only while canCancelDocument() holds.
    const bool documentRuns = model_.canCancelDocument() || model_.isCancellingDocument();
    progress_->setVisible(documentRuns);
    stopDocument_->setVisible(documentRuns);
    stopDocument_->setEnabled(model_.canCancelDocument());
    recovery_->setVisible(model_.captureRecovery() != nullptr);
}

QDialog* LibraryView::storageRepairSheet() const { return presenter_->sheet(QStringLiteral("repair")); }

QDialog* LibraryView::sheet(const QString& name) const { return presenter_->sheet(name); }

ProjectNameView* LibraryView::projectNameSheet() const { return renamingProject_; }

WorkNameView* LibraryView::workNameSheet() const { return renamingWork_; }

// One naming sheet at a time: a second request is ignored while the first is open. The error is
// cleared before opening because this sheet shows the model's error itself and would otherwise
// start with an old one.
void LibraryView::renameProject(const QString& projectID, const QString& name)
{
    if (renamingProject_)
        return;
    model_.setErrorMessage(std::nullopt);
    auto* sheet = new ProjectNameView(model_, projectID, name, this);
    renamingProject_ = sheet;
    // However it closes, the sheet takes its error text with it.
    connect(sheet, &QDialog::finished, this, [this] {
        // Cleared before the error is reset, since showError() holds the alert back for as long as
        // this pointer is set.
        renamingProject_.clear();
        model_.setErrorMessage(std::nullopt);
    });
    sheet->open();
}

// Unlike the project sheet, this one leaves the model's error message alone, and showError() does
// not wait for it.
void LibraryView::renameWork(const QString& workID, const QString& title)
{
    if (renamingWork_)
        return;
    auto* sheet = new WorkNameView(model_, workID, title, this);
    renamingWork_ = sheet;
    connect(sheet, &QDialog::finished, this, [this] { renamingWork_.clear(); });
    sheet->open();
}

// The flag belongs to this view and not to the model, so no changed signal follows from setting
// it; refresh() has to be called for the sheet to appear.
void LibraryView::showDocumentHandoff()
{
    model_.setErrorMessage(std::nullopt);
    showingDocumentHandoff_ = true;
    refresh();
}

// Describes each sheet to the presenter on every refresh: its name, whether it should be open, a
// key for what it shows, how to build it and what to do when it closes. The closing handlers reset
// the state that asked for the sheet; otherwise the next refresh would ask for it again.
void LibraryView::presentSheets()
{
    SheetPresenter& p = *presenter_;
    // Wraps a factory from `sheets_` as a builder without arguments. The factory is held by
    // reference and the name by copy, and a factory that is not set yields no dialog.
    const auto make = [this](const auto& factory, const QString& name) {
        return [this, &factory, name]() -> QDialog* {
            return factory ? factory(this, presenter_->closer(name)) : nullptr;
        };
    };

    // Shown only where the model routes it; written back only there.
    const bool deliveryHere = model_.deliveryPresentation() == DeliveryPresentation::library;
    // A draft takes precedence over the queue, and both use the one name "delivery". With a draft
    // the key is "draft-" and the draft's identity; without one it is "queue", so the key changes
    // when the content does.
    const bool draft = model_.workflows().deliveryDraft != nullptr;
    p.present(QStringLiteral("delivery"),
              model_.showingDeliveryQueue() && deliveryHere && (draft || model_.delivery() != nullptr),
              draft ? QStringLiteral("draft-") + identityKey(model_.workflows().deliveryDraft.get())
                    : QStringLiteral("queue"),
              make(draft ? sheets_.deliveryDraft : sheets_.deliveryQueue, QStringLiteral("delivery")), [this] {
                  if (model_.deliveryPresentation() == DeliveryPresentation::library)
                      model_.setShowingDeliveryQueue(false);
              });

    // The repair and recovery sheets are built here and not by a factory, because each needs a
    // reference to its model.
    StorageRepairModel* repair = model_.storageRepair();
    p.present(QStringLiteral("repair"), repair != nullptr, identityKey(repair),
              [this, repair]() -> QDialog* {
                  auto* sheet = new StorageRepairView(*repair, [this] { model_.closeStorageRepair(); }, this);
                  // The sheet keeps its repair model alive until the sheet itself is gone.
                  std::shared_ptr<WorkflowHandle> hold = model_.workflows().storageRepair;
                  connect(sheet, &QObject::destroyed, this, [hold] {});
                  return sheet;
              },
              [this] { model_.closeStorageRepair(); });

    CaptureRecoveryModel* recovery = model_.captureRecovery();
    // Two things are needed: a capture waiting for recovery, and the flag set by the status bar's
    // button. Closing the sheet resets the flag only, so the button stays for as long as the
    // recovery exists.
    p.present(QStringLiteral("recovery"), model_.showingCaptureRecovery() && recovery != nullptr,
              identityKey(recovery),
              [this, recovery]() -> QDialog* {
                  auto* sheet = new CaptureRecoveryView(*recovery, presenter_->closer(QStringLiteral("recovery")), this);
                  // The sheet refers to the recovery model directly. The shared handle lives in
                  // the connection to `destroyed`, which lasts as long as the sheet, so the model
                  // cannot go first.
                  std::shared_ptr<WorkflowHandle> hold = model_.workflows().captureRecovery;
                  connect(sheet, &QObject::destroyed, this, [hold] {});
                  return sheet;
              },
              [this] { model_.setShowingCaptureRecovery(false); });

    // The key is constant because this sheet's state is a plain flag, with no model object to tell
    // one showing from another.
    p.present(QStringLiteral("handoff"), showingDocumentHandoff_, QStringLiteral("handoff"),
              make(sheets_.handoff, QStringLiteral("handoff")), [this] { showingDocumentHandoff_ = false; });

    // The editor, the import and the review open in the window that asked for
    // them; the sidebar presents the ones it asked for.
    p.present(QStringLiteral("import"), model_.importDraft() != nullptr && model_.importDraftHost() == SheetHost::library,
              identityKey(model_.importDraft()),
              make(sheets_.imageImport, QStringLiteral("import")), [this] {
                  // The draft may already be gone when the sheet closes, so it is dismissed only
                  // if it is still there; the annotation editor below is treated the same way.
                  if (model_.importDraft())
                      model_.dismissImportDraft();
              });

    p.present(QStringLiteral("annotation"),
              model_.annotationEditor() != nullptr && model_.annotationEditorHost() == SheetHost::library,
              identityKey(model_.annotationEditor()), make(sheets_.annotationEditor, QStringLiteral("annotation")),
              [this] {
                  if (model_.annotationEditor())
                      model_.closeAnnotationEditor();
              });

    const std::optional<quillstone::CaptureItem>& reviewing = model_.sharedNoteReviewItem();
    const bool reviewingHere = reviewing.has_value() && model_.sharedNoteReviewHost() == SheetHost::library;
    // The id is read only when an item is present. The builder looks at the model's optional by
    // reference, so it relies on being called only while the sheet is wanted.
    p.present(QStringLiteral("review"), reviewingHere, reviewingHere ? reviewing->id : QString(),
              [this, &reviewing]() -> QDialog* {
                  return sheets_.sharedNoteReview
                             ? sheets_.sharedNoteReview(this, *reviewing, presenter_->closer(QStringLiteral("review")))
                             : nullptr;
              },
              [this] { model_.setSharedNoteReviewItem(std::nullopt); });
}

namespace {

// What the model says of text typed for an item gone: the note it could not
// write, and the quit it refused for such text.
bool tellsOfTextForItemGone(const NotebookModel& model, const QString& message)
{
    // The message is recognised by its exact text, so these prefixes have to match the model's
    // wording; if either side changes, the alert appears again. The second form counts only while
    // a quit is waiting for unsaved notes.
    const QString gone = quillstone::StoreError::notFound(QString()).description();
    return message == QStringLiteral("메모를 저장하지 못했습니다. ") + gone ||
           (model.quitWaitsForUnsavedNotes() && message == QStringLiteral("입력한 내용을 아직 저장하지 못했습니다. ") + gone);
}

}  // namespace

// Keeps at most one alert: a later message replaces the text of the open one, and a message that
// has been cleared closes it.
void LibraryView::showError()
{
    const std::optional<QString>& message = model_.errorMessage();
    // The project naming sheet shows the error itself; the alert waits.
    if (renamingProject_ && !alert_)
        return;
    if (!message) {
        if (alert_)
            alert_->close();
        return;
    }
    // Text typed for an item gone is told of beside it, wherever it is held
    // (above the items, or on the sidebar's page), and by the quit's own
    // question: an alert would take the keys from the person typing it.
    if (!alert_ && tellsOfTextForItemGone(model_, *message))
        return;
    if (!alert_) {
        // Created without text; the title and message are filled in further down, by the same
        // lines that update an alert already open.
        alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("작업을 마치지 못했습니다"), QString(),
                                 QMessageBox::Ok, this);
        alert_->button(QMessageBox::Ok)->setText(QStringLiteral("확인"));
        alert_->setWindowModality(Qt::WindowModal);
        // The alert deletes itself when closed, so the handler below has to drop the pointer to
        // it.
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        // The alert brings this window up with it; the window the person was
        // working in (the settings) goes back on top when it is dismissed.
        const QPointer<QWidget> working = QApplication::activeWindow();
        connect(alert_, &QMessageBox::finished, this, [this, working] {
            // The pointer goes first: resetting the error can lead back into showError(), which
            // would otherwise find the alert and close it a second time. The earlier window is
            // raised only if it still exists, is visible and is not the one that holds this view.
            alert_ = nullptr;
            model_.setErrorMessage(std::nullopt);
            if (working && working != window() && working->isVisible()) {
                working->raise();
                working->activateWindow();
            }
        });
    }
    // A message that follows work that did finish says so first.
    const QString title = model_.errorTitle().value_or(QStringLiteral("작업을 마치지 못했습니다"));
    alert_->setWindowTitle(title);
    setPlainMessage(alert_, title, *message);
    // Setting the message lays the box out anew: its width for the title
    // comes after.
    keepTitleWhole(*alert_);
    // open() returns at once instead of waiting for an answer, so the refresh that led here can
    // finish. An alert already on screen is only updated.
    if (!alert_->isVisible())
        alert_->open();
}

}  // namespace glimmerpad
