#pragma once

#include "views/settings/settings_view.h"

#include <QWidget>

namespace glimmerpad {

// The settings window "설정": the settings view at its fixed size in a window
// of its own. Closing it never ends the application.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    SettingsWindow(SettingsHost& host, CapturePreferences& preferences, LoginLaunchService& loginService,
                   SettingsView::Sections sections = {}, QWidget* parent = nullptr);

    SettingsView* view() const { return view_; }
    // Shows the window (centred on the pointer's screen the first time) and
    // brings it forward; the same window every time.
    void present();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SettingsView* view_;
    bool presented_ = false;
};

}  // namespace glimmerpad
