// The user's edits of the global hot keys, over the library's hot-key owner.
#include "model/common/error_text.h"
#include "model/notebook/global_shortcuts_controlling.h"
#include "model/notebook/notebook_model.h"
#include "model/settings/shortcut_settings_storage.h"

#include <algorithm>

namespace glimmerpad {

// Changes the global hot keys through the controller in shortcuts_ and publishes the outcome for
// the views. setShortcut and setGlobalShortcut each pack one change into a lambda for
// editShortcuts, which enables the controller if there is none, applies the change, refreshes the
// published state and then reports a failure. retryShortcuts works on the controller already
// there, while resetShortcuts clears the stored settings, drops the controller and enables a new
// one.
void NotebookModel::editShortcuts(const std::function<void(GlobalShortcutsControlling&)>& edit)
{
    if (!shortcuts_)
        enableShortcuts();
    // Enabling can leave the pointer null, so it is tested again before it is dereferenced.
    if (!shortcuts_)
        return;
    std::optional<QString> failure;
    try {
        edit(*shortcuts_);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // The refresh also follows a failed edit, and it comes before the failure is published so that
    // the failure text is written last.
    refreshShortcutState();
    if (failure) {
        if (const std::optional<QString> unregistered = shortcuts_->failureMessage())
            *failure += QLatin1Char('\n') + *unregistered;
        publish(shortcutMessage_, failure);
    }
}

void NotebookModel::setShortcut(const QString& projectID, int slot)
{
    publish(shortcutStatusMessage_, std::nullopt);
    const auto listed = [&](const std::vector<quillstone::Project>& list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const quillstone::Project& project) { return project.id == projectID; });
    };
    // A trashed project can only lose its slot.
    if (!listed(projects_) && !(slot == 0 && listed(trashedProjects_)))
        return;
    editShortcuts([&](GlobalShortcutsControlling& shortcuts) { shortcuts.setProject(projectID, slot); });
}

void NotebookModel::setGlobalShortcut(ShortcutCommand command, const QString& key)
{
    publish(shortcutStatusMessage_, std::nullopt);
    editShortcuts([&](GlobalShortcutsControlling& shortcuts) { shortcuts.setGlobal(command, key); });
}

void NotebookModel::retryShortcuts()
{
    publish(shortcutStatusMessage_, std::nullopt);
    if (!shortcuts_)
        return enableShortcuts();
    shortcuts_->retryFailed();
    refreshShortcutState();
}

void NotebookModel::resetShortcuts()
{
    if (!canManageBackup() || !dataDirectory_) {
        publish(shortcutMessage_, QStringLiteral("진행 중인 작업을 마친 뒤 단축키를 초기화해 주세요."));
        return;
    }
    publish(shortcutMessage_, std::nullopt);
    // The stored settings are cleared first: if that throws, the method returns with the
    // controller and the published keys still as they were.
    try {
        ShortcutSettingsStorage::reset(*dataDirectory_);
    } catch (const std::exception& error) {
        publish(shortcutMessage_,
                QStringLiteral("단축키를 초기화하지 못했습니다. 기존 설정은 유지됩니다. ") + errorText(error));
        return;
    }
    disableShortcuts();
    std::map<ShortcutCommand, QString> keys;
    for (ShortcutCommand command : allShortcutCommands)
        keys[command] = shortcutCommandDefaultKey(command);
    publish(globalShortcutKeys_, std::move(keys));
    QHash<QString, int> projectSlots = shortcutSlots_;
    // Slot 0 means no slot. The assignment also adds an entry for a listed project that had none.
    for (const quillstone::Project& project : projects_)
        projectSlots[project.id] = 0;
    publish(shortcutSlots_, std::move(projectSlots));
    publish(shortcutMessage_, std::nullopt);
    enableShortcuts();
    publish(shortcutStatusMessage_, QStringLiteral("단축키를 기본값으로 초기화했습니다."));
}

}  // namespace glimmerpad
