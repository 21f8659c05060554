/*
 * Commands log themselves first, then change the public fields, emit changed() or hand back a
 * preset answer. No real work happens, so a capture leaves the capture flags alone. The quit
 * guards depend on quitAllowed, which discardUnsavedNotes() can open.
 */
#include "fake_shell_model.h"

namespace glimmerpad::testing {

void FakeShellModel::setContinuousCapture(bool on) {
    record(QStringLiteral("setContinuousCapture %1").arg(on));
    continuous = on;
    emit changed();
}

void FakeShellModel::setCaptureDelay(int seconds) {
    record(QStringLiteral("setCaptureDelay %1").arg(seconds));
    delay = seconds;
    emit changed();
}

// The flag survives only in the log, as 1 or 0; hasCaptureRecovery() keeps its answer.
void FakeShellModel::setShowingCaptureRecovery(bool showing) {
    record(QStringLiteral("setShowingCaptureRecovery %1").arg(showing));
    emit changed();
}

// Not logged; the counter rises even when the same value is asked for twice, so repeats can be
// told apart.
void FakeShellModel::requestNoteFocus(bool focusEditor) {
    focusRequested = focusEditor;
    ++focusSequence;
    emit changed();
}

void FakeShellModel::selectProject(const QString& projectID) {
    record(QStringLiteral("selectProject ") + projectID);
    selectedProject = projectID;
    emit changed();
}

bool FakeShellModel::openRecentWork(const QString& workID) {
    record(QStringLiteral("openRecentWork ") + workID);
    return openRecentAnswer;
}

void FakeShellModel::capture(quillstone::CaptureMode mode, const std::optional<QString>& attachingToItemID) {
    record(QStringLiteral("capture ") + quillstone::captureModeName(mode) +
           (attachingToItemID ? QStringLiteral(" ") + *attachingToItemID : QString()));
}

void FakeShellModel::showQuickNote() {
    record(QStringLiteral("showQuickNote"));
    if (onShowQuickNote) onShowQuickNote();
}

bool FakeShellModel::prepareToQuit() {
    record(QStringLiteral("prepareToQuit"));
    if (!quitAllowed) {
        error = refusal;
        emit changed();
    }
    return quitAllowed;
}

bool FakeShellModel::prepareForRestart() {
    record(QStringLiteral("prepareForRestart"));
    if (!quitAllowed) {
        error = refusal;
        emit changed();
    }
    return quitAllowed;
}

void FakeShellModel::discardUnsavedNotes() {
    record(QStringLiteral("discardUnsavedNotes"));
    // Tested before the flag is cleared below: a refusal for another reason stays in force.
    if (waitsForUnsavedNotes) quitAllowed = true;
    waitsForUnsavedNotes = false;
}

void FakeShellModel::flushDrafts() {
    record(QStringLiteral("flushDrafts"));
    // Runs after the logging, so the call stays in the list even if this throws.
    if (flushFailure) flushFailure();
}

void FakeShellModel::update(const std::function<void(FakeShellModel&)>& change) {
    change(*this);
    emit changed();
}

}  // namespace glimmerpad::testing
