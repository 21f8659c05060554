/*
 * Runs the release steps after a quiet time, using one single-shot timer and a clock of the time
 * since the last activity. Input restarts the clock and arms the timer only if it is idle; an
 * expiring timer either waits out the rest or starts a pass. A pass that left something for later
 * arms the timer again.
 */
#include "model/common/idle_release.h"

#include "model/common/background_task.h"

#include <QCoreApplication>
#include <QEvent>

namespace glimmerpad {

IdleRelease::IdleRelease(std::chrono::milliseconds quiet, QObject* parent) : QObject(parent), quiet_(quiet) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { timeout(); });
    sinceActivity_.start();
}

IdleRelease::~IdleRelease() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

void IdleRelease::addStep(Step step) { steps_.push_back(std::move(step)); }

void IdleRelease::addBackgroundStep(Step step) { background_.push_back(std::move(step)); }

void IdleRelease::watchApplication() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
    noteActivity();
}

bool IdleRelease::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        noteActivity();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleRelease::noteActivity() {
    sinceActivity_.restart();
    if (!timer_.isActive()) arm(quiet_);
}

void IdleRelease::arm(std::chrono::milliseconds in) { timer_.start(std::max(in, std::chrono::milliseconds(1))); }

void IdleRelease::timeout() {
    // The timer is not moved on every event: when it fires, it waits out
    // what is left of the quiet time since the last activity.
    const std::chrono::milliseconds since(sinceActivity_.elapsed());
    if (since < quiet_) {
        // With a quiet time of 60 s and the last key press 45 s ago, this waits 15 s more.
        arm(quiet_ - since);
        return;
    }
    // The last pass's background task has not ended; waiting again keeps two passes from
    // overlapping.
    if (running_) {
        arm(quiet_);
        return;
    }
    pass();
}

void IdleRelease::pass() {
    bool later = false;
    // step() stands before the || so that it runs even when an earlier step already gave true.
    for (const Step& step : steps_) later = step() || later;
    if (background_.empty()) {
        passDone(later);
        return;
    }
    running_ = true;
    // The task gets its own copy of the steps; one added meanwhile joins the next pass.
    runInBackground(
        this,
        [steps = background_] {
            bool later = false;
            for (const Step& step : steps) later = step() || later;
            return later;
        },
        [this, later](TaskOutcome<bool> outcome) {
            running_ = false;
            passDone(later || outcome.value.value_or(false));
        });
}

void IdleRelease::passDone(bool later) {
    ++passes_;
    // Activity during the background steps may have armed the timer already; that wait is kept.
    if (later && !timer_.isActive()) arm(quiet_);
    emit passEnded();
}

}  // namespace glimmerpad
