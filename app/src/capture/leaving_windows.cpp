#include "capture/leaving_windows.h"

#include "capture/overlay_panels.h"
#include "platform/memory/machine_load.h"
#include "platform/x11/screen_capture_backend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace glimmerpad {

LeavingWindows::LeavingWindows(ScreenCaptureBackend& backend, QObject* parent) : QObject(parent), backend_(backend) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) follow(window);
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

LeavingWindows::~LeavingWindows() = default;

void LeavingWindows::forgetOld() {
    if (departures_.empty()) {
        passOpen_ = false;
        return;
    }
    // A busy machine draws every window late, the ones beneath ours too.
    const qint64 moment = qint64(kMomentMs * machineBusyness(kBusiest));
    std::erase_if(departures_, [&](Departure& departure) {
        if (departure.since.elapsed() < moment) return false;
        // Still on the screen (a window manager short of the processor
        // withdraws a frame late): the moment counts from when they are gone.
        // One shown again since is no longer going.
        std::vector<std::uintptr_t> going;
        for (const auto& [window, id] : departure.windows)
            if (!window || !window->isVisible()) going.push_back(id);
        if (!going.empty() && backend_.anyMapped(going)) {
            departure.since.restart();
            return false;
        }
        return true;
    });
    if (departures_.empty()) passOpen_ = false;
}

std::shared_ptr<RepaintWatch> LeavingWindows::prepare() {
    forgetOld();
    if (passOpen_) return departures_.back().watch;
    std::shared_ptr<RepaintWatch> watch = backend_.watchRepaint();
    if (!watch) return nullptr;
    departures_.push_back({watch, {}, {}, {}, {}, {}});
    departures_.back().since.start();
    passOpen_ = true;
    // The pass ends when the event loop runs again; the watches are dropped
    // once the moment is over, whether a grab took them or not.
    QTimer::singleShot(0, this, [this] { passOpen_ = false; });
    QTimer::singleShot(kMomentMs, this, [this] { forgetOld(); });
    return watch;
}

std::vector<std::shared_ptr<RepaintWatch>> LeavingWindows::take() {
    forgetOld();
    std::vector<std::shared_ptr<RepaintWatch>> watches;
    // What windows of ours that went later covered was exposed again when
    // they went: a watch of an earlier one there would judge the drawing
    // that follows by how long after that earlier one it came, and take a
    // window's own changes since (a clock) for a repaint not yet done.
    QRegion later;
    for (auto departure = departures_.rbegin(); departure != departures_.rend(); ++departure) {
        const QRegion area = departure->area + departure->overlayArea;
        if (departure->watch && (area.isEmpty() || !(area - later).isEmpty())) watches.push_back(std::move(departure->watch));
        later += area;
    }
    // Where they were is still known for the moment.
    for (Departure& departure : departures_) departure.watch.reset();
    passOpen_ = false;
    return watches;
}

QRegion LeavingWindows::recentlyLeft() {
    forgetOld();
    QRegion area;
    for (const Departure& departure : departures_) {
        area += departure.area;
        if (!departure.overlays.empty() && backend_.anyMapped(departure.overlays)) area += departure.overlayArea;
    }
    return area;
}

bool LeavingWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWindowType()) follow(static_cast<QWindow*>(watched));
    return false;
}

void LeavingWindows::follow(QWindow* window) {
    if (window->isTopLevel())
        connect(window, &QWindow::visibleChanged, this, &LeavingWindows::visibilityChanged, Qt::UniqueConnection);
}

void LeavingWindows::visibilityChanged(bool visible) {
    auto* window = qobject_cast<QWindow*>(sender());
    if (visible || !window) return;
    // Still mapped: the server unmaps it after this.
    if (const std::shared_ptr<RepaintWatch> watch = prepare()) {
        Departure& departure = departures_.back();
        departure.windows.emplace_back(window, std::uintptr_t(window->winId()));
        if (qobject_cast<SelectionPanel*>(QWidget::find(window->winId()))) {
            // An overlay covers the screen where Qt put it.
            add(*watch, areaOf(*window));
            departure.overlays.push_back(std::uintptr_t(window->winId()));
            departure.overlayArea += areaOf(*window);
        } else {
            const QRegion area = areaOnScreen(backend_, *window);
            add(*watch, area);
            departure.area += area;
        }
    }
}

QRegion LeavingWindows::areaOf(const QWindow& window) {
    const QRect frame = window.frameGeometry();
    // A window manager may draw a border outside the frame Qt knows of; a
    // little more than the frame is taken for it.
    if (window.mask().isEmpty()) return frame.adjusted(-kBorder, -kBorder, kBorder, kBorder);
    // A shaped window never covered what lies outside its shape, which
    // shows the window beneath as drawn before.
    const QRect inside = window.geometry();
    return window.mask().translated(inside.topLeft()) + (QRegion(frame) - inside);
}

QRegion LeavingWindows::areaOnScreen(ScreenCaptureBackend& backend, const QWindow& window) {
    QRegion area = areaOf(window);
    const std::optional<QRectF> frame = window.handle() ? backend.frameOnScreen(window.winId()) : std::nullopt;
    if (!frame) return area;
    const QRect onScreen = frame->toAlignedRect();
    area.translate(onScreen.topLeft() - window.frameGeometry().topLeft());
    if (window.mask().isEmpty()) area += onScreen;
    return area;
}

void LeavingWindows::add(RepaintWatch& watch, const QRegion& area) {
    for (const QRect& part : area) watch.add(part);
}

}  // namespace glimmerpad
