#pragma once

#include "backup/library_locations.h"
#include "backup/preview_retention.h"
#include "model/notebook/launch_options.h"
#include "model/notebook/move_target.h"
#include "model/notebook/notebook_services.h"
#include "model/notebook/notebook_types.h"
#include "model/notebook/shell_model.h"
#include "model/settings/shortcut_command.h"
#include "model/notebook/workflow_handles.h"
#include "sharing/agent_folder_reference.h"
#include "sharing/document_file_export.h"
#include "sharing/sharing_document.h"
#include "store/records.h"

#include <QCollator>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QTimer>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

namespace quillstone {
class CaptureStorage;
class NotebookStore;
class ScrollFrameCapturing;
}  // namespace quillstone

class QThreadPool;

namespace glimmerpad {

class AnnotationEditorModel;
class CaptureRecoveryModel;
class DeliveryDraftModel;
struct ImportDraft;
class StorageRepairModel;
class OCRController;
class OpenLibrary;
class SharedImagePromise;
class PreviewMaintenanceJob;
class RetentionPreferences;

// The one application-wide state object: it opens a library, holds its store,
// image store and controllers, and every piece of state that several views
// share. Views observe `changed()`, which fires after every assignment of a
// published member (equal values too), and change the model only through its
// operations and the few setters below.
//
// GUI thread only. No operation throws to its caller except the ones marked
// "throws", which are the model's own building blocks; failures end as Korean
// text in errorMessage() (or statusMessage(), shortcutMessage()).
//
// The members are implemented over several files by concern: state and
// setters (notebook_model.cpp), opening (notebook_model_opening.cpp),
// switching (notebook_model_switching.cpp), loading the selection
// (notebook_model_loading.cpp), search and trash (notebook_model_search.cpp),
// work orderings (notebook_model_orderings.cpp), drafts and the mutation frame
// (notebook_model_drafts.cpp), projects (notebook_model_projects.cpp), works
// (notebook_model_works.cpp), items (notebook_model_items.cpp), search hits
// (notebook_model_reveal.cpp), the end of the scrolling-capture panel and the
// annotation editor (notebook_model_window_completion.cpp), controllers and hot keys
// (notebook_model_controllers.cpp), quit readiness (notebook_model_quit.cpp)
// and the entry points of the organisation and workflow operations
// (notebook_model_operations.cpp).
class NotebookModel final : public ShellModel {
    Q_OBJECT

public:
    static constexpr std::int64_t kSearchPageSize = 200;
    static constexpr int kRecentWorkLimit = 10;

    // Opens the library at once (never throws; see errorMessage()).
    explicit NotebookModel(NotebookServices services, QObject* parent = nullptr);
    ~NotebookModel() override;

    // --- The open library (plain) --------------------------------------------
    quillstone::NotebookStore* store() const;
    quillstone::CaptureStorage* storage() const;
    // Why captures and notes cannot be saved now (no library could be
    // opened), for the views to disable their saving controls with; none
    // while saving works.
    std::optional<QString> savingUnavailableReason() const override;
    // The open library is shown for reading only (its folder takes no writes).
    bool isReadOnly() const;
    const std::shared_ptr<OpenLibrary>& library() const { return library_; }
    const std::optional<QString>& dataDirectory() const { return dataDirectory_; }
    const std::optional<quillstone::LibraryLocations>& libraryLocations() const { return locations_; }
    const QList<quillstone::LibraryLocation>& libraries() const { return libraries_; }
    const QString& currentLibraryID() const { return currentLibraryID_; }
    // Changes whenever the images behind unchanged items may have changed (a
    // repair, another library, whose items share their identifiers and
    // revisions with the backed-up ones): previews are keyed by it.
    std::uint64_t imageGeneration() const { return imageGeneration_; }
    const NotebookServices& services() const { return services_; }
    const LaunchOptions& launchOptions() const { return launch_; }

    // --- Lists and selection --------------------------------------------------
    const std::vector<quillstone::Project>& projects() const override { return projects_; }
    const std::vector<quillstone::Project>& trashedProjects() const { return trashedProjects_; }
    const std::vector<quillstone::Work>& works() const { return works_; }
    const std::vector<quillstone::Work>& trashedWorks() const { return trashedWorks_; }
    const QHash<QString, quillstone::WorkDetails>& workDetails() const { return workDetails_; }
    const std::vector<quillstone::CaptureItem>& items() const { return items_; }
    // The start of each trashed item's note only (kTrashNoteCodePoints).
    const std::vector<quillstone::TrashedItemPreview>& trashedItems() const { return trashedItems_; }
    // The trashed items and works are being read for the trash view.
    bool readingTrash() const { return readingTrash_; }
    const std::vector<MoveTarget>& moveTargets() const { return moveTargets_; }
    const std::optional<QString>& selectedProjectID() const override { return selectedProjectID_; }
    const std::optional<QString>& selectedWorkID() const { return selectedWorkID_; }
    const std::optional<QString>& selectedItemID() const { return selectedItemID_; }
    void setSelectedItemID(const std::optional<QString>& itemID);
    WorkSort workSort() const { return workSort_; }
    void setWorkSort(WorkSort sort);
    bool showingTrash() const { return showingTrash_; }
    // True re-reads the trash lists (in the background, see refreshTrash).
    void setShowingTrash(bool showing);
    QString currentProjectName() const override;
    QString currentWorkName() const override;

    // --- Orderings (computed on every read) ----------------------------------
    std::vector<quillstone::Work> displayedWorks() const;
    std::vector<MoveTarget> recentWorks() const override;
    std::vector<MoveTarget> searchWorkMatches() const;
    std::vector<quillstone::Project> searchProjectMatches() const;

