#pragma once

#include <QPushButton>

class QAction;

namespace glimmerpad {

class AppUpdateModel;

// "업데이트 확인…": runs a user-initiated check; disabled exactly when this
// copy cannot update (not while a check runs: the check's guards answer that).
class CheckForUpdatesButton : public QPushButton {
    Q_OBJECT

public:
    explicit CheckForUpdatesButton(AppUpdateModel& updates, QWidget* parent = nullptr);

    // The same command as a menu item.
    static QAction* makeAction(AppUpdateModel& updates, QObject* parent);

    static QString title();
};

}  // namespace glimmerpad
