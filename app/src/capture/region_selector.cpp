#include "capture/region_selector.h"

#include "capture/capture_service_error.h"
#include "capture/region_selection_view.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace glimmerpad {

using quillstone::CaptureRegion;
using quillstone::CaptureServiceError;
using quillstone::ScreenRect;

namespace {

template <typename T>
QFuture<T> failed(CaptureServiceError::Code code) {
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(CaptureServiceError(code)));
}

}  // namespace

RegionSelector::RegionSelector(DisplayNumbering numbering, ScreenParametersCenter* center, QObject* parent)
    : QObject(parent), numbering_(std::move(numbering)), screenObserver_(center) {
    panels_.onGrabFailed = [this] {
        finish(nullptr, std::make_exception_ptr(CaptureServiceError(CaptureServiceError::Code::unavailable)));
    };
}

RegionSelector::~RegionSelector() {
    finish(nullptr, std::make_exception_ptr(CaptureServiceError(CaptureServiceError::Code::cancelled)));
}

QFuture<CaptureRegion> RegionSelector::select(bool precise, DisplayImages backdrops, OverlayLook look) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (promise_ || screens.isEmpty()) return failed<CaptureRegion>(CaptureServiceError::Code::unavailable);
    promise_ = std::make_shared<QPromise<CaptureRegion>>();
    promise_->start();
    QFuture<CaptureRegion> future = promise_->future();
    screenObserver_.start([this] {
        finish(nullptr, std::make_exception_ptr(CaptureServiceError(CaptureServiceError::Code::unavailable)));
    });

    for (QScreen* screen : screens) {
        const std::uint32_t id = numbering_ ? numbering_(screen) : 0;
        auto* panel = new SelectionPanel(screen, look.translucent);
        std::optional<QImage> backdrop;
        if (auto found = backdrops.find(id); found != backdrops.end()) backdrop = found->second;
        auto* view = new RegionSelectionView(screen->geometry().size(), screen->devicePixelRatio(), precise, backdrop);
        if (auto snapshot = look.snapshots.find(id); snapshot != look.snapshots.end()) view->setSnapshot(snapshot->second);
        QPointer<RegionSelector> self(this);
        QPointer<QScreen> from(screen);
        QPointer<SelectionPanel> weakPanel(panel);
        view->onSelect = [self, from, id](const ScreenRect& rect) {
            if (!self || !from) return;
            // The display's geometry as it is at this moment.
            const QRect frame = from->geometry();
            const CaptureRegion region{id,
                                       {rect.minX(), frame.height() - rect.maxY(), rect.absWidth(), rect.absHeight()},
                                       {double(frame.width()), double(frame.height())},
                                       from->devicePixelRatio()};
            self->finish(&region, nullptr);
        };
        view->onCancel = [self] {
            if (self)
                self->finish(nullptr,
                             std::make_exception_ptr(CaptureServiceError(CaptureServiceError::Code::cancelled)));
        };
        view->onNextScreen = [self, weakPanel] {
            if (!self || !weakPanel || !self->promise_) return;
            self->panels_.makeKey(self->panels_.next(weakPanel));
        };
        panel->setContent(view);
        panels_.add(panel);
    }
    panels_.showAll();
    return future;
}

void RegionSelector::cancel() {
    finish(nullptr, std::make_exception_ptr(CaptureServiceError(CaptureServiceError::Code::cancelled)));
}

std::vector<RegionSelectionView*> RegionSelector::views() const { return panels_.contents<RegionSelectionView>(); }

void RegionSelector::finish(const CaptureRegion* region, std::exception_ptr error) {
    if (!promise_) return;
    const auto promise = std::move(promise_);
    promise_.reset();
    screenObserver_.stop();
    panels_.closeAll();
    if (region) promise->addResult(*region);
    else promise->setException(error);
    promise->finish();
}

}  // namespace glimmerpad
