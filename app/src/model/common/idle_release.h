#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

namespace glimmerpad {

// Gives memory back once the person has left the application alone: `quiet`
// after the last key press, pointer press or wheel turn in any of its windows
// (or noteActivity()), one pass runs the GUI-thread steps, then the
// background steps in one task off the GUI thread, each in the order added.
// A step returns whether it left something it can only release later (an
// engine still reading); the pass is then repeated after another `quiet`.
// Otherwise nothing runs again until the next activity: an application left
// alone is not woken up for it. GUI thread; the background task holds
// nothing of this object, and its end is dropped when the object is gone.
class IdleRelease : public QObject {
    Q_OBJECT
public:
    using Step = std::function<bool()>;

    explicit IdleRelease(std::chrono::milliseconds quiet, QObject* parent = nullptr);
    ~IdleRelease() override;
    IdleRelease(const IdleRelease&) = delete;
    IdleRelease& operator=(const IdleRelease&) = delete;

    // Runs on the GUI thread.
    void addStep(Step step);
    // Runs on a worker thread: the step must be safe there.
    void addBackgroundStep(Step step);

    // Counts the application's input events as activity (an event filter on
    // the application object) and starts waiting for the first quiet time.
    void watchApplication();
    void noteActivity();

    // How many passes have ended (their background steps included).
    int passes() const { return passes_; }

signals:
    void passEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arm(std::chrono::milliseconds in);
    void timeout();
    void pass();
    void passDone(bool later);

    std::chrono::milliseconds quiet_;
    QTimer timer_;
    QElapsedTimer sinceActivity_;
    std::vector<Step> steps_;
    std::vector<Step> background_;
    bool running_ = false;
    int passes_ = 0;
};

}  // namespace glimmerpad
