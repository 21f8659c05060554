#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace glimmerpad {

class OnboardingModel;

// The small card about screen access shown from the sidebar after the guide:
// whether captures can run now, and while they cannot, the access actions.
// Escape and "닫기" run `close`.
class CapturePermissionHelp : public QWidget {
    Q_OBJECT

public:
    CapturePermissionHelp(OnboardingModel& onboarding, std::function<void()> close, QWidget* parent = nullptr);

    void confirmReconnect();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    OnboardingModel& onboarding_;
    std::function<void()> close_;
    QLabel* title_;
    QLabel* text_;
    QLabel* guide_;
    QLabel* error_;
    QWidget* actions_;
};

}  // namespace glimmerpad
