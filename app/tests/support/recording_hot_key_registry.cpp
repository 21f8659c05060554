/*
 * Keeps hot keys in the shared Log instead of grabbing any: registering fills two maps by id, and
 * press() runs the stored action.
 */
#include "recording_hot_key_registry.h"

#include "model/settings/shortcut_error.h"

namespace glimmerpad::testing {

void RecordingHotKeyRegistry::registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::function<void()> action) {
    log_->calls.push_back(QStringLiteral("register %1 %2").arg(id).arg(keyCode));
    // Checked after logging, so refused calls appear in `calls` too; a reused id throws even with
    // the same key code.
    if (log_->invalidated || log_->codes.contains(id)) throw ShortcutError(ShortcutError::Code::invalid);
    if (log_->taken.contains(keyCode)) throw ShortcutError::registration(10);
    log_->codes[id] = keyCode;
    log_->actions[id] = std::move(action);
}

void RecordingHotKeyRegistry::unregisterHotKey(std::uint32_t id) {
    log_->calls.push_back(QStringLiteral("unregister %1").arg(id));
    log_->codes.erase(id);
    log_->actions.erase(id);
}

void RecordingHotKeyRegistry::invalidate() {
    log_->calls.push_back(QStringLiteral("invalidate"));
    log_->codes.clear();
    log_->actions.clear();
    log_->invalidated = true;
}

bool RecordingHotKeyRegistry::press(Log& log, std::uint32_t id) {
    const auto found = log.actions.find(id);
    if (found == log.actions.end()) return false;
    // Run from a copy: an action that unregisters its own id erases the map entry holding it.
    auto action = found->second;
    action();
    return true;
}

}  // namespace glimmerpad::testing
