/*
 * Offers one command, a user-initiated update check, as a push button and as a menu action with
 * the same title and the same enabling rule.
 */
#include "views/settings/check_for_updates_button.h"

#include "model/update/app_update_model.h"

#include <QAction>
#include <QPointer>

namespace glimmerpad {

QString CheckForUpdatesButton::title() { return QStringLiteral("업데이트 확인…"); }

CheckForUpdatesButton::CheckForUpdatesButton(AppUpdateModel& updates, QWidget* parent)
    : QPushButton(title(), parent) {
    // The model is held by a QPointer, which turns null when the model is destroyed; a later click
    // then does nothing.
    QPointer<AppUpdateModel> model(&updates);
    // Read once, at construction: the button does not follow later changes of the configuration.
    setEnabled(!updates.configuration().unavailableReason());
    connect(this, &QPushButton::clicked, this, [model] {
        if (model) model->check();
    });
}

QAction* CheckForUpdatesButton::makeAction(AppUpdateModel& updates, QObject* parent) {
    auto* action = new QAction(title(), parent);
    action->setEnabled(!updates.configuration().unavailableReason());
    QPointer<AppUpdateModel> model(&updates);
    QObject::connect(action, &QAction::triggered, action, [model] {
        if (model) model->check();
    });
    return action;
}

}  // namespace glimmerpad
