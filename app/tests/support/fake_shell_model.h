/*
 * Stands in for the application's model, with its state in public fields that the getters read
 * straight back. A test prepares those fields, hands the object to the code that takes a
 * ShellModel, and then checks the recorded calls. Writing a field directly notifies nobody;
 * update() makes the change and then emits changed() once. The fields are independent of each
 * other, so a test must set every one that its scenario needs.
 */
#pragma once

#include "model/notebook/shell_model.h"

#include <QStringList>
#include <functional>

namespace glimmerpad::testing {

// A ShellModel that records every command in `calls` ("capture region",
// "selectProject P1", "prepareToQuit", ...) and holds settable state. Every
// setter of state the menus read emits changed(), like the real model.
class FakeShellModel : public ShellModel {
public:
    QString currentProjectName() const override { return projectName; }
    QString currentWorkName() const override { return workName; }
    // Refers to the live list, so replacing projectList's contents can invalidate references to
    // its elements that a caller still holds.
    const std::vector<quillstone::Project>& projects() const override { return projectList; }
    const std::optional<QString>& selectedProjectID() const override { return selectedProject; }
    std::vector<MoveTarget> recentWorks() const override { return recent; }
    const std::optional<QString>& errorMessage() const override { return error; }
    bool isCapturing() const override { return capturing; }
    // Derived from two flags: with capturing and filing both true, isCapturing() is true but this
    // is false.
    bool captureAwaitsPerson() const override { return capturing && !filing; }
    bool isImporting() const override { return importing; }
    bool hasCaptureRecovery() const override { return captureRecovery; }
    bool hasScrollCapture() const override { return scrollCapture; }
    bool canManageBackup() const override { return manageBackup; }
    std::optional<QString> savingUnavailableReason() const override { return unsaved; }
    bool continuousCapture() const override { return continuous; }
    void setContinuousCapture(bool on) override;
    int captureDelay() const override { return delay; }
    void setCaptureDelay(int seconds) override;
    void setShowingCaptureRecovery(bool showing) override;
    bool noteFocusRequested() const override { return focusRequested; }
    int noteFocusSequence() const override { return focusSequence; }
    int savedCaptureSequence() const override { return savedCaptures; }
    void requestNoteFocus(bool focusEditor) override;

    void selectProject(const QString& projectID) override;
    bool openRecentWork(const QString& workID) override;
    void newWork() override { record("newWork"); }
    void addNote() override { record("addNote"); }
    void capture(quillstone::CaptureMode mode, const std::optional<QString>& attachingToItemID) override;
    // Leaves capturing as it is; a test that wants the capture to end clears the flag itself.
    void cancelCapture() override { record("cancelCapture"); }
    void startScrollCapture() override { record("startScrollCapture"); }
    // The item argument is dropped, so the log can't tell which item the images were meant for.
    void chooseImages(const std::optional<QString>&) override { record("chooseImages"); }
    void openStorageRepair() override { record("openStorageRepair"); }
    void showQuickNote() override;
    void hideQuickNoteForUpdate() override { record("hideQuickNoteForUpdate"); }

    void enableShortcuts() override { record("enableShortcuts"); }
    void disableShortcuts() override { record("disableShortcuts"); }
    void runAutomaticPreviewCleanup() override { record("runAutomaticPreviewCleanup"); }
    void startDelivery() override { record("startDelivery"); }
    void stopDelivery() override { record("stopDelivery"); }
    void startOCR() override { record("startOCR"); }
    void stopOCR() override { record("stopOCR"); }
    void closePins() override { record("closePins"); }

    bool prepareToQuit() override;
    bool prepareForRestart() override;
    bool quitWaitsForUnsavedNotes() const override { return waitsForUnsavedNotes; }
    void discardUnsavedNotes() override;
    void flushDrafts() override;

    // Emits changed() after `change` ran.
    void update(const std::function<void(FakeShellModel&)>& change);

    QStringList calls;
    // Not derived from selectedProject: selectProject() changes the ID and leaves this name alone.
    QString projectName = QStringLiteral("프로젝트 선택");
    QString workName = QStringLiteral("작업 선택");
    std::vector<quillstone::Project> projectList;
    std::optional<QString> selectedProject;
    std::vector<MoveTarget> recent;
    std::optional<QString> error;
    std::optional<QString> unsaved;
    bool capturing = false, filing = false, importing = false, captureRecovery = false, scrollCapture = false;
    bool manageBackup = true, continuous = false;
    int delay = 0;
    bool focusRequested = false;
    // Advanced by requestNoteFocus(), whereas no method here advances savedCaptures; a test raises
    // that one itself.
    int focusSequence = 0;
    int savedCaptures = 0;
    // Answers of the guards; a refusal writes `refusal` into the error text.
    bool quitAllowed = true;
    QString refusal = QStringLiteral("캡처를 마치거나 취소한 뒤 종료해 주세요.");
    // What openRecentWork() returns for every ID; recent is not consulted, and the selection stays
    // the same either way.
    bool openRecentAnswer = true;
    // A refusal for text kept unsaved (quitWaitsForUnsavedNotes); discarding
    // it clears this and allows the quit.
    bool waitsForUnsavedNotes = false;
    // When set, flushDrafts() throws it (after recording the call).
    std::function<void()> flushFailure;
    // Called by showQuickNote(), e.g. to show a real panel.
    std::function<void()> onShowQuickNote;

private:
    // Appends in call order and emits nothing. The class never empties the list, so a test that
    // checks only later calls clears it first.
    void record(const QString& call) { calls.append(call); }
};

}  // namespace glimmerpad::testing
