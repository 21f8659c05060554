#pragma once

#include "capture/capture_mode.h"
#include "model/notebook/move_target.h"
#include "store/records.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace glimmerpad {

// What the application shell uses of the notebook model: the entry point and
// its delegate, the tray menu, the global hot keys, the sidebar panel and the
// updater's restart guard. NotebookModel is the implementation; shell tests
// put a fake in its place.
//
// Everything runs on the GUI thread. `changed()` fires after every assignment
// of a published member, so a menu rebuilt on it always shows current values.
// Operations never throw (flushDrafts() excepted): refusals and failures end as
// a Korean sentence in errorMessage().
class ShellModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ShellModel() override = default;

    // --- State the menus and hot keys read ---------------------------------
    // The selected project's name, or "프로젝트 선택".
    virtual QString currentProjectName() const = 0;
    // The selected work's title, or "작업 선택".
    virtual QString currentWorkName() const = 0;
    // The projects not in the trash, in the store's order.
    virtual const std::vector<quillstone::Project>& projects() const = 0;
    virtual const std::optional<QString>& selectedProjectID() const = 0;
    // At most ten works not in the trash, newest first.
    virtual std::vector<MoveTarget> recentWorks() const = 0;
    virtual const std::optional<QString>& errorMessage() const = 0;
    virtual bool isCapturing() const = 0;
    // The running capture still waits for the person (a selection, a choice,
    // a countdown), so that a capture key cancels it; one already being
    // filed does not wait, and the key starts the next capture instead.
    virtual bool captureAwaitsPerson() const { return isCapturing(); }
    virtual bool isImporting() const = 0;
    // A captured image whose saving failed waits for the user.
    virtual bool hasCaptureRecovery() const = 0;
    // A scrolling-capture panel is open.
    virtual bool hasScrollCapture() const = 0;
    // No long or conflicting work runs (storage repair, backup, capture, ...).
    virtual bool canManageBackup() const = 0;
    // Why nothing can be saved now (no library open, or one open for reading
    // only), for the commands that save to say; none while saving works.
    virtual std::optional<QString> savingUnavailableReason() const = 0;
    virtual bool continuousCapture() const = 0;
    virtual void setContinuousCapture(bool on) = 0;
    // Seconds waited before a capture: 0, 3 or 5 from the menu.
    virtual int captureDelay() const = 0;
    virtual void setCaptureDelay(int seconds) = 0;
    // Presents the capture-recovery view in the library window.
    virtual void setShowingCaptureRecovery(bool showing) = 0;

    // --- Quick-note focus, written by the sidebar panel on each show --------
    virtual bool noteFocusRequested() const = 0;
    // Starts at 0; the quick-note view reacts to every change.
    virtual int noteFocusSequence() const = 0;
    // Sets noteFocusRequested to `focusEditor`, then raises noteFocusSequence
    // by one (also when `focusEditor` is false).
    virtual void requestNoteFocus(bool focusEditor) = 0;

    // Starts at 0 and rises by one whenever a capture is saved, whatever
    // started it (hot key, tray, sidebar, library window, capture recovery).
    virtual int savedCaptureSequence() const = 0;

    // --- Commands of the menus and the hot keys -----------------------------
    virtual void selectProject(const QString& projectID) = 0;
    // True when the work was opened (the menu then shows the library).
    virtual bool openRecentWork(const QString& workID) = 0;
    virtual void newWork() = 0;
    virtual void addNote() = 0;
    virtual void capture(quillstone::CaptureMode mode, const std::optional<QString>& attachingToItemID) = 0;
    virtual void cancelCapture() = 0;
    // cancelCapture() with the reason the capture's ticket keeps.
    virtual void cancelCaptureFor(const QString& cause) {
        (void)cause;
        cancelCapture();
    }
    // Opens a scrolling capture with the default frame source and shows its
    // panel, or shows the panel of the one already open.
    virtual void startScrollCapture() = 0;
    virtual void chooseImages(const std::optional<QString>& attachingToItemID) = 0;
    virtual void openStorageRepair() = 0;
    // Shows the sidebar panel without focusing its editor (nothing while the
    // storage-repair window is open).
    virtual void showQuickNote() = 0;
    virtual void hideQuickNoteForUpdate() = 0;

    // --- Launch and shutdown steps ------------------------------------------
    // Nothing with "--qa", without a library folder, or when already enabled.
    virtual void enableShortcuts() = 0;
    virtual void disableShortcuts() = 0;
    virtual void runAutomaticPreviewCleanup() = 0;
    virtual void startDelivery() = 0;
    virtual void stopDelivery() = 0;
    virtual void startOCR() = 0;
    virtual void stopOCR() = 0;
    virtual void closePins() = 0;

    // --- Guards --------------------------------------------------------------
    // False, with the refusal in errorMessage(), while work must not be cut off
    // or a note draft cannot be written; true after stopping background work
    // (a backup or restore under way is stopped, not waited for).
    virtual bool prepareToQuit() = 0;
    // The same checks and draft writing, without stopping anything; a backup
    // or restore under way refuses a restart.
    virtual bool prepareForRestart() = 0;
    // Whether the last of those checks refused only because text typed for
    // an item the library no longer holds would be lost; the person may
    // choose to let it go (discardUnsavedNotes) and quit.
    virtual bool quitWaitsForUnsavedNotes() const = 0;
    virtual void discardUnsavedNotes() = 0;
    // Commits text still being composed in the focused note editor, then
    // writes every pending note draft. Throws the store's error; the drafts
    // stay pending then.
    virtual void flushDrafts() = 0;

signals:
    void changed();
};

}  // namespace glimmerpad
