/*
 * Turns stored shortcut letters and project slots into hot keys and keeps three things in step:
 * the settings maps, the keys held by the registry, and the settings file. Both setters edit a
 * copy of one map and hand it to apply(), which validates, swaps the registrations, writes the
 * file and only then adopts the maps. bindings() is the single translation from settings to wanted
 * keys, so comparing two of its results shows what must change. A press runs the closure from
 * action(), which talks to the model directly.
 */
#include "model/settings/global_shortcuts.h"

#include "model/settings/shortcut_error.h"

#include <QSet>

namespace glimmerpad {

using quillstone::CaptureMode;

namespace {

// Project hot keys get identifier 100 plus the slot, so slot 4 is 104. This keeps them apart from
// the command identifiers 1 to 3 and lets failureMessage() recover the slot by subtraction.
constexpr std::uint32_t projectBase = 100;

// Key-position codes of the letters A to Z on a US keyboard.
constexpr std::array<std::uint32_t, 26> letterCodeTable{
    0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};

}  // namespace

// Indexed by slot minus one. The codes follow key positions and are not in ascending order: slot 5
// is 23 and slot 6 is 22.
const std::array<std::uint32_t, 9> GlobalShortcuts::numberCodes{18, 19, 20, 21, 23, 22, 26, 28, 25};

// Lower case is refused, not converted. "C" gives index 2 and so code 8; "c", "" and "AB" give
// nothing.
std::optional<std::uint32_t> GlobalShortcuts::letterCode(const QString& letter) {
    if (letter.size() != 1) return std::nullopt;
    const char16_t c = letter.at(0).unicode();
    if (c < u'A' || c > u'Z') return std::nullopt;
    return letterCodeTable[c - u'A'];
}

QStringList GlobalShortcuts::keyChoices() {
    QStringList choices{QString()};
    for (char16_t c = u'A'; c <= u'Z'; ++c) choices.append(QString(QChar(c)));
    return choices;
}

// Settings are loaded and validated before the registry is made, so unusable settings end
// construction with no hot key taken. A key that cannot be registered does not end it:
// retryFailed() records the identifier in failed_.
GlobalShortcuts::GlobalShortcuts(ShellModel& model, QString directory, const RegistryFactory& makeRegistry,
                                 ShortcutSettingsStorage::Save save)
    : model_(&model), directory_(std::move(directory)), save_(std::move(save)) {
    try {
        const ShortcutSettings settings = ShortcutSettingsStorage::load(directory_);
        validate(settings.globalKeys, settings.projectSlots);
        globalKeys_ = settings.globalKeys;
        projectRoutes_ = settings.projectSlots;
    } catch (...) {
        throw ShortcutError(ShortcutError::Code::invalid);
    }
    registry_ = makeRegistry();
    retryFailed();
}

GlobalShortcuts::~GlobalShortcuts() {
    // Owners invalidate first; this only guards against one that forgot.
    if (registry_) registry_->invalidate();
}

int GlobalShortcuts::slot(const QString& projectID) const { return projectRoutes_.value(projectID, 0); }

// A stored empty letter means "no key" and is returned as it is; the default stands in only for a
// missing entry.
QString GlobalShortcuts::key(ShortcutCommand command) const {
    const auto found = globalKeys_.constFind(shortcutCommandName(command));
    return found == globalKeys_.constEnd() ? shortcutCommandDefaultKey(command) : *found;
}

void GlobalShortcuts::setGlobal(ShortcutCommand command, const QString& key) {
    QMap<QString, QString> globals = globalKeys_;
    globals.insert(shortcutCommandName(command), key);
    apply(globals, projectRoutes_);
}

// Slot 0 deletes the entry because validate() accepts only 1 to 9 in the map. Inserting replaces
// the project's earlier slot, while a slot held by another project makes apply() throw duplicate.
void GlobalShortcuts::setProject(const QString& projectID, int slot) {
    if (slot < 0 || slot > 9) throw ShortcutError(ShortcutError::Code::invalid);
    QMap<QString, int> projects = projectRoutes_;
    if (slot == 0) {
        projects.remove(projectID);
    } else {
        projects.insert(projectID, slot);
    }
    apply(globalKeys_, projects);
}

// Leaves out commands without a letter and projects the model does not list at this moment, so the
// result can change while the settings stay the same. Once the model is gone, only command keys
// remain.
GlobalShortcuts::Bindings GlobalShortcuts::bindings(const QMap<QString, QString>& globals,
                                                    const QMap<QString, int>& projects) const {
    Bindings result;
    for (ShortcutCommand command : allShortcutCommands) {
        const auto letter = globals.constFind(shortcutCommandName(command));
        if (letter == globals.constEnd()) continue;
        const auto code = letterCode(*letter);
        if (!code) continue;
        const std::uint32_t id = shortcutCommandEventID(command);
        result[id] = Binding{id, *code, command, QString()};
    }
    if (model_) {
        QSet<QString> active;
        for (const quillstone::Project& project : model_->projects()) active.insert(project.id);
        for (auto it = projects.begin(); it != projects.end(); ++it) {
            if (!active.contains(it.key()) || it.value() < 1 || it.value() > 9) continue;
            const std::uint32_t id = projectBase + static_cast<std::uint32_t>(it.value());
            result[id] = Binding{id, numberCodes[static_cast<std::size_t>(it.value() - 1)], std::nullopt, it.key()};
        }
    }
    return result;
}

// Every command must have an entry, even an empty one, and no other names are allowed. Invalid
// entries are reported before duplicates. Several commands may have no key, so empty letters are
// skipped in the duplicate check.
void GlobalShortcuts::validate(const QMap<QString, QString>& globals, const QMap<QString, int>& projects) {
    QSet<QString> names;
    for (ShortcutCommand command : allShortcutCommands) names.insert(shortcutCommandName(command));
    const QList<QString> keys = globals.keys();
    if (QSet<QString>(keys.begin(), keys.end()) != names) throw ShortcutError(ShortcutError::Code::invalid);
    for (const QString& letter : globals) {
        if (!letter.isEmpty() && !letterCode(letter)) throw ShortcutError(ShortcutError::Code::invalid);
    }
    for (auto it = projects.begin(); it != projects.end(); ++it) {
        if (it.value() < 1 || it.value() > 9) throw ShortcutError(ShortcutError::Code::invalid);
    }
    for (auto it = projects.begin(); it != projects.end(); ++it) {
        if (it.key().isEmpty()) throw ShortcutError(ShortcutError::Code::invalid);
    }
    QSet<QString> letters;
    for (const QString& letter : globals) {
        if (letter.isEmpty()) continue;
        if (letters.contains(letter)) throw ShortcutError(ShortcutError::Code::duplicate);
        letters.insert(letter);
    }
    QSet<int> slotNumbers;
    for (int value : projects) {
        if (slotNumbers.contains(value)) throw ShortcutError(ShortcutError::Code::duplicate);
        slotNumbers.insert(value);
    }
}

// Also brings the keys in line with the model's current projects: keys no longer wanted are
// released first, then missing ones are tried. Each key has its own try block, so one refusal does
// not stop the rest.
void GlobalShortcuts::retryFailed() {
    if (!registry_) return;
    const Bindings wanted = bindings(globalKeys_, projectRoutes_);
    for (auto it = registered_.begin(); it != registered_.end();) {
        // The iterator moves on before remove() erases this identifier from registered_, which
        // would otherwise invalidate it.
        const std::uint32_t id = *it++;
        if (!wanted.contains(id)) remove(id);
    }
    std::erase_if(failed_, [&](std::uint32_t id) { return !wanted.contains(id); });
    for (const auto& [id, binding] : wanted) {
        if (registered_.contains(id)) continue;
        try {
            install(binding);
            registered_.insert(id);
            failed_.erase(id);
        } catch (...) {
            failed_.insert(id);
        }
    }
}

void GlobalShortcuts::apply(const QMap<QString, QString>& globals, const QMap<QString, int>& projects) {
    validate(globals, projects);
    if (!registry_) throw ShortcutError(ShortcutError::Code::invalid);
    const Bindings old = bindings(globalKeys_, projectRoutes_);
    const Bindings fresh = bindings(globals, projects);
    // Identifiers whose binding was dropped, altered or added. Moving a project from slot 2 to
    // slot 5 gives 102 and 105: the first is only released, the second is registered with code 23.
    std::set<std::uint32_t> changed;
    for (const auto& [id, binding] : old) {
        const auto other = fresh.find(id);
        if (other == fresh.end() || !(other->second == binding)) changed.insert(id);
    }
    for (const auto& [id, binding] : fresh) {
        if (!old.contains(id)) changed.insert(id);
    }
    const std::set<std::uint32_t> earlierRegistered = registered_;
    const std::set<std::uint32_t> earlierFailed = failed_;
    // All changed keys are released before any is registered; otherwise two commands swapping
    // letters would collide with each other.
    for (std::uint32_t id : changed) remove(id);

    std::exception_ptr failure;
    try {
        for (std::uint32_t id : changed) {
            const auto binding = fresh.find(id);
            if (binding == fresh.end()) continue;
            install(binding->second);
            registered_.insert(id);
        }
        ShortcutSettings settings;
        settings.globalKeys = globals;
        settings.projectSlots = projects;
        // Written last, so a refused key never reaches the file. A failed write lands in the same
        // catch and undoes the registrations too.
        ShortcutSettingsStorage::write(settings, directory_, save_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        globalKeys_ = globals;
        projectRoutes_ = projects;
        for (std::uint32_t id : changed) failed_.erase(id);
        return;
    }

    // Rollback: the new keys must go before the old ones can return under the same identifiers.
    // Only keys that were registered before are tried again; those that had already failed just
    // get their failure mark back.
    for (std::uint32_t id : changed) remove(id);
    failed_ = earlierFailed;
    bool restoreFailed = false;
    for (std::uint32_t id : changed) {
        const auto binding = old.find(id);
        if (!earlierRegistered.contains(id) || binding == old.end()) continue;
        try {
            install(binding->second);
            registered_.insert(id);
        } catch (...) {
            failed_.insert(id);
            restoreFailed = true;
        }
    }
    // A key lost during rollback outranks the first error, since the earlier state could not be
    // fully restored.
    if (restoreFailed) throw ShortcutError(ShortcutError::Code::restoreFailed);
    std::rethrow_exception(failure);
}

// May throw, so callers add the identifier to registered_ only after it returns.
void GlobalShortcuts::install(const Binding& binding) {
    registry_->registerHotKey(binding.id, binding.code, action(binding));
}

void GlobalShortcuts::remove(std::uint32_t id) {
    if (registry_) registry_->unregisterHotKey(id);
    registered_.erase(id);
}

// The closure holds a weak model pointer and a copy of the binding, not this object, so a press
// after the model's end does nothing.
std::function<void()> GlobalShortcuts::action(const Binding& binding) const {
    QPointer<ShellModel> guard = model_;
    return [guard, binding] {
        ShellModel* model = guard.data();
        if (!model) return;
        // A capture key pressed again while a capture waits (a delay counting
        // down, a choice open) cancels it, as the sidebar's capture button
        // does while it reads "캡처 취소". A capture already being filed
        // waits for nobody: the press asks for the next one, which the model
        // starts as soon as the filing ends.
        if (binding.command != ShortcutCommand::note && model->captureAwaitsPerson()) {
            model->cancelCaptureFor(QStringLiteral("캡처 단축키를 다시 눌렀습니다."));
            return;
        }
        // No command means a project key. Capture starts only if the project really became
        // selected without an error, so it cannot run with a different project selected.
        if (!binding.command) {
            model->selectProject(binding.project);
            if (model->selectedProjectID() == binding.project && !model->errorMessage()) {
                model->capture(CaptureMode::unified, std::nullopt);
            }
            return;
        }
        switch (*binding.command) {
        case ShortcutCommand::region: model->capture(CaptureMode::region, std::nullopt); break;
        case ShortcutCommand::note: model->showQuickNote(); break;
        case ShortcutCommand::repeatRegion: model->capture(CaptureMode::repeatRegion, std::nullopt); break;
        }
    };
}

// Dropping the registry is what marks the object as finished: retryFailed() then returns at once
// and apply() throws invalid. The settings maps stay, so slot() and key() still answer.
void GlobalShortcuts::invalidate() {
    if (registry_) registry_->invalidate();
    registry_.reset();
    registered_.clear();
    failed_.clear();
}

std::optional<QString> GlobalShortcuts::failureMessage() const {
    if (failed_.empty()) return std::nullopt;
    QStringList names;
    for (std::uint32_t id : failed_) {
        if (id >= 1 && id <= 3) {
            // Relies on the command identifiers being 1 to 3 in the order of allShortcutCommands.
            names.append(shortcutCommandTitle(allShortcutCommands[id - 1]));
        } else {
            names.append(QStringLiteral("프로젝트 캡처 ") + QString::number(id - projectBase));
        }
    }
    return names.join(QStringLiteral(", ")) +
           QStringLiteral(" 단축키를 등록하지 못했습니다. 다른 키를 선택하거나 충돌한 앱의 키를 해제한 뒤 다시 등록해 주세요.");
}

}  // namespace glimmerpad
