#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace glimmerpad {

class CapturePreferences;
class LimitedLabel;
class OnboardingModel;

// The first-use guide shown in the sidebar panel until it is completed: three
// pages (welcome, screen access, ready) chosen by the onboarding model's step,
// each with its footer of actions. Every time the application becomes active
// it checks screen access again. Ending the guide either starts the first
// capture or shows the quick-note sidebar, through the two given actions.
class CaptureOnboardingView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> startFirstCapture;  // a unified capture of the selected work
        std::function<void()> showQuickNote;
    };

    CaptureOnboardingView(OnboardingModel& onboarding, CapturePreferences& preferences, Actions actions,
                          QWidget* parent = nullptr);

    // Finishes the guide (a capture needs screen access) and leaves it.
    void start(bool capture);
    // Opens the reconnect confirmation (window-modal, never blocking).
    void confirmReconnect();
    // Whether a tray holds the command menu: the last page says where the
    // commands are (the tray, or the sidebar's 메뉴).
    void setTrayAvailable(bool available);
    QLabel* reopenHint() const { return reopenHint_; }

private:
    QWidget* welcomePage();
    QWidget* permissionPage();
    QWidget* readyPage();
    QWidget* footer();
    void refresh();

    OnboardingModel& onboarding_;
    CapturePreferences& preferences_;
    Actions actions_;
    QLabel* counter_;
    QStackedWidget* pages_;
    QStackedWidget* footers_;
    LimitedLabel* folder_;
    QLabel* hint_;
    QLabel* reopenHint_ = nullptr;
    // The permission page's picture and steps, which make room for the hint
    // and the session guide so that the page shows whole in the panel.
    QWidget* permissionGlyph_;
    QWidget* permissionSteps_;
    QLabel* guide_;
    QLabel* error_;
    QPushButton* request_;
    QPushButton* settings_;
    QWidget* requestedButtons_;
};

}  // namespace glimmerpad
