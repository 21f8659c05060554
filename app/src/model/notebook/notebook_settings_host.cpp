/*
 * Gives the settings window its values and operations by passing each call on to the notebook
 * model. Getters read the model directly at each call and keep no copy, so the window rereads them
 * when the relayed changed() arrives. Most operations go through WHEN_OFFERED, which decides at
 * compile time whether the model has a matching method and otherwise leaves the operation empty.
 */
#include "model/notebook/notebook_settings_host.h"

#include "model/notebook/notebook_model.h"

#include <type_traits>

namespace glimmerpad {

namespace {

// Runs `call` on the model when the model offers what it calls, nothing
// otherwise: the settings operations the model does not have yet are wired
// the day they arrive.
template <class Model, class Call>
void whenOffered(Model& model, Call call) {
    // The macro's lambda names the model call in its return type, so a method that does not exist
    // makes the lambda not invocable instead of breaking the build, and this branch is discarded.
    // The same happens when a name or argument no longer matches: after changing a method of the
    // model, change its wrapper here too, as the compiler will not point it out.
    if constexpr (std::is_invocable_v<Call, Model&>) call(model);
}

// A call on the model, checked at compile time rather than required.
#define WHEN_OFFERED(call) whenOffered(model_, [&](auto& model) -> decltype(void(model.call)) { model.call; })

}  // namespace

NotebookSettingsHost::NotebookSettingsHost(NotebookModel& model, RetentionPreferences& retention, QObject* parent)
    : SettingsHost(parent), model_(model), retention_(retention) {
    // One signal is connected straight to the other, so every change of the model is emitted again
    // by the host. Qt drops the connection when either object is destroyed.
    connect(&model_, &ShellModel::changed, this, &SettingsHost::changed);
}

std::optional<QString> NotebookSettingsHost::errorMessage() const { return model_.settingsErrorMessage(); }
bool NotebookSettingsHost::isLibrariesError() const
{
    // Tells the window whether the current error belongs to the libraries room, as set by a failed
    // selectLibrary.
    return model_.errorRoom() == NotebookModel::StatusRoom::libraries;
}
std::optional<QString> NotebookSettingsHost::statusMessage() const
{
    // Only the status of the libraries room is asked for; the model's other rooms are not shown
    // through this host.
    return model_.statusMessage(NotebookModel::StatusRoom::libraries);
}
bool NotebookSettingsHost::isBackingUp() const { return model_.isBackingUp(); }
bool NotebookSettingsHost::canManageBackup() const { return model_.canManageBackup(); }

QList<quillstone::Project> NotebookSettingsHost::projects() const {
    // The model keeps a std::vector while the interface wants a QList, so the projects are copied
    // at each call, and a list already handed out does not follow later changes.
    const std::vector<quillstone::Project>& projects = model_.projects();
    return QList<quillstone::Project>(projects.begin(), projects.end());
}

QList<quillstone::LibraryLocation> NotebookSettingsHost::libraries() const { return model_.libraries(); }
QString NotebookSettingsHost::currentLibraryID() const { return model_.currentLibraryID(); }

bool NotebookSettingsHost::canEditShortcuts() const { return model_.canEditShortcuts(); }
std::map<ShortcutCommand, QString> NotebookSettingsHost::globalShortcutKeys() const {
    return model_.globalShortcutKeys();
}
QHash<QString, int> NotebookSettingsHost::shortcutSlots() const { return model_.shortcutSlots(); }
std::optional<QString> NotebookSettingsHost::shortcutMessage() const { return model_.shortcutMessage(); }
std::optional<QString> NotebookSettingsHost::shortcutStatusMessage() const {
    return model_.shortcutStatusMessage();
}

std::optional<QString> NotebookSettingsHost::libraryDirectory() const { return model_.libraryDirectory(); }
std::optional<QString> NotebookSettingsHost::previewCacheDirectory() const {
    return model_.previewCacheDirectory();
}
std::optional<QString> NotebookSettingsHost::lastDocumentExportParent() const {
    return model_.lastDocumentExportParent();
}
bool NotebookSettingsHost::isMaintainingPreviews() const { return model_.isMaintainingPreviews(); }
std::optional<quillstone::PreviewRetentionReport> NotebookSettingsHost::previewRetentionReport() const {
    return model_.previewRetentionReport();
}
std::optional<QString> NotebookSettingsHost::retentionMessage() const { return model_.retentionMessage(); }
std::optional<QString> NotebookSettingsHost::retentionError() const { return model_.retentionError(); }

// Called directly, not through the macro: the model must have this method or the build fails.
void NotebookSettingsHost::selectLibrary(const QString& libraryID) { model_.selectLibrary(libraryID); }
void NotebookSettingsHost::chooseBackup(bool projectOnly) {
    // The macro writes the call twice, but the one inside decltype is never evaluated, so the
    // model is called once.
    WHEN_OFFERED(chooseBackup(projectOnly));
}
void NotebookSettingsHost::chooseRestore() {
    WHEN_OFFERED(chooseRestore());
}
void NotebookSettingsHost::setGlobalShortcut(ShortcutCommand command, const QString& key) {
    // The model takes a command and a key, so this resolves to its own setGlobalShortcut and runs.
    // Results come back through the shortcut getters, not from this call.
    WHEN_OFFERED(setGlobalShortcut(command, key));
}
void NotebookSettingsHost::setShortcut(const QString& projectID, int slot) {
    WHEN_OFFERED(setShortcut(projectID, slot));
}
void NotebookSettingsHost::retryShortcuts() {
    WHEN_OFFERED(retryShortcuts());
}
void NotebookSettingsHost::resetShortcuts() {
    WHEN_OFFERED(resetShortcuts());
}
void NotebookSettingsHost::refreshPreviewRetention() {
    WHEN_OFFERED(refreshPreviewRetention());
}
void NotebookSettingsHost::cleanOldPreviews() {
    WHEN_OFFERED(cleanOldPreviews());
}
void NotebookSettingsHost::cancelPreviewMaintenance() {
    WHEN_OFFERED(cancelPreviewMaintenance());
}
void NotebookSettingsHost::revealLibraryDirectory() {
    WHEN_OFFERED(revealLibraryDirectory());
}
void NotebookSettingsHost::revealDocumentExportDirectory() {
    WHEN_OFFERED(revealDocumentExportDirectory());
}

#undef WHEN_OFFERED

}  // namespace glimmerpad
