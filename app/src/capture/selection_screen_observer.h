#pragma once

#include "capture/screen_parameters_center.h"

#include <QMetaObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerpad {

// Tells the owner of a selection overlay that the displays changed, but only
// for the selection that is still running: each change is delivered later, in
// a task of its own on the GUI thread, and dropped when by then the selection
// has stopped or a newer one has started. GUI thread only.
class SelectionScreenObserver {
public:
    // `center` null: the application's center.
    explicit SelectionScreenObserver(ScreenParametersCenter* center = nullptr);
    ~SelectionScreenObserver();
    SelectionScreenObserver(const SelectionScreenObserver&) = delete;
    SelectionScreenObserver& operator=(const SelectionScreenObserver&) = delete;

    // Observes for a new selection, ending any earlier one first.
    void start(std::function<void()> onChange);
    // Ends the current selection's observing and releases the callback; safe
    // when nothing is observed.
    void stop();

private:
    struct State {
        std::optional<QUuid> selectionID;
        std::function<void()> onChange;
    };
    QPointer<ScreenParametersCenter> center_;
    std::shared_ptr<State> state_;
    QMetaObject::Connection observation_;
};

}  // namespace glimmerpad
