#include "capture/own_windows_guard.h"

#include "capture/leaving_windows.h"
#include "capture/overlay_panels.h"
#include "platform/x11/screen_capture_backend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace glimmerpad {

namespace {

constexpr int kPollMs = 2;
// The longest wait for the server to unmap ours and the window manager its
// frames. A manager starved of the processor unmaps a frame seconds late, and
// a grab before then shows the frame (and what it held) in the capture.
constexpr int kGiveUpMs = 3000;

struct Clearing {
    ScreenCaptureBackend* backend = nullptr;
    QRectF area;
    std::function<void()> grab;
    QPromise<void> promise;
    std::vector<QPointer<QWidget>> hidden;
    // Windows of ours that must be unmapped first, unless shown again since
    // (an overlay that was hidden when the grab began).
    std::vector<std::pair<QPointer<QWidget>, std::uintptr_t>> gone;
    std::vector<std::shared_ptr<RepaintWatch>> repaints;
    QElapsedTimer clock;
    bool settleFrame = false;
    QImage seen;
    QRegion oursSeen;
};

void finish(const std::shared_ptr<Clearing>& clearing) {
    try {
        clearing->grab();
    } catch (...) {
        clearing->promise.setException(std::current_exception());
    }
    for (const auto& widget : clearing->hidden) {
        if (!widget) continue;
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        widget->show();
    }
    clearing->promise.finish();
}

// The wait for the windows beneath to repaint ends at the watches' bound: one
// that never draws when exposed (the server keeps its pixels, or it shows only
// its background) is grabbed as it is then.
void awaitRepaint(const std::shared_ptr<Clearing>& clearing) {
    bool settled = true;
    int bound = 0;
    for (const std::shared_ptr<RepaintWatch>& watch : clearing->repaints) {
        settled = watch->settled() && settled;
        bound = std::max(bound, watch->boundMs());
    }
    if (!settled && clearing->clock.elapsed() < bound) {
        QTimer::singleShot(kPollMs, [clearing] { awaitRepaint(clearing); });
        return;
    }
    finish(clearing);
}

// The X windows of ours still to be unmapped.
std::vector<std::uintptr_t> stillGoing(const Clearing& clearing) {
    std::vector<std::uintptr_t> windows;
    for (const auto& [widget, id] : clearing.gone)
        if (!widget || !widget->isVisible()) windows.push_back(id);
    return windows;
}

void poll(const std::shared_ptr<Clearing>& clearing) {
    if (clearing->backend->anyMapped(stillGoing(*clearing)) && clearing->clock.elapsed() < kGiveUpMs) {
        QTimer::singleShot(kPollMs, [clearing] { poll(clearing); });
        return;
    }
    if (!clearing->repaints.empty()) {
        for (const auto& watch : clearing->repaints) {
            if (!clearing->seen.isNull()) watch->seenBefore(clearing->seen, clearing->oursSeen);
            watch->exposed(clearing->area);
        }
        clearing->clock.restart();
        awaitRepaint(clearing);
        return;
    }
    if (clearing->settleFrame) {
        clearing->settleFrame = false;
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
        QTimer::singleShot(int(std::ceil(1000 / hz)), [clearing] { finish(clearing); });
        return;
    }
    finish(clearing);
}

// Where a window of ours stands on the screen, as the server shows it (the
// window manager's frame included); where Qt put it when the server does not
// show it. Qt may not have heard yet where the window manager placed it.
QRectF onScreen(ScreenCaptureBackend& backend, const QWidget& widget) {
    if (const std::optional<QRectF> frame = backend.frameOnScreen(std::uintptr_t(widget.internalWinId()))) return *frame;
    return widget.frameGeometry();
}

}  // namespace

QFuture<void> OwnWindowsGuard::run(ScreenCaptureBackend& backend, LeavingWindows& leaving, const QRectF& area,
                                   std::function<void()> grab, std::shared_ptr<RepaintWatch> repaint,
                                   QImage seen, QRegion oursSeen) {
    auto clearing = std::make_shared<Clearing>();
    clearing->backend = &backend;
    clearing->area = area;
    clearing->grab = std::move(grab);
    clearing->seen = std::move(seen);
    clearing->oursSeen = std::move(oursSeen);
    if (repaint) clearing->repaints.push_back(std::move(repaint));
    clearing->promise.start();
    QFuture<void> future = clearing->promise.future();
    std::vector<QWidget*> over;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const WId id = widget->internalWinId();
        if (!id) continue;
        if (widget->isVisible() && !qobject_cast<SelectionPanel*>(widget) && onScreen(backend, *widget).intersects(area)) {
            over.push_back(widget);
            clearing->gone.emplace_back(widget, std::uintptr_t(id));
        } else if (!widget->isVisible()) {
            clearing->gone.emplace_back(widget, std::uintptr_t(id));
        }
    }
    // The watch begins before the first of ours goes away here; it holds
    // the windows of ours that went away in this pass already, and those of
    // the moment before have theirs.
    if (!over.empty())
        if (const std::shared_ptr<RepaintWatch> watch = leaving.prepare())
            for (QWidget* widget : over) {
                if (const QWindow* window = widget->windowHandle())
                    LeavingWindows::add(*watch, LeavingWindows::areaOnScreen(backend, *window));
                else
                    watch->add(widget->frameGeometry());
            }
    for (QWidget* widget : over) {
        widget->hide();
        clearing->hidden.emplace_back(widget);
    }
    for (std::shared_ptr<RepaintWatch>& watch : leaving.take()) clearing->repaints.push_back(std::move(watch));
    if (clearing->gone.empty() && clearing->repaints.empty()) {
        finish(clearing);
        return future;
    }
    clearing->settleFrame = !clearing->hidden.empty() && backend.hasCompositor();
    clearing->clock.start();
    // Let Qt send what it has queued (the unmaps) before asking the server.
    QTimer::singleShot(0, [clearing] { poll(clearing); });
    return future;
}

}  // namespace glimmerpad