    // --- Search ---------------------------------------------------------------
    // Each assignment, also of an equal value, reloads the first page.
    const QString& searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString& query);
    SearchScope searchScope() const { return searchScope_; }
    void setSearchScope(SearchScope scope);
    SearchSource searchSource() const { return searchSource_; }
    void setSearchSource(SearchSource source);
    SearchCompletion searchCompletion() const { return searchCompletion_; }
    void setSearchCompletion(SearchCompletion completion);
    // The query trimmed and folded as the store folds it.
    QString searchTerm() const;
    bool hasSearch() const;
    const std::vector<quillstone::SearchHit>& searchResults() const { return searchResults_; }
    bool searchHasMore() const { return searchHasMore_; }
    // Reloads the first page; failures go to errorMessage.
    void refreshSearch();
    // After a note change: the search runs again in the background once the
    // changes pause, for as many hits as are loaded; a result overtaken by
    // any other search is dropped, and the changed hit stays in its place
    // even when it no longer matches.
    void refreshSearchAfterNoteChange(const QString& itemID);
    // After items were trashed, restored or moved: the same background
    // refresh; a trashed hit leaves the results at once.
    void refreshSearchAfterItemChange(const QStringList& trashedItemIDs = {});
    // Appends the next page while searchHasMore().
    void loadMoreSearch();
    // Query "", source all, completion all (each re-runs the search).
    void clearSearch();
    // Re-reads the trashed items and works of the selected project while the
    // trash is shown: on the background pool, published when read (a read
    // overtaken by another is dropped). While it is not shown, nothing is
    // read and both lists are emptied: a trash of long notes costs a large
    // library seconds of reading, and nobody looks at it at start.
    void refreshTrash();
    // The code points of a trashed item's note that trashedItems() holds:
    // more than the trash view shows of it.
    static constexpr std::int64_t kTrashNoteCodePoints = 1001;

    // --- Notes ----------------------------------------------------------------
    const QMap<QString, QString>& editorDrafts() const { return editorDrafts_; }
    // The draft, else the text typed for a listed item that the library
    // no longer holds (kept while the item is listed, so that its editor
    // keeps what was typed), else the stored note of a listed item, else "".
    QString note(const QString& itemID) const;
    // The texts typed for items that the last reading of the list left out
    // and that the library could not take (their item was gone), by item: an
    // editor still open on such an item keeps its text from them. Replaced
    // at every reading of the list.
    const QMap<QString, QString>& unwritableNotesOfItemsGone() const { return unwritableNotesOfItemsGone_; }
    // Text typed for an item gone from the library (it could not be
    // written) is kept, also once a reading of the list leaves the item out,
    // so that the quit asks before it is lost. An editor still open on such
    // an item keeps the model up to date with what it holds, and releases
    // the text when the person leaves it. Two editors may hold the same
    // item's text (the sidebar's page and the library window's): each is
    // its own `holder`, the text is the one last kept, and it goes only once
    // every holder let it go. A changed text is announced with
    // unsavedNoteChanged(itemID), for the other holder to show it.
    void keepUnsavedNote(const QString& itemID, const QString& text, const void* holder = nullptr);
    void releaseUnsavedNote(const QString& itemID, const void* holder = nullptr);
    // The text kept for the item (keepUnsavedNote), or a null string.
    QString unsavedNote(const QString& itemID) const;
    // Whether such text is kept (empty texts do not count).
    bool hasUnsavedNotes() const;
    // The person chose to quit without that text: it is let go.
    void discardUnsavedNotes() override;
    // Whether the last quit or restart check refused because of that text
    // alone (prepareForRestart).
    bool quitWaitsForUnsavedNotes() const override { return quitWaitsForUnsavedNotes_; }
    // The note autosave: keeps the text as a draft (shown at once through
    // note()) and commits it on the note writer's thread, never on the
    // caller's. One write at a time: the draft stays until its commit is
    // acknowledged ("자동 저장됨"), and changes made meanwhile go together into
    // the next write, only the newest text of each note. Every operation that
    // changes or reads the library writes the drafts first (flushDrafts()).
    // A keystroke is one announcement: noteChanged(itemID) when the text
    // differs from note(itemID), and changed() only when more than the note
    // changed (the selection, the copy feedback, an error text); the write's
    // acknowledgement is one changed().
    void updateNote(QString itemID, QString note);
    // Writes the drafts; false with "메모를 저장하지 못했습니다. ..." on failure.
    bool commitNoteEditor();
    void flushDrafts() override;  // throws; waits for a write under way first

signals:
    // note(itemID) changed by typing (updateNote): the views that show that
    // note update it alone. Nothing else changed unless changed() follows;
    // every other change of a note comes with changed().
    void noteChanged(const QString& itemID);
    // The text kept for an item gone changed (keepUnsavedNote).
    void unsavedNoteChanged(const QString& itemID);

public:

    // --- Messages -------------------------------------------------------------
    const std::optional<QString>& errorMessage() const override { return errorMessage_; }
    void setErrorMessage(const std::optional<QString>& message);
    // What an alert of the error says first: nothing for the usual "the work
    // could not be finished"; a title for a message that follows work that
    // did finish (a library opened with images missing). Set with the message
    // and ended by the next setErrorMessage.
    const std::optional<QString>& errorTitle() const { return errorTitle_; }
    void setErrorMessage(const QString& message, const QString& title);
    // The error as the settings window shows it: a capture's failure is shown
    // where the capture was asked (the sidebar, the library window), not there.
    std::optional<QString> settingsErrorMessage() const;
    // The status of the moment, whatever its room. A status belongs to its
    // moment: a later change of the library (an operation of the mutation
    // frame) or kStatusLifetimeMs ends it, and what stands for the library
    // (why it is open for reading only) comes back; progress of work under
    // way lasts as long as that work.
    const std::optional<QString>& statusMessage() const { return statusMessage_; }
    // Where a status is shown: every status in the footers of the library
    // window and the sidebar; backup and restore alone in the settings'
    // library section.
    enum class StatusRoom { work, libraries };
    std::optional<QString> statusMessage(StatusRoom room) const;
    // Where the error belongs: the refusal of a backup, a restore or a change
    // of library to the settings' library section (libraries), any other to
    // the work (every footer, and every page of the settings window).
    StatusRoom errorRoom() const { return errorRoom_; }
    static constexpr int kStatusLifetimeMs = 10000;
    const CopyFeedback& copyFeedback() const { return copyFeedback_; }
    // The line under the sidebar and the library window: a copy's feedback, a
    // status, that typed text is kept unsaved (hasUnsavedNotes), why nothing
    // can be saved, or that saving is automatic (empty under an error, which
    // is shown on its own).
    QString statusLine() const;

