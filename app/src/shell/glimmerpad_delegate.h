#pragma once

#include <QStringList>
#include <functional>

namespace glimmerpad {

class AppUpdateModel;
class ShellModel;

// The frame around the program's start and end: starts the background
// services in a fixed order once launching has finished, answers a second
// launch, decides whether a quit may go ahead and runs the shutdown steps.
// Keeps no state of its own. GUI thread.
class GlimmerpadDelegate {
public:
    GlimmerpadDelegate(ShellModel& model, AppUpdateModel* updates, QStringList arguments,
                       std::function<void()> registerOnFirstLaunch);

    // Updater, hot keys, preview cleanup; without "--qa" also delivery and
    // recognition loops, the sidebar and, one turn later, the first-launch
    // screen-access request.
    void applicationDidFinishLaunching();
    // Shows the sidebar when no window is visible; always false.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The model's quit check.
    bool applicationShouldTerminate();
    // Hot keys, delivery, recognition, pinned windows, in that order.
    void applicationWillTerminate();

    bool isQa() const;

private:
    ShellModel& model_;
    AppUpdateModel* updates_;
    QStringList arguments_;
    std::function<void()> registerOnFirstLaunch_;
};

}  // namespace glimmerpad
