#include "platform/x11/x11_drawing_watch.h"

#include "platform/memory/machine_load.h"
#include "platform/x11/x11_drawn_regions.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace glimmerpad {

X11DrawingWatch::X11DrawingWatch(std::weak_ptr<X11DrawnRegions> regions,
                                 std::map<std::uint32_t, ScreenPicture::Undrawn> undrawn, Changed changed)
    : regions_(std::move(regions)), changed_(std::move(changed)) {
    busy_ = machineBusyness(kBusiest);
    const std::shared_ptr<X11DrawnRegions> tally = regions_.lock();
    for (auto& [window, part] : undrawn) {
        if (part.inWindow.isEmpty()) continue;
        Awaited& one = awaited_[window];
        one.part = std::move(part);
        const auto shown = tally ? tally->copiedAt(window) : std::nullopt;
        if (!shown) one.done = true;
        else one.shown = *shown;
    }
}

void X11DrawingWatch::add(const QRectF& area) { static_cast<void>(area); }

void X11DrawingWatch::exposed(const QRectF& grabbed) {
    static_cast<void>(grabbed);
    exposed_ = Clock::now();
    // As ours went, the server told each window as drawn wherever it was
    // exposed, though nothing was: that is dropped. Whether it drew since
    // the press is told by its copy, which the screen shows now.
    read(false);
    if (!changed_ || before_.isNull() || regions_.expired()) return;
    const Clock::time_point now = Clock::now();
    for (auto& [window, one] : awaited_)
        if (!one.done && !one.began && changed_(one.part.onScreen, before_)) {
            one.began = true;
            one.lastDrawing = now;
        }
}

void X11DrawingWatch::seenBefore(const QImage& screen, const QRegion& ours) {
    static_cast<void>(ours);
    before_ = screen;
}

void X11DrawingWatch::read(bool counts) {
    const std::shared_ptr<X11DrawnRegions> tally = regions_.lock();
    std::vector<std::uint32_t> asked;
    for (auto& [window, one] : awaited_) {
        if (one.done) continue;
        if (!tally) one.done = true;
        else asked.push_back(window);
    }
    if (asked.empty()) return;
    std::map<std::uint32_t, QRegion> fresh;
    const std::map<std::uint32_t, QRegion> drawn = tally->drawn(asked, &fresh);
    const Clock::time_point now = Clock::now();
    for (std::uint32_t window : asked) {
        Awaited& one = awaited_[window];
        // Let go, or gone: the server shows no copy of it.
        if (!drawn.count(window)) {
            one.done = true;
            continue;
        }
        const auto anew = fresh.find(window);
        if (counts && anew != fresh.end() && anew->second.intersects(one.part.inWindow)) {
            one.began = true;
            one.lastDrawing = now;
        }
    }
}

bool X11DrawingWatch::settled() {
    read(true);
    const Clock::time_point now = Clock::now();
    const auto quiet = std::chrono::milliseconds(qint64(kQuietMs * busy_));
    const auto longest = std::chrono::milliseconds(qint64(kLongestAfterShownMs * busy_));
    return std::all_of(awaited_.begin(), awaited_.end(), [&](const auto& entry) {
        const Awaited& one = entry.second;
        if (one.done) return true;
        if (one.began) return now - one.lastDrawing >= quiet;
        return now - one.shown >= longest;
    });
}

bool X11DrawingWatch::awaitsDrawing() {
    read(true);
    return std::any_of(awaited_.begin(), awaited_.end(),
                       [](const auto& entry) { return !entry.second.done && !entry.second.began; });
}

int X11DrawingWatch::boundMs() {
    // From exposed() until the window shown last has been waited for as
    // long as any is, and a spell after: one still drawing by then is taken
    // as it is.
    const auto longest = std::chrono::milliseconds(qint64(kLongestAfterShownMs * busy_));
    Clock::time_point end = exposed_;
    for (const auto& [window, one] : awaited_)
        if (!one.done) end = std::max(end, one.shown + longest);
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(end - exposed_).count()) + int(kQuietMs * busy_);
}

X11DrawnBeneathWatch::X11DrawnBeneathWatch(std::unique_ptr<RepaintWatch> repaint,
                                           std::weak_ptr<X11DrawnRegions> regions, Beneath beneath,
                                           ToNative toNative)
    : repaint_(std::move(repaint)),
      regions_(std::move(regions)),
      beneath_(std::move(beneath)),
      toNative_(std::move(toNative)) {}

void X11DrawnBeneathWatch::add(const QRectF& area) {
    repaint_->add(area);
    for (auto& [window, part] : beneath_(area)) {
        ScreenPicture::Undrawn& all = undrawn_[window];
        all.inWindow += part.inWindow;
        all.onScreen += part.onScreen;
    }
}

void X11DrawnBeneathWatch::exposed(const QRectF& grabbed) {
    repaint_->exposed(grabbed);
    // Only what is grabbed is waited for: a window not drawn elsewhere
    // shows its copy there, which is no part of the capture.
    const QRegion grabbedArea = toNative_(grabbed);
    for (auto& [window, part] : undrawn_) {
        const QPoint origin = part.onScreen.boundingRect().topLeft() - part.inWindow.boundingRect().topLeft();
        part.onScreen &= grabbedArea;
        part.inWindow = part.onScreen.translated(-origin);
    }
    // Only the windows' drawing tells: the screen before ours went showed
    // ours where the copies still do.
    drawing_ = std::make_unique<X11DrawingWatch>(regions_, std::exchange(undrawn_, {}), nullptr);
    drawing_->exposed(grabbed);
}

bool X11DrawnBeneathWatch::settled() {
    const bool drawn = !drawing_ || drawing_->settled();
    return repaint_->settled() && drawn;
}

bool X11DrawnBeneathWatch::awaitsDrawing() {
    const bool waiting = drawing_ && drawing_->awaitsDrawing();
    return repaint_->awaitsDrawing() || waiting;
}

int X11DrawnBeneathWatch::boundMs() { return std::max(repaint_->boundMs(), drawing_ ? drawing_->boundMs() : 0); }

void X11DrawnBeneathWatch::seenBefore(const QImage& screen, const QRegion& ours) { repaint_->seenBefore(screen, ours); }

}  // namespace glimmerpad