    // --- Progress flags and workflow state -------------------------------------
    bool isCapturing() const override { return isCapturing_; }
    bool captureAwaitsPerson() const override;
    bool isImporting() const override { return isImporting_; }
    bool isBackingUp() const { return isBackingUp_; }
    bool isExporting() const { return isExporting_; }
    bool isMaintainingPreviews() const { return isMaintainingPreviews_; }
    bool isPreparingDelivery() const { return isPreparingDelivery_; }
    bool hasCaptureRecovery() const override { return workflows_.captureRecovery != nullptr; }
    bool hasScrollCapture() const override { return workflows_.scrollCapture != nullptr; }
    bool hasStorageRepair() const { return workflows_.storageRepair != nullptr; }
    bool showingCaptureRecovery() const { return showingCaptureRecovery_; }
    void setShowingCaptureRecovery(bool showing) override;
    bool continuousCapture() const override { return continuousCapture_; }
    void setContinuousCapture(bool on) override;
    int captureDelay() const override { return captureDelay_; }
    void setCaptureDelay(int seconds) override;
    const std::optional<quillstone::CaptureItem>& sharedNoteReviewItem() const { return sharedNoteReviewItem_; }
    SheetHost sharedNoteReviewHost() const { return sharedNoteReviewHost_; }
    const std::optional<quillstone::AgentFolderReference>& agentReference() const { return agentReference_; }
    const std::optional<QString>& lastDocumentExportParent() const { return lastDocumentExportParent_; }
    const QHash<QString, QString>& savedImageFiles() const { return savedImageFiles_; }
    const std::optional<quillstone::PreviewRetentionReport>& previewRetentionReport() const
    {
        return previewRetentionReport_;
    }
    const std::optional<QString>& retentionMessage() const { return retentionMessage_; }
    const std::optional<QString>& retentionError() const { return retentionError_; }
    // The agent reference when it belongs to the selected work.
    std::optional<quillstone::AgentFolderReference> currentAgentReference() const;
    // The open library's folder, and its preview cache ("thumbnails" in the
    // image store).
    const std::optional<QString>& libraryDirectory() const { return dataDirectory_; }
    std::optional<QString> previewCacheDirectory() const;
    bool canCancelDocument() const { return canCancelDocument_; }
    bool isCancellingDocument() const { return isCancellingDocument_; }
    bool showingScreenPermissionHelp() const { return showingScreenPermissionHelp_; }
    void setShowingScreenPermissionHelp(bool showing);
    void setSharedNoteReviewItem(const std::optional<quillstone::CaptureItem>& item,
                                 SheetHost host = SheetHost::library);
    DeliveryPresentation deliveryPresentation() const { return deliveryPresentation_; }
    bool showingDeliveryQueue() const { return showingDeliveryQueue_; }
    void setShowingDeliveryQueue(bool showing);
    // Shows the delivery queue in `presentation`, unless it is shown already.
    void presentDeliveryQueue(DeliveryPresentation presentation);
    int quickNoteCloseSequence() const { return quickNoteCloseSequence_; }
    // No long or conflicting work runs and no workflow window is open that
    // such work would disturb.
    bool canManageBackup() const override;
    // No output, backup or restore runs and storage repair is closed.
    bool canOutput() const;

    // The open workflow windows, as far as the model reads them.
    struct Workflows {
        std::shared_ptr<WorkflowHandle> captureRecovery;
        std::shared_ptr<WorkflowHandle> storageRepair;
        std::shared_ptr<WorkflowHandle> annotationEditor;
        std::shared_ptr<WorkflowHandle> deliveryDraft;
        std::shared_ptr<WorkflowHandle> importDraft;
        std::shared_ptr<ScrollCaptureHandle> scrollCapture;
    };
    const Workflows& workflows() const { return workflows_; }
    // Tests open and close workflow windows and set progress flags through
    // this; the model emits changed() for the caller.
    struct TestAccess;
    TestAccess testAccess();

    // --- Controllers (published) ----------------------------------------------
    OCRController* ocr() const { return ocr_.get(); }
    PinnedImageControlling* pins() const { return pins_.get(); }
    DeliveryControlling* delivery() const { return delivery_.get(); }
    LinearSettingsControlling* linearSettings() const { return linearSettings_.get(); }
    void startDelivery() override;
    void stopDelivery() override;
    void startOCR() override;
    void stopOCR() override;
    void closePins() override;

    // --- Sidebar panel ----------------------------------------------------------
    // Made on first use and kept for the life of the model; none without a
    // panel factory.
    QuickNotePanelControlling* quickPanel();
    void showQuickNote() override;
    void hideQuickNoteForUpdate() override;
    bool noteFocusRequested() const override { return noteFocusRequested_; }
    int noteFocusSequence() const override { return noteFocusSequence_; }
    int savedCaptureSequence() const override { return savedCaptureSequence_; }
    void requestNoteFocus(bool focusEditor) override;

    // --- Global hot keys ---------------------------------------------------------
    GlobalShortcutsControlling* shortcuts() const { return shortcuts_.get(); }
    const QHash<QString, int>& shortcutSlots() const { return shortcutSlots_; }
    const std::map<ShortcutCommand, QString>& globalShortcutKeys() const { return globalShortcutKeys_; }
    const std::optional<QString>& shortcutMessage() const { return shortcutMessage_; }
    const std::optional<QString>& shortcutStatusMessage() const { return shortcutStatusMessage_; }
    bool canEditShortcuts() const { return canEditShortcuts_; }
    void enableShortcuts() override;
    void disableShortcuts() override;
    void refreshShortcutState();

    // --- Libraries ------------------------------------------------------------------
    // The user's switch: nothing unless canManageBackup(); failures go to
    // errorMessage.
    void selectLibrary(const QString& libraryID);
    // The switch itself (also the end of a restore). Throws; a failure before
    // the old library is shut down leaves it untouched.
    void openLibrary(const QString& libraryID);

    // --- Building blocks of the operations (throw) ----------------------------------
    // Publishes the lists and the selection of a saved selection.
    void load(const quillstone::Selection& selection);
    void reloadItems();
    void refreshWorkDetails();
    void refreshWorkLists();

    // --- Operations of the shell whose bodies belong to the organisation and
    // workflow code ----------------------------------------------------------------
    void selectProject(const QString& projectID) override;
    bool openRecentWork(const QString& workID) override;
    void newWork() override;
    void addNote() override;

    // --- Item operations of the quick-note sidebar (notebook_model_sidebar.cpp) ---
    // Finalises the item through the editing steps ("메모를 저장했습니다.").
    void completeNote(QString itemID);
    // Saves, finalises the selected work's items and hides the panel; refuses
    // while long work runs. Where nothing can be saved it only hides the
    // panel. The result tells whether the panel was hidden.
    bool finishQuickNotes();
    // Finalises the selected item and starts a unified capture of a new item.
    void completeAndCapture();

