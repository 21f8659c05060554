/*
 * Turns an optional reason why nothing can be saved into the disabled state and tip of a menu
 * action or a button.
 */
#include "views/common/saving_controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>

namespace glimmerpad {

void disableWhileUnsaved(QMenu& menu, QAction* action, const std::optional<QString>& unsaved) {
    if (!action || !unsaved) return;
    // QMenu hides its actions' tool tips by default, so the reason would not show.
    menu.setToolTipsVisible(true);
    action->setEnabled(false);
    action->setToolTip(*unsaved);
    action->setStatusTip(*unsaved);
}

void enableForSaving(QAbstractButton* button, bool enabled, const std::optional<QString>& unsaved) {
    if (!button) return;
    button->setEnabled(enabled && !unsaved);
    button->setToolTip(unsaved.value_or(QString()));
}

}  // namespace glimmerpad
