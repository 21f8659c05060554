#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace glimmerpad {

// The three command hot keys. Their order is the order of the settings rows.
enum class ShortcutCommand { region, note, repeatRegion };

inline constexpr std::array<ShortcutCommand, 3> allShortcutCommands{
    ShortcutCommand::region, ShortcutCommand::note, ShortcutCommand::repeatRegion};

// The case name ("repeatRegion"), also the key of the settings file.
QString shortcutCommandName(ShortcutCommand command);
// Exactly one of the three case names (case-sensitive), else nothing.
std::optional<ShortcutCommand> shortcutCommandFromName(const QString& name);
// The hot-key identifier: 1, 2, 3.
std::uint32_t shortcutCommandEventID(ShortcutCommand command);
// "영역 캡처", "빠른 메모", "같은 영역 다시 캡처".
QString shortcutCommandTitle(ShortcutCommand command);
// "C", "N", "R".
QString shortcutCommandDefaultKey(ShortcutCommand command);

}  // namespace glimmerpad