    // --- Shared-note review (notebook_model_completion.cpp) -----------------------
    // Opens the review sheet of the note a redacted capture shares.
    void reviewSharedNote(const quillstone::CaptureItem& item);
    // Stores `note` as the reviewed shared note of `item` at the revision the
    // review began with; false (errorMessage set, sheet open) when refused.
    bool saveSharedNoteReview(const quillstone::CaptureItem& item, const QString& note);

    // --- Output and workflow entry points the sidebar calls: the image outputs
    // (notebook_model_image_outputs.cpp), the checklist and the archive
    // (notebook_model_handoffs.cpp) and the delivery hand-off
    // (notebook_model_delivery.cpp).
    // The item's shared image onto the clipboard, refused when the item
    // changed while it was rendered.
    // An item whose shared description awaits review has its review offered
    // in `host` instead (this and the note's copy).
    void copyImage(const QString& itemID, SheetHost host = SheetHost::library);
    // The item's shareable description onto the clipboard as plain text.
    void copyNote(const QString& itemID, SheetHost host = SheetHost::library);
    // Asks where to save the item's shared PNG and saves it there; an item
    // whose shared description awaits review has its review offered in
    // `host` instead of the dialog.
    void chooseImageExport(const QString& itemID, SheetHost host = SheetHost::library);
    // Writes (or reuses) the selected work's agent folder and copies its
    // prompt; a document-output run. What it needs is checked first, as for
    // copyWork.
    void prepareChecklist(bool archiveAfterDelivery, SheetHost host = SheetHost::library);
    void beginWorkDelivery(DeliveryPresentation presentation);
    // Archives the selected work and shows the fresh one.
    void archiveCurrentCollection();
    void openChecklist();
    // Archives the work of the current agent folder, while the folder and the
    // work are as written.
    void archiveDeliveredChecklist();
    // The selected project's archived works, most recently archived first.
    std::vector<quillstone::Work> archivedCaptureWorks() const;
    void capture(quillstone::CaptureMode mode, const std::optional<QString>& attachingToItemID) override;
    void cancelCapture() override;
    void cancelCaptureFor(const QString& cause) override;
    void startScrollCapture() override;
    // Starts a scrolling capture of the selected work with `frames` (none:
    // the screen's) and shows its panel, brought to the front when `present`;
    // with one running, only shows its panel.
    void startScrollCapture(std::unique_ptr<quillstone::ScrollFrameCapturing> frames, bool present);
    void chooseImages(const std::optional<QString>& attachingToItemID) override;
    // The same, with the import sheet presented in `host`.
    void chooseImages(const std::optional<QString>& attachingToItemID, SheetHost host);
    void openStorageRepair() override;
    // Closes the repair window unless a repair or an export runs, and starts
    // again the loops that ran when it opened.
    void closeStorageRepair();
    // The open repair window's model, or none.
    StorageRepairModel* storageRepair() const;
    void runAutomaticPreviewCleanup() override;
    bool prepareToQuit() override;
    bool prepareForRestart() override;

    // --- Projects (failures go to errorMessage) ------------------------------------
    void createProject(const QString& name);
    bool renameProject(QString projectID, const QString& name);
    // Refused while canManageBackup() is false or an import waits.
    bool trashProject(QString projectID);
    bool restoreProject(QString projectID);

    // --- Works of the selected project -----------------------------------------------
    // Only a work listed in works() of the selected project.
    void selectWork(QString workID);
    // The whole error text without prefix; not refused by the repair window.
    bool renameWork(QString workID, const QString& title);
    void setWorkPinned(QString workID, bool pinned);
    // A swap of two positions in the manual order, never across the pinned
    // boundary and never under an automatic sort.
    bool canMoveWork(const QString& workID, int offset) const;
    void moveWork(QString workID, int offset);
    // Refused while canManageBackup() is false or an import waits.
    bool trashWork(QString workID);
    bool restoreWork(QString workID);

    // --- Items ---------------------------------------------------------------------
    // Swaps the item with the one `offset` places away in the selected work.
    void reorderItem(QString itemID, int offset);
    void trashItem(QString itemID);
    void restoreItem(QString itemID);
    // The selected work stays selected.
    void moveItem(QString itemID, const QString& toWorkID);
    // The library follows the item into its new project.
    void moveCapture(QString itemID, const QString& toProjectID);
    // The item becomes the only item of a new work titled after its note.
    void splitItem(const quillstone::CaptureItem& item);
    // The title splitItem gives the new work for `note`.
    static QString splitTitle(const QString& note);

    // --- Search hits ------------------------------------------------------------------
    // Opens the hit's project and work with its item selected; ends the search.
    void reveal(const quillstone::SearchHit& hit);
    void revealProject(const QString& projectID);

    // --- Capture (notebook_model_capture.cpp) --------------------------------
    // The unsaved capture whose recovery window is open, if any.
    CaptureRecoveryModel* captureRecovery() const;

    // --- Image import (notebook_model_import.cpp) ---------------------------------
    // The staged files the import sheet shows, if any.
    const ImportDraft* importDraft() const;
    // Closes the import sheet without importing.
    void dismissImportDraft();
    void stageImports(const QList<QUrl>& urls, const std::optional<QString>& attachingToItemID,
                      SheetHost host = SheetHost::library);
    // The window the import sheet is presented in.
    SheetHost importDraftHost() const { return importDraftHost_; }
    // Imports `urls` (the sheet's order) into the draft's work, one file at a time.
    void importImages(const QList<QUrl>& urls, const ImportDraft& draft);
    // Stops the import after the file being stored.
    void cancelImport();

    // --- Pins, editor and previews (notebook_model_pins.cpp) -----------------------
    void pinImage(const QString& itemID);
    // Opens the annotation editor of the item, presented in `host`.
    void editImage(const QString& itemID, SheetHost host = SheetHost::library);
    // The open annotation editor, if any, and the window it is presented in.
    AnnotationEditorModel* annotationEditor() const;
    SheetHost annotationEditorHost() const { return annotationEditorHost_; }
    // Closes the annotation editor.
    void closeAnnotationEditor();
    // The item's preview, at most 1,200 pixels a side, rendered on a worker
    // thread. Throws quillstone::StoreError::missingImage without a library.
    QFuture<QByteArray> previewPNG(const QString& itemID) const;

