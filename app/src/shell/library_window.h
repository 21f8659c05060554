#pragma once

#include <QMainWindow>
#include <functional>

namespace glimmerpad {

class AppUpdateModel;
class ShellModel;

// The one library window, "글리머패드": at least 880 × 600, first opened at
// 1120 × 760, with its commands in the menu bar (updates, settings, the
// sidebar, quit; new work, new note, closing the window; the help's settings). Over a notebook model its content is the library view.
// Closing it never ends the application.
class LibraryWindow : public QMainWindow {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> requestQuit;
    };

    LibraryWindow(ShellModel& model, AppUpdateModel& updates, Actions actions, QWidget* parent = nullptr);

    // Shows the window (at its first size the first time) and brings it
    // forward; the same window every time.
    void present();
    // Whether the library view holds text typed in a row for an item another
    // writer removed; presentHeldNote() brings the window forward with the
    // keyboard focus in that text.
    bool holdsNotes() const;
    void presentHeldNote();

private:
    bool presented_ = false;
};

}  // namespace glimmerpad
