#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace glimmerpad {

// The three command hot keys. Their hot-key identifiers are 1 to 3; project
// hot keys use 100 + slot.
enum class ShortcutCommand { region, note, repeatRegion };

inline constexpr std::array<ShortcutCommand, 3> allShortcutCommands{
    ShortcutCommand::region, ShortcutCommand::note, ShortcutCommand::repeatRegion};

// The case name, stored in the settings file ("repeatRegion").
QString shortcutCommandName(ShortcutCommand command);
// Exactly the three case names, case-sensitive; nothing otherwise.
std::optional<ShortcutCommand> shortcutCommandFromName(const QString& name);

std::uint32_t shortcutCommandEventID(ShortcutCommand command);
// "영역 캡처", "빠른 메모", "같은 영역 다시 캡처".
QString shortcutCommandTitle(ShortcutCommand command);
// "C", "N", "R".
QString shortcutCommandDefaultKey(ShortcutCommand command);

}  // namespace glimmerpad