    // --- Backup and restore (notebook_model_backup.cpp) ---------------------------
    // Asks for a new backup folder, then createBackup(): the selected project
    // only, or the whole library.
    void chooseBackup(bool projectOnly);
    void createBackup(const QString& target, const std::optional<QString>& projectID);
    // Asks for a backup folder, then restoreBackup().
    void chooseRestore();
    // Restores the backup as a new library beside the others and opens it.
    void restoreBackup(const QString& source);

    // --- Hot-key edits (notebook_model_shortcuts.cpp) ------------------------------
    void setShortcut(const QString& projectID, int slot);
    void setGlobalShortcut(ShortcutCommand command, const QString& key);
    void retryShortcuts();
    void resetShortcuts();

    // --- Workflow completion steps (notebook_model_workflow_completion.cpp) ----
    // The end of a capture recovery: the item saved into the library, or none
    // when the image was kept outside it.
    void finishCaptureRecovery(const QString& ticketWorkID, const std::optional<quillstone::CaptureItem>& item);
    // An annotation was saved in the editor.
    void annotationSaved(const quillstone::CaptureItem& item);
    // The image chooser closed: the chosen files (none when cancelled).
    void finishChoosingImages(const QStringList& paths, const std::optional<QString>& attachingToItemID,
                              SheetHost host = SheetHost::library);

    // --- Workflow windows closing (notebook_model_window_completion.cpp) --------
    // The scrolling-capture panel closed; with the work holding its frames when
    // the user asked to see the originals. The sidebar comes back when it was
    // up before the capture.
    void finishScrollCapture(const std::optional<QString>& sourceWorkID, bool showSidebar = false);
    // The scrolling capture changed the library: `itemID` is the saved
    // combined image, or none after a frame was taken in.
    void scrollCaptureChanged(const std::optional<QString>& itemID);
    // The annotation editor saved an edit of `item`.
    void finishAnnotationSave(const quillstone::CaptureItem& item);

    // --- Document outputs of the selected work (notebook_model_outputs.cpp) ----------
    // One run at a time, cancellable, always ending idle. Copies the work onto
    // the clipboard: as a document (RTF, HTML, text) or for a chat (one tall
    // PNG of every entry; the text item when the work has no image), then
    // archives the work when asked.
    // What the copy needs (a work with items, every redacted item's shared
    // description reviewed) is checked before anything runs: an unreviewed
    // item's review is offered in `host`, any other refusal is the copy's
    // failure.
    void copyWork(bool asDocument = false, bool archiveAfterDelivery = false, SheetHost host = SheetHost::library);
    // Asks where to save the selected work in `format` (the dialog never asks
    // to replace a file: the writer refuses an existing target) and exports
    // it there.
    // `archiveAfterDelivery` none: the preference, read when the dialog is
    // confirmed.
    // What the output needs (a work with items, every redacted item's shared
    // description reviewed) is checked before the dialog opens: an unreviewed
    // item's review is offered in `host` instead.
    void chooseDocumentExport(quillstone::DocumentFileExport::Format format,
                              std::optional<bool> archiveAfterDelivery = std::nullopt,
                              SheetHost host = SheetHost::library);
    // Writes work `workID` in `format` at `path`, a free name in an existing
    // folder; archives the work afterwards when asked.
    void exportWork(const QString& workID, quillstone::DocumentFileExport::Format format, const QString& path,
                    bool archiveAfterDelivery = false);
    // Asks the running document output to stop; nothing without one.
    void cancelDocumentOutput();
    // Shows the folder of the last export, or the library's folder, through
    // `reveal` (the file manager); when the path no longer names a folder,
    // retentionError says so instead.
    using RevealAction = std::function<void(const QList<QUrl>&)>;
    void revealDocumentExportDirectory(const RevealAction& reveal);
    void revealLibraryDirectory(const RevealAction& reveal);

    // --- Outputs of one item's shared image (notebook_model_image_outputs.cpp) ----
    // The PNG copy last saved for the item through the save dialog, if any.
    std::optional<QString> savedImageURL(const QString& itemID) const;
    // Shows the remembered PNG; when it is no longer a file the entry is
    // forgotten and errorMessage says so.
    void revealSavedImage(const QString& itemID, const RevealAction& reveal);
    // Starts a drag of the item's shared image: reads the item now and renders
    // its PNG behind the drag (see SharedImagePromise). None when no drag may
    // start (the reason, if any, is in errorMessage).
    std::shared_ptr<SharedImagePromise> makeImagePromise(const QString& itemID);
    // Where drags leave their files: one private folder per drag, swept after a day.
    QString dragOutDirectory() const;

    // --- Agent folders and the hand-off archive (notebook_model_handoffs.cpp) ----
    // Opens "notes.md" of the current agent folder through `open` (the
    // desktop's default application when none is given).
    void openChecklist(const std::function<bool(const QUrl&)>& open);
    // Proves that the current agent folder still holds what was written and
    // the work still reads the same, then copies the folder's prompt; archives
    // the work afterwards when asked. A document-output run.
    void copyAgentReference(bool archiveAfterDelivery = false);
    // Shows the current agent folder; anything but a folder there is reported
    // as a changed folder.
    void revealAgentReference(const RevealAction& reveal);

    // --- Delivery hand-off (notebook_model_delivery.cpp) ----------------------
    // The open send-to-Linear draft, if any (workflows().deliveryDraft).
    DeliveryDraftModel* deliveryDraft() const;
    // Saves the notes and submits the draft; on success the draft closes, the
    // queue is refreshed and the items re-read.
    void submitDeliveryDraft();
    // The draft's sheet was closed without sending.
    void closeDeliveryDraft();

