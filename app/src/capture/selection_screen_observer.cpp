/*
 * Watches for display changes on behalf of one selection at a time. start() stores the callback
 * under a fresh identifier in a shared state, the signal handler queues a task, and that task
 * calls back only if the identifier still matches. stop() clears the identifier, the connection
 * and the callback.
 */
#include "capture/selection_screen_observer.h"

namespace glimmerpad {

SelectionScreenObserver::SelectionScreenObserver(ScreenParametersCenter* center)
    : center_(center ? center : ScreenParametersCenter::application()), state_(std::make_shared<State>()) {}

SelectionScreenObserver::~SelectionScreenObserver() { stop(); }

void SelectionScreenObserver::start(std::function<void()> onChange) {
    stop();
    state_->onChange = std::move(onChange);
    const QUuid selection = QUuid::createUuid();
    state_->selectionID = selection;
    if (!center_) return;
    // Weak, so a queued task that outlives the observer finds no state and does nothing.
    std::weak_ptr<State> weak = state_;
    ScreenParametersCenter* center = center_;
    observation_ = QObject::connect(center, &ScreenParametersCenter::screenParametersChanged, center,
                                    [weak, selection, center] {
                                        // Compared when the task runs, not when the change arrives.
                                        QMetaObject::invokeMethod(
                                            center,
                                            [weak, selection] {
                                                const auto state = weak.lock();
                                                if (!state || state->selectionID != selection) return;
                                                // Runs a copy, because the callback may call stop()
                                                // or start(), which would destroy the stored
                                                // function while it executes.
                                                if (auto callback = state->onChange) callback();
                                            },
                                            Qt::QueuedConnection);
                                    });
}

void SelectionScreenObserver::stop() {
    state_->selectionID.reset();
    QObject::disconnect(observation_);
    observation_ = {};
    state_->onChange = nullptr;
}

}  // namespace glimmerpad
