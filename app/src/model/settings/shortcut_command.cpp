/*
 * Maps each shortcut command to its stored name, hot-key number, Korean title and default letter.
 * Each switch lists the cases without a default, so a new command needs a line in each one. A
 * value outside the enum falls through to an empty result.
 */
#include "model/settings/shortcut_command.h"

namespace glimmerpad {

QString shortcutCommandName(ShortcutCommand command)
{
    switch (command) {
    case ShortcutCommand::region:
        return QStringLiteral("region");
    case ShortcutCommand::note:
        return QStringLiteral("note");
    case ShortcutCommand::repeatRegion:
        return QStringLiteral("repeatRegion");
    }
    return {};
}

// Searches by way of shortcutCommandName(), so names are spelled in one place. "note" gives the
// note command; "Note" gives nothing.
std::optional<ShortcutCommand> shortcutCommandFromName(const QString& name)
{
    for (ShortcutCommand command : allShortcutCommands) {
        if (shortcutCommandName(command) == name)
            return command;
    }
    return std::nullopt;
}

std::uint32_t shortcutCommandEventID(ShortcutCommand command)
{
    switch (command) {
    case ShortcutCommand::region:
        return 1;
    case ShortcutCommand::note:
        return 2;
    case ShortcutCommand::repeatRegion:
        return 3;
    }
    // Zero is no command's number, so it cannot be mistaken for one of them.
    return 0;
}

QString shortcutCommandTitle(ShortcutCommand command)
{
    switch (command) {
    case ShortcutCommand::region:
        return QStringLiteral("영역 캡처");
    case ShortcutCommand::note:
        return QStringLiteral("빠른 메모");
    case ShortcutCommand::repeatRegion:
        return QStringLiteral("같은 영역 다시 캡처");
    }
    return {};
}

QString shortcutCommandDefaultKey(ShortcutCommand command)
{
    switch (command) {
    case ShortcutCommand::region:
        return QStringLiteral("C");
    case ShortcutCommand::note:
        return QStringLiteral("N");
    case ShortcutCommand::repeatRegion:
        return QStringLiteral("R");
    }
    return {};
}

}  // namespace glimmerpad