    // --- Preview-cache upkeep (notebook_model_previews.cpp) --------------------------
    // One job at a time; a request while one runs, an import sheet is open or
    // canManageBackup() is false is ignored without a message.
    void refreshPreviewRetention();
    void cleanOldPreviews();
    // Asks the running job to stop; nothing without one.
    void cancelPreviewMaintenance();
    // The services' retention settings, else the shared ones.
    RetentionPreferences& retentionPreferences() const;

private:
    struct DocumentCopy;
    // Makes a new run current and cancellable and returns its number.
    std::uint64_t beginDocumentOutput();
    // Ends the current run: the model is idle afterwards, whatever happened.
    void finishDocumentOutput();
    // The progress handler of run `runID`, callable from any thread.
    std::function<void(const quillstone::DocumentPreparationProgress&)> documentProgress(std::uint64_t runID);
    // isExporting, no error and the output's preparing text.
    void publishPreparing(const QString& text);
    void finishCopy(const QString& workID, const std::optional<QString>& doneText, bool cancelled,
                    const std::optional<QString>& error);
    void finishExport(const std::optional<QString>& doneText, bool cancelled, const std::optional<QString>& error);
    // Whether work `workID` can be output as it stands (read as an output
    // reads it). An unreviewed redacted item has its review offered in
    // `host`, and `resume` (the output asked again) runs once that review is
    // saved; any other refusal's text goes to `refuse` (none: the error text).
    bool readyForWorkOutput(const QString& workID, SheetHost host, std::function<void()> resume,
                            const std::function<void(const QString&)>& refuse = {});
    // Offers the review of the first item of the selected work whose shared
    // description awaits it, in `host`; false when there is none.
    bool offerPendingReview(SheetHost host, std::function<void()> resume);
    // Offers the review of item `itemID` in `host` when its shared
    // description awaits it (statusMessage says why); false when it does not.
    bool offerReviewOf(const QString& itemID, SheetHost host, std::function<void()> resume);
    // Opens the review of `item` in `host` on behalf of an output, which
    // `resume` gives again once the review is saved (never when it is closed
    // unsaved, or another review replaces it).
    void offerReview(const quillstone::CaptureItem& item, SheetHost host, std::function<void()> resume);
    std::optional<std::uint64_t> documentRunID_;
    std::uint64_t lastDocumentRunID_ = 0;
    std::stop_source documentStop_;
    // Stops the backup or restore under way (a quit).
    std::stop_source backupStop_;
    void revealFolder(const std::optional<QString>& path, const QString& failurePrefix, const RevealAction& reveal);
    // Writes the shared PNG of `source`, read from `library`, at `path`.
    void writeSharedImage(const quillstone::SharingSource& source, const std::shared_ptr<OpenLibrary>& library,
                          const QString& path);
    // The one gate of a single-image output: no other output runs and
    // `library` is still the open one.
    bool imageOutputAllowed(const std::shared_ptr<OpenLibrary>& library) const;
    // Archives the work handed on as `snapshot` in `library` and shows the
    // fresh work when the archived one is shown; the status says so, followed
    // by `handedOn` (what the hand-off itself reported). Throws.
    void finishHandoff(const quillstone::WorkSharingSnapshot& snapshot, const std::shared_ptr<OpenLibrary>& library,
                       const QString& handedOn = {});
    // The preferences the outputs read.
    CapturePreferences& capturePreferences() const;
    struct ChecklistRun;
    // Publishes a checklist run's failure or cancellation and ends the run.
    void finishChecklist(const std::optional<QString>& error, bool cancelled);

private:
    void editShortcuts(const std::function<void(GlobalShortcutsControlling&)>& edit);
    // flushDrafts(); a failure becomes errorMessage and gives false.
    bool flushDraftsOrReport();
    // flushDrafts() without committing what an input method still composes:
    // the end of an output (a background task's answer) comes at any moment
    // of the person's typing, and a syllable cut there would come out split
    // or doubled. What is composed joins the note once the input method
    // commits it, as any later keystroke does. Throws as flushDrafts().
    void writeTypedDrafts();
    struct ImportRun;
    void importNext(const std::shared_ptr<ImportRun>& run);
    void finishImport(const ImportRun& run);
    struct CaptureRun;
    struct CaptureEnd;
    void finishCapture(const std::shared_ptr<CaptureRun>& run, const CaptureEnd& end);

    // Why no change may be written now (the repair window, no store).
    std::optional<QString> changeRefusal() const;
    // The note writer (notebook_model_drafts.cpp): one write of the drafts at
    // a time on its own thread, acknowledged on the GUI thread.
    struct NoteWrite;
    void startNoteWrite();
    // Waits for the write under way, if any, and takes its answer.
    void settleNoteWrite();
    void acknowledgeNoteWrite(const NoteWrite& write, bool fromEventLoop);
    // Drops the drafts the write carried unchanged and shows what it wrote.
    void showWrittenNotes(const NoteWrite& write);
    // Runs `then` now, or once the write under way is acknowledged: reads on
    // the GUI thread would otherwise wait for that write's commit.
    void afterNoteWrite(std::function<void()> then);
    void runAfterNoteWrite();
    // Before a read of the library on the GUI thread: waits for the write
    // under way and writes the drafts typed after it, so that the read sees
    // every note as shown. Composition is left alone; a failure becomes
    // errorMessage and the read goes on without the drafts.
    void writeNotesBeforeReading();
    // Waits for the write under way and writes what came after it, without
    // asking anything more of the views (the model is going away).
    void writeNotesBeforeClosing();

    // The common mutation steps: the repair and store gates, the draft write,
    // the body, the work-details re-read, one error text. True when the body
    // ran to its end (also when the final re-read failed).
    bool perform(const std::function<void(quillstone::NotebookStore&)>& body);
    // After a repair: the items, search, trash, queue and pinned windows re-read.
    void storageRepaired();
    void invalidateCopyFeedback();
    // The same after an edit of a note: "복사됨" is no longer true, but a
    // refused copy is still refused, and says so until the next copy.
    void invalidateCopiedFeedback();
    // An output the person asked for (a name given, a button pressed) was
    // refused: its reason is the error, and stays the error while they type
    // on (updateNote), until another message takes its place or they dismiss it.
    void setOutputRefusal(const QString& message);
    // Writes `value` into `member` and announces the change.
    template <class T>
    void publish(T& member, std::type_identity_t<T> value);
    // changed() now, or at the end of the outermost ChangeBatch.
    void announceChange();
    // While one lives, the changes published are announced once, when the
    // outermost one ends: one step of the model that sets several members
    // (a keystroke, a write's acknowledgement) costs the views one refresh.
    class ChangeBatch {
    public:
        explicit ChangeBatch(NotebookModel& model) : model_(model) { ++model_.changeBatchDepth_; }
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        NotebookModel& model_;
    };
    int changeBatchDepth_ = 0;
    bool changedInBatch_ = false;
    void setItems(std::vector<quillstone::CaptureItem> items);
    void setSelectedWorkID(const std::optional<QString>& workID);
    void setStatusMessage(const std::optional<QString>& message, StatusRoom room = StatusRoom::work);
    // An error that belongs to `room` (see errorRoom()).
    void setErrorMessage(const std::optional<QString>& message, StatusRoom room);
    // An error of a capture (see settingsErrorMessage()).
    void setCaptureErrorMessage(const QString& message);
    // The status that stands while the library is open (the read-only
    // reason), shown now and again whenever a moment's status ends.
    void setStandingStatus(const std::optional<QString>& message);
    // Ends the moment's status (and a copy's feedback that said the same),
    // unless work under way is reporting its progress in it.
    void endStatusMoment();
    bool reportsProgress() const;

