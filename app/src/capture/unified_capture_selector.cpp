/*
 * Runs one overlay selection at a time and reports its outcome through a future. select() builds a
 * panel and a view for each screen and wires the views' callbacks back to this object. A pick, a
 * cancel, a failed grab, the screen observer's callback and destruction all lead to finish(),
 * which closes the panels and settles the promise. promise_ is set exactly while a selection is
 * open, and finish() does nothing without it.
 */
#include "capture/unified_capture_selector.h"

#include "capture/capture_service_error.h"
#include "capture/region_selection_view.h"
#include "capture/screen_coordinates.h"
#include "capture/unified_capture_selection_view.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace glimmerpad {

using quillstone::CaptureServiceError;

namespace {

std::exception_ptr failure(CaptureServiceError::Code code) { return std::make_exception_ptr(CaptureServiceError(code)); }

}  // namespace

UnifiedCaptureSelector::UnifiedCaptureSelector(DisplayNumbering numbering, ScreenParametersCenter* center,
                                               QObject* parent)
    : QObject(parent), numbering_(std::move(numbering)), screenObserver_(center) {
    panels_.onGrabFailed = [this] { finish(nullptr, failure(CaptureServiceError::Code::unavailable)); };
    // The cast holds because select() gives each panel a UnifiedCaptureSelectionView as its
    // content. In region mode the focus goes to the inner region view, otherwise to the whole
    // view.
    panels_.focusTarget = [](SelectionPanel* panel) -> QWidget* {
        auto* view = static_cast<UnifiedCaptureSelectionView*>(panel->content());
        return view->mode() == UnifiedCaptureKind::region ? static_cast<QWidget*>(view->regionView()) : view;
    };
}

UnifiedCaptureSelector::~UnifiedCaptureSelector() { cancel(QStringLiteral("선택 화면이 닫혔습니다.")); }

QFuture<UnifiedCaptureSelection> UnifiedCaptureSelector::select(const std::vector<CaptureWindowChoice>& windows,
                                                               OverlayLook look) {
    const std::vector<CaptureDisplayGeometry> displays = this->displays();
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Displays and screens are paired by index below, so differing counts are refused. A second
    // call during an open selection fails too and leaves the first one running.
    if (promise_ || displays.empty() || screens.size() != qsizetype(displays.size()))
        return QtFuture::makeExceptionalFuture<UnifiedCaptureSelection>(failure(CaptureServiceError::Code::unavailable));
    promise_ = std::make_shared<QPromise<UnifiedCaptureSelection>>();
    promise_->start();
    // Taken before the panels are shown, because finish() empties promise_ and a failed grab may
    // call it early.
    QFuture<UnifiedCaptureSelection> future = promise_->future();
    screenObserver_.start([this] { finish(nullptr, failure(CaptureServiceError::Code::unavailable)); });

    const double primaryHeight = displays.front().frame.absHeight();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const CaptureDisplayGeometry& display = displays[i];
        auto* panel = new SelectionPanel(screens[qsizetype(i)], look.translucent);
        auto* view = new UnifiedCaptureSelectionView(display, primaryHeight, windows);
        if (auto snapshot = look.snapshots.find(display.id); snapshot != look.snapshots.end())
            view->setSnapshot(snapshot->second);
        view->setDelay(look.delay);
        QPointer<UnifiedCaptureSelector> self(this);
        QPointer<SelectionPanel> weakPanel(panel);
        view->onSelect = [self, displays](const UnifiedCaptureTarget& target) {
            if (!self) return;
            // Copies the target before finish() closes the panels, since the reference may point
            // into the view that is calling. The displays are those the panels were built from.
            const UnifiedCaptureSelection selection{target, displays};
            self->finish(&selection, nullptr);
        };
        view->onCancel = [self] {
            if (self) self->cancel(QStringLiteral("선택 화면에서 Esc 키나 취소 단추를 눌렀습니다."));
        };
        view->onModeChange = [self](UnifiedCaptureKind kind) {
            if (!self) return;
            for (UnifiedCaptureSelectionView* other : self->views())
                if (other->mode() != kind) other->setMode(kind);
        };
        view->onNextScreen = [self, weakPanel] {
            // Once finish() has run there is no panel left to move to, hence the check of
            // promise_.
            if (!self || !weakPanel || !self->promise_) return;
            self->panels_.makeKey(self->panels_.next(weakPanel));
        };
        panel->setContent(view);
        panels_.add(panel);
    }
    panels_.showAll();
    return future;
}

void UnifiedCaptureSelector::cancel(const QString& cause) {
    finish(nullptr, std::make_exception_ptr(CaptureServiceError::cancelledBy(cause)));
}

std::vector<UnifiedCaptureSelectionView*> UnifiedCaptureSelector::views() const { return panels_.contents<UnifiedCaptureSelectionView>(); }

void UnifiedCaptureSelector::finish(const UnifiedCaptureSelection* selection, std::exception_ptr error) {
    if (!promise_) return;
    // promise_ is emptied before the teardown, so a finish() triggered by closing the panels
    // returns at once. The panels are closed before the outcome is published, so a caller who
    // reacts to it can start a new selection.
    const auto promise = std::move(promise_);
    promise_.reset();
    screenObserver_.stop();
    panels_.closeAll();
    if (selection) promise->addResult(*selection);
    else promise->setException(error);
    promise->finish();
}

}  // namespace glimmerpad

