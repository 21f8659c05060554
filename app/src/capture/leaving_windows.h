#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QWindow;

namespace glimmerpad {

class RepaintWatch;
class ScreenCaptureBackend;

// What lay beneath the windows of ours that went away just now. Without a
// compositor a window beneath shows the server's fill, or what was ours, until
// it draws again; a picture of the screen taken in that moment shows it
// unpainted. A window goes away before a capture in many places (the sidebar
// as a capture begins, a menu whose entry began it, the choice panel, the
// overlay of the capture before), so every top-level window of this
// application is followed: just before it is unmapped (Qt announces a window
// going invisible before it asks the server) a repaint watch begins, and a
// grab within the next moment waits for it. Windows that go in one pass of
// the event loop share a watch; each later pass begins its own, so that a
// window beneath is judged by what it drew after the window over it went.
// GUI thread only.
class LeavingWindows final : public QObject {
    Q_OBJECT
public:
    // `backend` outlives this object.
    explicit LeavingWindows(ScreenCaptureBackend& backend, QObject* parent = nullptr);
    ~LeavingWindows() override;

    // The watch that windows going away in this pass join, begun now if
    // none is; none when the back end cannot watch. Called before windows of
    // ours are hidden.
    std::shared_ptr<RepaintWatch> prepare();
    // The watches of the windows that went away within the moment, handed
    // over (windows going away later begin others); none of those whose
    // whole area windows of ours that went later covered too.
    std::vector<std::shared_ptr<RepaintWatch>> take();

    // Where the windows that went away within the moment were (Qt global
    // coordinates). An overlay's panels count only while the server still
    // shows them: they showed a picture of what lay beneath.
    QRegion recentlyLeft();

    // Where `window` covers the screen: its frame, or the shape it is cut to.
    static QRegion areaOf(const QWindow& window);
    // The same where the server shows it now (Qt learns of a window manager's
    // move only a moment later, longer on a busy machine), with the manager's
    // frame, border and all, around a window not cut to a shape.
    static QRegion areaOnScreen(ScreenCaptureBackend& backend, const QWindow& window);
    // Adds `area` to `watch`.
    static void add(RepaintWatch& watch, const QRegion& area);

    // How long after a window of ours went away a grab still waits for what
    // lay beneath it: the longest wait for a repaint. The moment counts from
    // when the server shows the window and its frame no more, and is up to
    // kBusiest times as long on a machine busier than its cores.
    static constexpr int kMomentMs = 500;
    static constexpr double kBusiest = 4;
    // How far around a window's frame a manager's border may reach.
    static constexpr int kBorder = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Departure {
        std::shared_ptr<RepaintWatch> watch;
        QElapsedTimer since;
        QRegion area;  // where the windows that went were
        // All of them, overlays too, with their X windows.
        std::vector<std::pair<QPointer<QWindow>, std::uintptr_t>> windows;
        // The overlay panels among them, and where they were.
        std::vector<std::uintptr_t> overlays;
        QRegion overlayArea;
    };

    void follow(QWindow* window);
    void visibilityChanged(bool visible);
    void forgetOld();

    ScreenCaptureBackend& backend_;
    std::vector<Departure> departures_;  // oldest first
    bool passOpen_ = false;              // the last one takes more this pass
};

}  // namespace glimmerpad
