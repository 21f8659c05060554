#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QMenu;

namespace glimmerpad {

class AppUpdateModel;
class ShellModel;

// The one command menu of the tray (or of the sidebar header where there is
// no tray): the current project and work, project choice, recent works, the
// capture commands with their options, recovery, repair, import, sidebar,
// onboarding, library, new work and note, settings, updates and quit. It
// holds no state: the menu is rebuilt from the model after every change
// (while it is open, when it closes). GUI thread.
class MenuCommands : public QObject {
    Q_OBJECT

public:
    struct Actions {
        // Opens the library window and brings it forward.
        std::function<void()> showLibrary;
        std::function<void()> openSettings;
        std::function<void()> showOnboardingAgain;
        // Asks the application to quit (through the quit check).
        std::function<void()> requestQuit;
    };

    MenuCommands(ShellModel& model, AppUpdateModel& updates, Actions actions, QObject* parent = nullptr);
    ~MenuCommands() override;

    QMenu* menu() const { return menu_; }
    // "종료" (Ctrl+Q): one action for as long as the commands live, kept
    // through every rebuild, so that a window showing the menu (the sidebar)
    // can take its shortcut without a second, ambiguous one.
    QAction* quitAction() const { return quit_; }
    // Rebuilds now (the model's changes do it by themselves).
    void rebuild();

private:
    void rebuildIfStale();
    void buildCaptureMenu(QMenu* parent);

    ShellModel& model_;
    AppUpdateModel& updates_;
    Actions actions_;
    QMenu* menu_;
    QAction* quit_;
    bool stale_ = false;
};

}  // namespace glimmerpad
