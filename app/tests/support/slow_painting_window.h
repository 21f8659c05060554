#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "window_process.h"

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace glimmerpad::testing {

// A window of another process (this program started again) that draws
// slowly, as a busy program does: white (its background) whenever part of it
// is exposed, and its pattern over the whole window 50–150 ms after each
// Expose (or as `Painting` says). It asks the window manager for no decorations, so its frame is the
// window itself.
class SlowPaintingWindow {
public:
    enum class Painting {
        oneStep,   // the whole pattern at once
        twoSteps,  // every other band of the pattern (the rest grey), the whole pattern 40 ms later
        never,     // nothing: the plain white the server fills it with
        // As simple programs do: the whole window cleared to white whenever
        // any part of it is exposed, the pattern 120 ms later (in one step,
        // or in two 40 ms apart).
        clearsOneStep,
        clearsTwoSteps,
        // The same, the pattern 600 ms after the exposure (a busy program).
        clearsLate,
        // The first of two steps at once (a couple of ms after the
        // exposure), the whole 40 ms later.
        firstStepAtOnce,
        // A window that changes by itself, as a clock does: a new state
        // every 100 ms (tickPixel), drawn whole in one request, and the
        // current one drawn at once on an exposure.
        ticking,
    };

    SlowPaintingWindow(const QString& title, const QRect& rect, Painting painting = Painting::oneStep);
    SlowPaintingWindow(const SlowPaintingWindow&) = delete;
    SlowPaintingWindow& operator=(const SlowPaintingWindow&) = delete;

    bool ok() const { return process_.ok(); }
    std::uint32_t window() const { return process_.window(); }
    pid_t pid() const { return process_.pid(); }

    // The colour of pixel (x, y) of the pattern, in window coordinates.
    static QRgb patternPixel(int x, int y);
    // Whether `image` is the pattern from window point `origin` on, pixel by
    // pixel; `why` tells the first difference.
    static bool showsPattern(const QImage& image, QPoint origin, QString* why = nullptr);
    // The colour of pixel (x, y) of state `state` of a ticking window: the
    // pattern's red and green, and a blue that tells the state.
    static QRgb tickPixel(int state, int x, int y);
    // The state of a ticking window that `image` shows all over, from window
    // point `origin` on; none when it shows anything else, two states spliced
    // or a blank part (`why` tells the first difference).
    static std::optional<int> tickState(const QImage& image, QPoint origin, QString* why = nullptr);
    // Whether `image` is white all over; `why` tells the first other pixel.
    static bool showsWhite(const QImage& image, QString* why = nullptr);

private:
    WindowProcess process_;
};

// Runs the window when this program was started as one; returns its exit
// status, or -1 when the arguments do not ask for it. Call first in main.
int runSlowPaintingWindow(int argc, char** argv);

}  // namespace glimmerpad::testing
