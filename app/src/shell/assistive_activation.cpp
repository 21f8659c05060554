/*
 * Compares a window before and after an assistive request to decide whether to bring it forward.
 * Button states are recorded and focus changes watched, the request is handled, and then any
 * difference triggers the activation.
 */
#include "shell/assistive_activation.h"

#include "platform/accessibility/assistive_requests.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace glimmerpad {

namespace {

struct ButtonState {
    // Handling the request may delete a button, so it is held weakly and a vanished one is skipped
    // in the comparison.
    QPointer<QAbstractButton> button;
    bool down = false;
    bool checked = false;
};

std::vector<ButtonState> buttonStates(const QWidget& window)
{
    std::vector<ButtonState> states;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        states.push_back({button, button->isDown(), button->isChecked()});
    return states;
}

// A button the request pressed (Qt holds it down for a moment before its
// click) or toggled.
bool anyButtonActedOn(const std::vector<ButtonState>& before)
{
    for (const ButtonState& state : before) {
        if (!state.button)
            continue;
        // Only a new press counts: down false then true is an action, while a button already held
        // before is not. A change of the checked state counts in either direction.
        if ((state.button->isDown() && !state.down) || state.button->isChecked() != state.checked)
            return true;
    }
    return false;
}

}  // namespace

void activateOnAssistiveActions(QWidget& window, std::function<void(QWidget&)> activate)
{
    if (!activate) {
        activate = [](QWidget& shown) {
            shown.raise();
            shown.activateWindow();
        };
    }
    QPointer<QWidget> watched(&window);
    aroundAssistiveRequests(window, [watched, activate](const AssistiveRequestHandling& handle) {
        QWindow* handleWindow = watched ? watched->windowHandle() : nullptr;
        // The request must be handled on this path too; there is just nothing to bring forward
        // when the window is gone, hidden or already active.
        if (!watched || !handleWindow || !watched->isVisible() || watched->isActiveWindow()) {
            handle();
            return;
        }
        const std::vector<ButtonState> buttons = buttonStates(*watched);
        // A focus request on a window that is not active moves its focus
        // child (and says so) without any focus event.
        bool focusMoved = false;
        const QMetaObject::Connection focus = QObject::connect(
            handleWindow, &QWindow::focusObjectChanged, handleWindow, [&focusMoved](QObject* object) {
                if (object)
                    focusMoved = true;
            });
        handle();
        // The slot writes to focusMoved by reference, so it must be disconnected before that local
        // goes out of scope.
        QObject::disconnect(focus);
        // Handling may have destroyed, hidden or activated the window, so the earlier checks are
        // repeated.
        if (!watched || !watched->isVisible() || watched->isActiveWindow())
            return;
        if (focusMoved || anyButtonActedOn(buttons))
            activate(*watched);
    });
}

}  // namespace glimmerpad
