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
#include <algorithm>

namespace glimmerpad {

std::shared_ptr<PressPicture> PressPicture::take(const std::shared_ptr<ScreenCaptureBackend>& backend,
                                                 LeavingWindows& leaving, std::vector<Display> displays) {
    if (!backend || displays.empty()) return nullptr;
    std::optional<ScreenPicture> shot;
    QRegion shown;
    if (backend->keepsCoveredWindows()) {
        // The server keeps what lies beneath ours: the screen without ours,
        // at this instant, whatever of ours is shown or going.
        shot = backend->grabScreenWithoutOurs();
        if (!shot) return nullptr;
        shown = shot->unseen;
    } else {
        if (backend->hasCompositor()) return nullptr;
        // A window beneath one of ours that went a moment ago (a menu whose
        // entry began this) may be clearing itself whole and drawing again,
        // beyond where ours was: the screen now is not what the person saw.
        if (!leaving.recentlyLeft().isEmpty()) return nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || !widget->internalWinId()) continue;
            const QWindow* window = widget->windowHandle();
            shown += window ? LeavingWindows::areaOnScreen(*backend, *window) : QRegion(widget->frameGeometry());
        }
        shot = backend->grabScreen();
        if (!shot) return nullptr;
    }
    auto picture = std::shared_ptr<PressPicture>(new PressPicture());
    if (backend->keepsCoveredWindows()) picture->drawing_ = backend->watchDrawing(*shot);
    for (const Display& display : displays) {
        const auto found = shot->displays.find(display.id);
        if (found == shot->displays.end()) return nullptr;
        picture->images_[display.id] = found->second;
    }
    picture->backend_ = backend;
    picture->screen_ = shot->screen;
    picture->displays_ = std::move(displays);
    QRegion screens;
    for (const Display& display : picture->displays_) screens += display.area.toAlignedRect();
    picture->missing_ = shown & screens;
    picture->oursAtPress_ = picture->missing_;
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
        failAll(std::make_exception_ptr(
            quillstone::CaptureServiceError::cancelledBy(QStringLiteral("캡처 서비스가 닫혔습니다."))));
        return;
    }
    const QRectF area = waiting_.front().area;
    const std::shared_ptr<PressPicture> self = shared_from_this();
    running_ = true;
    // A future takes one continuation: this one, whoever waits.
    OwnWindowsGuard::run(*backend_, *leaving_, area, [self, area] { self->retake(area.toAlignedRect()); },
                         drawing_, screen_, oursAtPress_)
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

void PressPicture::retake(const QRect& area) {
    // The whole area at one instant: a part taken later beside the rest as it
    // was at the press would splice two moments of a window that changes. An
    // area on one display is one request of its own pixels; one across
    // displays takes the screen in one request (many times the pixels, which
    // a busy server takes its time over).
    const auto touched = std::count_if(displays_.begin(), displays_.end(), [&](const Display& display) {
        return !(QRectF(area) & display.area).isEmpty();
    });
    std::optional<ScreenPicture> shot = touched > 1 ? backend_->grabScreen() : std::nullopt;
    for (const Display& display : displays_) {
        QImage& image = images_[display.id];
        const QRectF inside = QRectF(area) & display.area;
        if (inside.isEmpty()) continue;
        const QRectF local((inside.topLeft() - display.area.topLeft()) * display.scale, inside.size() * display.scale);
        const QRect pixels = local.toAlignedRect() & image.rect();
        if (pixels.isEmpty()) continue;
        QImage now;
        if (shot)
            if (const auto found = shot->displays.find(display.id); found != shot->displays.end())
                now = found->second.copy(pixels);
        if (now.isNull()) now = backend_->grabDisplayPixels(display.id, pixels);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(pixels.topLeft(), now);
    }
    missing_ -= area;
}

}  // namespace glimmerpad