    // Opening (start-up) and the per-library controllers.
    void open();
    QString chooseDataRoot();
    // After an opening that failed because another program held the library
    // locked: waits, checks off the GUI thread whether the lock is gone, and
    // opens the library then (notebook_model_lock_wait.cpp). Again and again,
    // until it opens or fails for another reason.
    void waitForLibraryLock(const std::exception_ptr& failure);
    void checkLibraryLock();
    void openAfterLockReleased();
    void bindControllers();
    void bindReadingControllers();
    // Why the library in `directory` is opened for reading only (the
    // sentence the status line shows), or nothing when it is opened for
    // writing: it exists in a folder that takes no writes, or it or its data
    // root is not this user's alone. Throws LibraryOpeningError when such a
    // library does not exist yet: none is made where another user controls it.
    std::optional<QString> readOnlyReason(const QString& directory) const;
    // Whether another user controls the data root or the library in
    // `directory`: a link of theirs on the way to the root, or its folders
    // and entries (library_ownership.h).
    std::optional<QString> foreignControlOfDataRoot() const;
    std::optional<QString> foreignControlOfOpenedLibrary(const QString& directory) const;
    // Records the library chosen in the data root, unless the root is not
    // this user's alone.
    void selectIfOwnRoot(const QString& libraryID);
    void bindLinearSettings();
    void bindOCR();
    void releaseControllers();
    void onLinearSettingsChanged();
    void onRecognitionChanged();
    void reopenCurrentLibrary(const QString& libraryID);
    // The first activity that must not be cut off by a restart, or by a quit
    // when `quitting` (a backup or restore is then stopped instead).
    std::optional<QString> checkQuit(bool quitting);
    bool prepareToEnd(bool quitting);
    // Reads the list again on a later turn (see showWrittenNotes).
    void rereadAfterDroppedNote();

    // Organisation helpers.
    bool passesTrashGate(const QString& refusal);
    // Closes the pinned windows of the trashed items and shows the store's
    // next selection; the search and trash view end unless the work stayed.
    void showAfterTrash(const QStringList& trashedItemIDs, const quillstone::Selection& next,
                        const std::optional<QString>& workBefore, const std::optional<QString>& itemBefore);
    // Reloads the saved selection; the item selected before stays selected.
    // A trash that the restore emptied is left for the work.
    void showAfterRestore(const std::optional<QString>& itemBefore);
    void leaveEmptiedTrash();
    void reselectItem(const std::optional<QString>& itemBefore);
    void refreshMoveTargets();
    void startSearchRefresh();

    NotebookServices services_;
    LaunchOptions launch_;
    // Made on the first title sort: opening a collator costs milliseconds.
    mutable std::optional<QCollator> titleCollator_;

    std::optional<quillstone::LibraryLocations> locations_;
    // A link on the way to the data root that another user owns or could
    // swap, judged once where the root was chosen: the library is then
    // treated as one in a folder they control.
    std::optional<QString> rootLinkControl_;
    std::shared_ptr<OpenLibrary> library_;
    std::optional<QString> dataDirectory_;
    QList<quillstone::LibraryLocation> libraries_;
    QString currentLibraryID_ = quillstone::LibraryLocations::defaultID;
    std::uint64_t imageGeneration_ = 0;
    // Every opening step ran and the controllers were made.
    bool fullyOpen_ = false;
    // The open library's lists were read once: until then (a library whose
    // rows could not be read) nothing can be added to it.
    bool libraryRead_ = false;
    // A wait for a locked library is under way; the loops asked for while
    // the library could not be opened start once it is.
    bool waitingForLock_ = false;
    bool deliveryAwaitsLibrary_ = false;
    bool ocrAwaitsLibrary_ = false;

    std::unique_ptr<LinearSettingsControlling> linearSettings_;
    std::unique_ptr<DeliveryControlling> delivery_;
    std::unique_ptr<OCRController> ocr_;
    std::unique_ptr<PinnedImageControlling> pins_;
    std::unique_ptr<LinearConnectionSource> connections_;
    std::unique_ptr<GlobalShortcutsControlling> shortcuts_;
    std::unique_ptr<QuickNotePanelControlling> quickPanel_;

    std::vector<quillstone::Project> projects_;
    std::vector<quillstone::Project> trashedProjects_;
    std::vector<quillstone::Work> works_;
    QHash<QString, quillstone::WorkDetails> workDetails_;
    std::vector<quillstone::Work> trashedWorks_;
    WorkSort workSort_ = WorkSort::manual;
    std::vector<quillstone::CaptureItem> items_;
    QString searchQuery_;
    SearchScope searchScope_ = SearchScope::currentProject;
    SearchSource searchSource_ = SearchSource::all;
    SearchCompletion searchCompletion_ = SearchCompletion::all;
    std::vector<quillstone::SearchHit> searchResults_;
    bool searchHasMore_ = false;
    // Moves with every search that replaces or extends the results: a
    // background refresh started under another value is stale.
    std::uint64_t searchGeneration_ = 0;
    QTimer* searchRefreshTimer_ = nullptr;
    bool searchRefreshRunning_ = false;
    bool searchRefreshAgain_ = false;
    // Moves with every change that asks for a background refresh: a refresh
    // that began under another value read an older library.
    std::uint64_t searchRefreshAsked_ = 0;
    // Hits whose notes changed since the search was set; they keep their places.
    QSet<QString> changedSearchHits_;
    // Set while load() follows a trash, restore or move that keeps the search:
    // the search is refreshed in the background, not inside load().
    bool loadKeepsSearch_ = false;
    std::vector<quillstone::TrashedItemPreview> trashedItems_;
    bool showingTrash_ = false;
    bool readingTrash_ = false;
    // Moves with every refreshTrash(): a read begun under another value is stale.
    std::uint64_t trashGeneration_ = 0;
    // A restore asked to leave the trash if it emptied it, while the lists
    // were still being read.
    bool leaveTrashWhenRead_ = false;
    std::vector<MoveTarget> moveTargets_;
    std::optional<QString> selectedProjectID_;
    std::optional<QString> selectedWorkID_;
    std::optional<QString> selectedItemID_;
    std::optional<QString> errorMessage_;
    std::optional<QString> errorTitle_;
    bool errorFromCapture_ = false;
    StatusRoom errorRoom_ = StatusRoom::work;
    QMap<QString, QString> editorDrafts_;
    // Notes that could not be written because their item is gone from the
    // library, while the item is still listed (see note()).
    QMap<QString, QString> unwritableNotes_;
    QMap<QString, QString> unwritableNotesOfItemsGone_;
    // Texts of items that left the list with text typed for them that could
    // not be written, until every holder released it (keepUnsavedNote).
    struct KeptNote {
        QString text;
        QSet<const void*> holders;
    };
    QMap<QString, KeptNote> keptUnsavedNotes_;
    // A reading of the list is due: a note was refused because its listed
    // item is gone.
    bool rereadAfterDroppedNote_ = false;
    bool quitWaitsForUnsavedNotes_ = false;
    std::shared_ptr<NoteWrite> noteWrite_;
    std::unique_ptr<QThreadPool> noteWriter_;
    std::vector<std::function<void()>> afterNoteWrite_;
    // The text shown for the last failed background note write, until one succeeds.
    std::optional<QString> noteWriteFailure_;
    // The error while it is the refusal of an output the person asked for
    // (setOutputRefusal).
    std::optional<QString> outputRefusal_;

