#include "capture/press_picture.h"

#include "capture/capture_service_error.h"
#include "capture/leaving_windows.h"
#include "capture/own_windows_guard.h"
#include "platform/x11/screen_capture_backend.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace glimmerpad {

std::shared_ptr<PressPicture> PressPicture::take(const std::shared_ptr<ScreenCaptureBackend>& backend,
                                                 LeavingWindows& leaving, std::vector<Display> displays) {
    if (!backend || displays.empty() || backend->hasCompositor()) return nullptr;
    QRegion shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->internalWinId()) continue;
        const QWindow* window = widget->windowHandle();
        shown += window ? LeavingWindows::areaOnScreen(*backend, *window) : QRegion(widget->frameGeometry());
    }
    std::optional<ScreenPicture> shot = backend->grabScreen();
    if (!shot) return nullptr;
    auto picture = std::shared_ptr<PressPicture>(new PressPicture());
    for (const Display& display : displays) {
        const auto found = shot->displays.find(display.id);
        if (found == shot->displays.end()) return nullptr;
        picture->images_[display.id] = found->second;
    }
    // What lies beneath the ones shown now is watched from before they go;
    // beneath those gone a moment ago, their own watches judge it.
    if (!shown.isEmpty())
        if ((picture->watch_ = backend->watchRepaint()))
            for (const QRect& part : shown) picture->watch_->add(part);
    picture->backend_ = backend;
    picture->screen_ = shot->screen;
    picture->displays_ = std::move(displays);
    QRegion screens;
    for (const Display& display : picture->displays_) screens += display.area.toAlignedRect();
    picture->missing_ = (shown + leaving.recentlyLeft()) & screens;
    return picture;
}

QFuture<void> PressPicture::complete(LeavingWindows& leaving, const QRectF& area) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    waiting_.push_back({area, promise});
    leaving_ = &leaving;
    next();
    return promise->future();
}

void PressPicture::next() {
    if (running_) return;
    std::erase_if(waiting_, [this](const Waiting& waiting) {
        if (!(missing_ & waiting.area.toAlignedRect()).isEmpty()) return false;
        waiting.promise->finish();
        return true;
    });
    if (waiting_.empty()) return;
    if (!leaving_) {
        failAll(std::make_exception_ptr(quillstone::CaptureServiceError(quillstone::CaptureServiceError::Code::cancelled)));
        return;
    }
    const QRegion part = missing_ & waiting_.front().area.toAlignedRect();
    const std::shared_ptr<PressPicture> self = shared_from_this();
    running_ = true;
    // A future takes one continuation: this one, whoever waits.
    OwnWindowsGuard::run(*backend_, *leaving_, part.boundingRect(), [self, part] { self->retake(part); },
                         std::exchange(watch_, nullptr), screen_)
        .then([self](QFuture<void> done) {
            self->running_ = false;
            try {
                done.waitForFinished();
            } catch (...) {
                self->failAll(std::current_exception());
                return;
            }
            self->next();
        });
}

void PressPicture::failAll(std::exception_ptr error) {
    for (const Waiting& waiting : std::exchange(waiting_, {})) {
        waiting.promise->setException(error);
        waiting.promise->finish();
    }
}

void PressPicture::retake(const QRegion& part) {
    for (const Display& display : displays_) {
        QImage& image = images_[display.id];
        const QRegion inside = part & display.area.toAlignedRect();
        for (const QRect& rect : inside) {
            const QRectF local((QPointF(rect.topLeft()) - display.area.topLeft()) * display.scale,
                               QSizeF(rect.size()) * display.scale);
            const QRect pixels = local.toAlignedRect() & image.rect();
            if (pixels.isEmpty()) continue;
            const QImage now = backend_->grabDisplayPixels(display.id, pixels);
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(pixels.topLeft(), now);
        }
    }
    missing_ -= part;
}

}  // namespace glimmerpad
