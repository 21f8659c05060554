#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QScreen;

namespace glimmerpad {

class KeyCatch;

// The small label that stays on screen while a delayed capture waits:
// "N초 뒤 캡처", counting down each second, in the bottom-right corner of a
// screen. Frameless, on top of everything, outside the window manager's
// control and never taking the focus; a click on it cancels. It is one of our
// windows: a grab never shows it (it goes when the wait ends, and the grab
// hides ours anyway). GUI thread only.
class CaptureCountdown : public QWidget {
    Q_OBJECT
public:
    // Shows the label on `screen` (none: the primary screen) for `seconds`.
    CaptureCountdown(int seconds, QScreen* screen);
    ~CaptureCountdown() override;

    // Called when the label is clicked.
    std::function<void()> onCancel;
    // Keeps `keys` (the Escape that cancels) caught for as long as the label
    // is shown.
    void holdKeys(std::unique_ptr<KeyCatch> keys);

    // What the label shows now: "N초 뒤 캡처", never below 1 second.
    QString text() const;

    // Shows a countdown on the screen of the pointer while `wait` runs and
    // closes it as the wait ends, however it ends; the result passes
    // unchanged. `shown` receives the countdown (for cancelling and tests).
    static QFuture<void> around(int seconds, QFuture<void> wait, QPointer<CaptureCountdown>* shown = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    int seconds_;
    QElapsedTimer clock_;
    QTimer tick_;
    QString text_;
    std::unique_ptr<KeyCatch> keys_;
};

}  // namespace glimmerpad
