#pragma once

// Controls that save into the library, while nothing can be saved (no
// library open, or one open for reading only): disabled, with the reason as
// their tip. GUI thread.
#include <QString>
#include <optional>

class QAbstractButton;
class QAction;
class QMenu;

namespace glimmerpad {

// Disables `action` of `menu` with the reason; nothing without one.
void disableWhileUnsaved(QMenu& menu, QAction* action, const std::optional<QString>& unsaved);
// Enables `button` when `enabled` and something can be saved; the reason is
// its tip otherwise (and no tip while it can save).
void enableForSaving(QAbstractButton* button, bool enabled, const std::optional<QString>& unsaved);

}  // namespace glimmerpad
