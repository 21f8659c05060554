#pragma once

#include "model/notebook/quick_note_panel_controlling.h"
#include "shell/glimmerpad_delegate.h"
#include "shell/menu_commands.h"
#include "shell/quit_key.h"
#include "views/common/window_placement.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace glimmerpad {

class AppUpdateModel;
class LibraryWindow;
class OnboardingModel;
class SettingsWindow;
class ShellModel;
struct SheetFactories;

// The application's frame: the library window (made on first use), the
// settings window, the command menu in the tray or in the sidebar header,
// the opener through which the sidebar shows the library, and the one quit
// path every request goes through. GUI thread.
class GlimmerpadApp : public QObject {
    Q_OBJECT

public:
    enum class QuitSource { user, signal, sessionManager };

    struct Parts {
        QStringList arguments;
        // The first-launch screen-access request and the onboarding's restart.
        std::function<void()> registerOnFirstLaunch;
        std::function<void()> showOnboardingAgain;
        // Whether a system tray exists now; asked at start and at each show of
        // the sidebar. Default: QSystemTrayIcon::isSystemTrayAvailable.
        std::function<bool()> trayAvailable;
        // Makes the settings window on first use; without it there is none.
        std::function<SettingsWindow*()> makeSettingsWindow;
        // The first-use guide the sidebar shows until it is completed (a saved
        // capture, by any route, completes it); without it the sidebar shows
        // the quick notes at once.
        OnboardingModel* onboarding = nullptr;
    };

    GlimmerpadApp(ShellModel& model, AppUpdateModel& updates, Parts parts, QObject* parent = nullptr);
    ~GlimmerpadApp() override;

    // The sidebar-panel factory for the model's services: panels built by it
    // carry this application's menu.
    static QuickNotePanelFactory panelFactory(const std::function<GlimmerpadApp*()>& app);

    // Installs the library opener and the tray, then runs the launch steps.
    void launch();
    // A second launch asked for the application: the sidebar is shown and
    // raised, whatever windows are open.
    void reopen();
    // Every quit request: the model's check; a refusal keeps the application
    // running and shows the sidebar with the model's sentence. A refused
    // request from a signal or the session manager still writes the drafts.
    // A person's request refused only for text that cannot be saved asks
    // whether to quit without it (see setQuitQuestion); quitting then
    // follows the answer. Returns whether the quit goes ahead now.
    bool requestQuit(QuitSource source);
    // The shutdown steps, once (connected to aboutToQuit).
    void shutDown();

    void showLibrary();
    void openSettings();

    QMenu* menu() const { return commands_->menu(); }
    QSystemTrayIcon* tray() const { return tray_; }
    LibraryWindow* libraryWindow() const { return library_; }
    bool trayAvailableNow();

    // Adds the sheets that parts outside the shell build (the workflow sheets)
    // to each sidebar panel made from now on.
    void setSheetAdder(std::function<void(SheetFactories&)> add) { addSheets_ = std::move(add); }

    // Replaces the question whether to quit and lose text typed for an item
    // the library no longer holds (see ShellModel::quitWaitsForUnsavedNotes);
    // `answer` gets true to quit without it. Default: a question modal to the
    // whole application, with "저장하지 않고 종료" and "계속" (the default
    // answer, also on Esc); while it is open a quit request (Ctrl+Q again)
    // brings it forward with the keyboard and shows nothing else.
    using QuitQuestion = std::function<void(std::function<void(bool quit)> answer)>;
    void setQuitQuestion(QuitQuestion ask) { askToQuitWithoutNotes_ = std::move(ask); }

private:
    std::function<void(SheetFactories&)> addSheets_;
    QuitQuestion askToQuitWithoutNotes_;
    bool hasVisibleWindows() const;
    void askToQuitWithoutNotes();

    ShellModel& model_;
    AppUpdateModel& updates_;
    Parts parts_;
    GlimmerpadDelegate delegate_;
    std::unique_ptr<MenuCommands> commands_;
    // Every window shown while the application runs is placed clear of the sidebar.
    SidebarClearance clearance_;
    // Ctrl+Q from every window of ours is the menu's "종료".
    QuitKey quitKey_;
    QPointer<LibraryWindow> library_;
    QPointer<SettingsWindow> settings_;
    QSystemTrayIcon* tray_ = nullptr;
    bool quitting_ = false;
    bool askingAboutNotes_ = false;
    // The default question while it is open.
    QPointer<QWidget> quitQuestion_;
    bool shutDown_ = false;
    int capturesSeen_ = 0;
};

}  // namespace glimmerpad
