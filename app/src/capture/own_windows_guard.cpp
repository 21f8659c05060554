#include "capture/own_windows_guard.h"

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
#include <cmath>
#include <memory>
#include <vector>

namespace glimmerpad {

namespace {

constexpr int kPollMs = 2;
constexpr int kGiveUpMs = 500;
// The longest wait for the windows beneath to repaint: one that never draws
// when exposed (the server keeps its pixels, or it shows only its background)
// is grabbed as it is then.
constexpr int kRepaintGiveUpMs = 500;

struct Clearing {
    ScreenCaptureBackend* backend = nullptr;
    QRectF area;
    std::function<void()> grab;
    QPromise<void> promise;
    std::vector<QPointer<QWidget>> hidden;
    std::vector<std::uintptr_t> gone;  // X windows that must be unmapped first
    std::shared_ptr<RepaintWatch> repaint;
    QElapsedTimer clock;
    bool settleFrame = false;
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

void awaitRepaint(const std::shared_ptr<Clearing>& clearing) {
    if (!clearing->repaint->settled() && clearing->clock.elapsed() < kRepaintGiveUpMs) {
        QTimer::singleShot(kPollMs, [clearing] { awaitRepaint(clearing); });
        return;
    }
    finish(clearing);
}

void poll(const std::shared_ptr<Clearing>& clearing) {
    if (clearing->backend->anyMapped(clearing->gone) && clearing->clock.elapsed() < kGiveUpMs) {
        QTimer::singleShot(kPollMs, [clearing] { poll(clearing); });
        return;
    }
    if (clearing->repaint) {
        clearing->repaint->exposed(clearing->area);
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

}  // namespace

QFuture<void> OwnWindowsGuard::run(ScreenCaptureBackend& backend, const QRectF& area, std::function<void()> grab,
                                   std::shared_ptr<RepaintWatch> repaint) {
    auto clearing = std::make_shared<Clearing>();
    clearing->backend = &backend;
    clearing->area = area;
    clearing->grab = std::move(grab);
    clearing->repaint = std::move(repaint);
    clearing->promise.start();
    QFuture<void> future = clearing->promise.future();
    std::vector<QWidget*> over;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const WId id = widget->internalWinId();
        if (!id) continue;
        if (widget->isVisible() && !qobject_cast<SelectionPanel*>(widget) &&
            QRectF(widget->frameGeometry()).intersects(area)) {
            over.push_back(widget);
            clearing->gone.push_back(std::uintptr_t(id));
        } else if (!widget->isVisible()) {
            clearing->gone.push_back(std::uintptr_t(id));
        }
    }
    // The watch begins before the first of ours goes away.
    if (!over.empty() && !clearing->repaint) clearing->repaint = backend.watchRepaint();
    for (QWidget* widget : over) {
        if (clearing->repaint) clearing->repaint->add(widget->frameGeometry());
        widget->hide();
        clearing->hidden.emplace_back(widget);
    }
    if (clearing->gone.empty() && !clearing->repaint) {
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
