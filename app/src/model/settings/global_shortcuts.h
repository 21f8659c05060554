#pragma once

#include "capture/capture_mode.h"
#include "model/notebook/global_shortcuts_controlling.h"
#include "model/settings/hot_key_registering.h"
#include "model/notebook/shell_model.h"
#include "model/settings/shortcut_command.h"
#include "model/settings/shortcut_settings_storage.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace glimmerpad {

// The system-wide hot keys of one open library: Ctrl+Alt+Super with the
// letters of the three commands and with the top-row digits 1 to 9 of the
// projects that have a slot. A change is validated, the changed hot keys are
// registered in ascending identifier order, then the settings file is
// written; when registering or writing fails the previous hot keys come back
// and the settings stay. Hot keys that cannot be had are remembered in a set
// of failures and can be retried. GUI thread only; invalidate() before the
// object is dropped.
class GlobalShortcuts : public GlobalShortcutsControlling {
public:
    using RegistryFactory = std::function<std::unique_ptr<HotKeyRegistering>()>;

    // `model` is held weakly. Loads the settings (any failure of loading or
    // validation: ShortcutError::invalid), makes the registry (its failure is
    // passed on) and registers what it can.
    GlobalShortcuts(ShellModel& model, QString directory, const RegistryFactory& makeRegistry,
                    ShortcutSettingsStorage::Save save = ShortcutSettingsStorage::defaultSave());
    ~GlobalShortcuts() override;
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // The slot of a project, 0 for none.
    int slot(const QString& projectID) const override;
    // The stored letter ("" for none), or the default when nothing is stored.
    QString key(ShortcutCommand command) const override;

    // Throw ShortcutError (invalid, duplicate, registration, restoreFailed)
    // or the write error; nothing changes on failure.
    void setGlobal(ShortcutCommand command, const QString& key) override;
    void setProject(const QString& projectID, int slot) override;

    // Registers every wanted hot key that is not registered; never throws.
    void retryFailed() override;
    // Unregisters everything; the object registers nothing afterwards.
    void invalidate() override;

    // None when every wanted hot key is registered; otherwise one sentence
    // naming the failed ones in identifier order.
    std::optional<QString> failureMessage() const override;

    // "" then "A" to "Z".
    static QStringList keyChoices();
    // Key-position code of a letter "A"–"Z"; nothing for anything else.
    static std::optional<std::uint32_t> letterCode(const QString& letter);
    // Key-position codes of the top-row digits 1 to 9.
    static const std::array<std::uint32_t, 9> numberCodes;

    const std::set<std::uint32_t>& registeredIDs() const { return registered_; }
    const std::set<std::uint32_t>& failedIDs() const { return failed_; }

private:
    struct Binding {
        std::uint32_t id = 0;
        std::uint32_t code = 0;
        std::optional<ShortcutCommand> command;
        QString project;
        bool operator==(const Binding&) const = default;
    };
    using Bindings = std::map<std::uint32_t, Binding>;

    Bindings bindings(const QMap<QString, QString>& globals, const QMap<QString, int>& projects) const;
    static void validate(const QMap<QString, QString>& globals, const QMap<QString, int>& projects);
    void apply(const QMap<QString, QString>& globals, const QMap<QString, int>& projects);
    void install(const Binding& binding);
    void remove(std::uint32_t id);
    std::function<void()> action(const Binding& binding) const;

    QPointer<ShellModel> model_;
    QString directory_;
    ShortcutSettingsStorage::Save save_;
    std::unique_ptr<HotKeyRegistering> registry_;
    QMap<QString, QString> globalKeys_;
    QMap<QString, int> projectRoutes_;
    std::set<std::uint32_t> registered_;
    std::set<std::uint32_t> failed_;
};

}  // namespace glimmerpad