    bool isCapturing_ = false;
    Workflows workflows_;
    bool showingCaptureRecovery_ = false;
    bool showingScreenPermissionHelp_ = false;
    bool resumeDeliveryAfterRepair_ = false;
    bool resumeOCRAfterRepair_ = false;
    // The sidebar was shown when the repair window opened: it comes back
    // when the window closes.
    bool showSidebarAfterRepair_ = false;
    int captureDelay_ = 0;
    std::optional<QString> statusMessage_;
    StatusRoom statusRoom_ = StatusRoom::work;
    std::optional<QString> standingStatus_;
    QTimer* statusExpiry_ = nullptr;
    CopyFeedback copyFeedback_;
    std::optional<quillstone::CaptureItem> sharedNoteReviewItem_;
    SheetHost sharedNoteReviewHost_ = SheetHost::library;
    // The output waiting for the open review, given again once it is saved.
    std::function<void()> afterSharedNoteReview_;
    SheetHost annotationEditorHost_ = SheetHost::library;
    SheetHost importDraftHost_ = SheetHost::library;
    bool isExporting_ = false;
    bool canCancelDocument_ = false;
    bool isCancellingDocument_ = false;
    QHash<QString, QString> savedImageFiles_;
    std::optional<quillstone::AgentFolderReference> agentReference_;
    std::optional<QString> lastDocumentExportParent_;
    bool isMaintainingPreviews_ = false;
    std::optional<quillstone::PreviewRetentionReport> previewRetentionReport_;
    std::optional<QString> retentionMessage_;
    std::optional<QString> retentionError_;
    bool isImporting_ = false;
    bool continuousCapture_ = false;
    int noteFocusSequence_ = 0;
    int savedCaptureSequence_ = 0;
    bool noteFocusRequested_ = false;
    int quickNoteCloseSequence_ = 0;
    bool showingDeliveryQueue_ = false;
    DeliveryPresentation deliveryPresentation_ = DeliveryPresentation::library;
    bool isPreparingDelivery_ = false;
    bool isBackingUp_ = false;
    QHash<QString, int> shortcutSlots_;
    std::map<ShortcutCommand, QString> globalShortcutKeys_;
    std::optional<QString> shortcutMessage_;
    std::optional<QString> shortcutStatusMessage_;
    bool canEditShortcuts_ = false;

    // The running capture: what its task copied when it began.
    std::shared_ptr<CaptureRun> captureRun_;
    // A capture asked for while the running one was being filed: started as
    // soon as that one ends.
    struct NextCapture {
        quillstone::CaptureMode mode;
        std::optional<QString> attachingToItemID;
    };
    std::optional<NextCapture> nextCapture_;
    // The sidebar panel that the ended capture would have shown, left hidden
    // for the next capture, which counts it as shown.
    bool panelOwed_ = false;

    // Read between imported files.
    bool stopImport_ = false;

    // Completion: re-reads one listed item in place (throws); nothing when it
    // is not listed.
    void refreshListedItem(const QString& itemID);

    // Preview-cache upkeep: the running job, if any (declared last: joined first).
    void maintainPreviews(bool remove);
    std::shared_ptr<PreviewMaintenanceJob> previewMaintenanceTask_;
};

// Opens and closes workflow windows and sets the progress flags in tests.
struct NotebookModel::TestAccess {
    NotebookModel& model;
    Workflows& workflows() { return model.workflows_; }
    void setCapturing(bool on) { model.publish(model.isCapturing_, on); }
    void setImporting(bool on) { model.publish(model.isImporting_, on); }
    void setBackingUp(bool on) { model.publish(model.isBackingUp_, on); }
    void setExporting(bool on) { model.publish(model.isExporting_, on); }
    void setMaintainingPreviews(bool on) { model.publish(model.isMaintainingPreviews_, on); }
    void setPreparingDelivery(bool on) { model.publish(model.isPreparingDelivery_, on); }
    void setCopyFeedback(const CopyFeedback& feedback) { model.publish(model.copyFeedback_, feedback); }
    void setStatusMessage(const std::optional<QString>& text) { model.setStatusMessage(text); }
    void setCaptureErrorMessage(const QString& text) { model.setCaptureErrorMessage(text); }
    // The status has been shown for its lifetime.
    void outliveStatus()
    {
        model.statusExpiry_->stop();
        model.endStatusMoment();
    }
    bool statusExpiryArmed() const { return model.statusExpiry_->isActive(); }
    void setDocumentOutput(bool canCancel, bool cancelling)
    {
        model.canCancelDocument_ = canCancel;
        model.publish(model.isCancellingDocument_, cancelling);
    }
    void changed() { emit model.changed(); }
};

template <class T>
void NotebookModel::publish(T& member, std::type_identity_t<T> value)
{
    member = std::move(value);
    announceChange();
}

}  // namespace glimmerpad
