/*
 * Runs one region selection at a time over a panel per screen and delivers the outcome through a
 * future. select() reuses or builds the panels, puts a fresh RegionSelectionView in each and shows
 * them; the views' callbacks, cancel(), a screen change, a failed grab and the destructor end in
 * finish(). promise_ is non-null exactly while a selection runs, and the timers and
 * preparePanels() leave the panels alone then. Between selections the empty panels are kept for a
 * while, and with keepPanelsReady() they are made again after they go.
 */
#include "capture/region_selector.h"

#include "capture/capture_service_error.h"
#include "capture/region_selection_view.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <utility>

namespace glimmerpad {

using quillstone::CaptureRegion;
using quillstone::CaptureServiceError;
using quillstone::ScreenRect;

namespace {

constexpr std::chrono::seconds kPanelKeeping{30};
// The panels ready for the next selection are made this long after the
// screens changed or kept panels went, once the changes have settled.
constexpr std::chrono::milliseconds kPrepareDelay{500};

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
    keeping_.setSingleShot(true);
    keeping_.setInterval(kPanelKeeping);
    // Closes panels nobody used again in time. With keepReady_ set, new windows follow that have
    // never been shown and so hold no pixels.
    connect(&keeping_, &QTimer::timeout, this, [this] {
        if (promise_) return;
        panels_.closeAll();
        panelScreens_.clear();
        if (keepReady_) prepare_.start();
    });
    prepare_.setSingleShot(true);
    prepare_.setInterval(kPrepareDelay);
    connect(&prepare_, &QTimer::timeout, this, [this] { preparePanels(); });
    if (ScreenParametersCenter* screens = center ? center : ScreenParametersCenter::application())
        connect(screens, &ScreenParametersCenter::screenParametersChanged, this, [this] {
            // Each start() begins the interval again, so a burst of screen changes leads to one
            // rebuild.
            if (keepReady_) prepare_.start();
        });
}

void RegionSelector::keepPanelsReady(bool translucent) {
    keepReady_ = true;
    readyTranslucent_ = translucent;
    preparePanels();
}

// Passes translucent_ itself, so only the screens are compared here, not the look the next
// selection may ask for.
bool RegionSelector::panelsReady() const { return panelsFit(QGuiApplication::screens(), translucent_); }

void RegionSelector::preparePanels() {
    if (promise_ || !keepReady_) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty() || panelsFit(screens, readyTranslucent_)) return;
    buildPanels(screens, readyTranslucent_);
    // The windows exist on the display, unmapped, with the pointer's shape
    // they show; their pixels are only made when they are first shown.
    for (const auto& panel : panels_.panels()) {
        panel->setCursor(Qt::CrossCursor);
        // Asking for the id makes Qt create the native window without showing it.
        panel->winId();
    }
    static bool drawingPrepared = false;
    // Once per process, whichever selector comes first: exchange() returns the old value and sets
    // the flag in one step.
    if (!std::exchange(drawingPrepared, true)) RegionSelectionView::prepareDrawing();
}

// Whoever still waits on the future gets a cancelled error that names the cause.
RegionSelector::~RegionSelector() {
    finish(nullptr, std::make_exception_ptr(CaptureServiceError::cancelledBy(QStringLiteral("선택 화면이 닫혔습니다."))));
}

QFuture<CaptureRegion> RegionSelector::select(bool precise, DisplayImages backdrops, OverlayLook look) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // A second call gets its own failed future and leaves the running selection as it is.
    if (promise_ || screens.isEmpty()) return failed<CaptureRegion>(CaptureServiceError::Code::unavailable);
    promise_ = std::make_shared<QPromise<CaptureRegion>>();
    promise_->start();
    // Taken before anything is shown: finish() resets promise_, and this future still carries the
    // result if that happens before select() returns.
    QFuture<CaptureRegion> future = promise_->future();
    // The kept panels are about to be used, so their time must not run out during the selection.
    keeping_.stop();
    screenObserver_.start([this] {
        // The screens changed: the next selection makes its panels anew.
        panels_.closeAll();
        panelScreens_.clear();
        finish(nullptr, std::make_exception_ptr(CaptureServiceError(CaptureServiceError::Code::unavailable)));
    });
    // Panels prepared from now on take the look of the latest selection.
    readyTranslucent_ = look.translucent;
    if (!panelsFit(screens, look.translucent)) buildPanels(screens, look.translucent);

    const auto& panels = panels_.panels();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens[i];
        // Panel i belongs to screen i: buildPanels() adds them in that order, and panelsFit()
        // checks it for reused ones.
        SelectionPanel* panel = panels[std::size_t(i)];
        const std::uint32_t id = numbering_ ? numbering_(screen) : 0;
        std::optional<QImage> backdrop;
        if (auto found = backdrops.find(id); found != backdrops.end()) backdrop = found->second;
        auto* view = new RegionSelectionView(screen->geometry().size(), screen->devicePixelRatio(), precise, backdrop);
        if (auto snapshot = look.snapshots.find(id); snapshot != look.snapshots.end()) view->setSnapshot(snapshot->second);
        view->setDelay(look.delay);
        // The callbacks live in the view and may be called when the selector, screen or panel is
        // gone, so they hold guarded pointers.
        QPointer<RegionSelector> self(this);
        QPointer<QScreen> from(screen);
        QPointer<SelectionPanel> weakPanel(panel);
        view->onSelect = [self, from, id](const ScreenRect& rect) {
            if (!self || !from) return;
            // The display's geometry as it is at this moment.
            const QRect frame = from->geometry();
            // Turns the rectangle from bottom-left to top-left origin: on a display 900 high, a
            // selection from y = 100 to 300 gets the top 900 - 300 = 600 and the height 200.
            const CaptureRegion region{id,
                                       {rect.minX(), frame.height() - rect.maxY(), rect.absWidth(), rect.absHeight()},
                                       {double(frame.width()), double(frame.height())},
                                       from->devicePixelRatio()};
            self->finish(&region, nullptr);
        };
        view->onCancel = [self] {
            if (self)
                self->finish(nullptr, std::make_exception_ptr(CaptureServiceError::cancelledBy(
                                          QStringLiteral("선택 화면에서 Esc 키를 눌렀습니다."))));
        };
        view->onNextScreen = [self, weakPanel] {
            if (!self || !weakPanel || !self->promise_) return;
            self->panels_.makeKey(self->panels_.next(weakPanel));
        };
        panel->setContent(view);
    }
    panels_.showAll();
    return future;
}

bool RegionSelector::panelsFit(const QList<QScreen*>& screens, bool translucent) const {
    const auto& panels = panels_.panels();
    if (translucent != translucent_ || panels.size() != std::size_t(screens.size()) ||
        panelScreens_.size() != panels.size())
        return false;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        QScreen* screen = screens[qsizetype(i)];
        const PanelScreen& made = panelScreens_[i];
        // The guarded screen pointer turns null when its screen is destroyed, so a new screen at
        // the same address does not pass for the old one. The panel's own geometry is compared as
        // well, as a window can end up elsewhere than it was made for.
        if (!panels[i] || made.screen != screen || made.geometry != screen->geometry() ||
            made.scale != screen->devicePixelRatio() || panels[i]->geometry() != screen->geometry())
            return false;
    }
    return true;
}

// panels_ and panelScreens_ are cleared and filled together, since panelsFit() compares them index
// by index.
void RegionSelector::buildPanels(const QList<QScreen*>& screens, bool translucent) {
    panels_.closeAll();
    panelScreens_.clear();
    translucent_ = translucent;
    for (QScreen* screen : screens) {
        panels_.add(new SelectionPanel(screen, translucent));
        panelScreens_.push_back({screen, screen->geometry(), screen->devicePixelRatio()});
    }
}

void RegionSelector::cancel(const QString& cause) {
    finish(nullptr, std::make_exception_ptr(CaptureServiceError::cancelledBy(cause)));
}

std::vector<RegionSelectionView*> RegionSelector::views() const { return panels_.contents<RegionSelectionView>(); }

// Ends the running selection with `region`, or with `error` if that is null; does nothing when
// idle. `region` must stay valid while the views are cleared: onSelect passes a local of its own,
// not data of the view.
void RegionSelector::finish(const CaptureRegion* region, std::exception_ptr error) {
    if (!promise_) return;
    // Taken out first, so that a call to finish() caused by the steps below returns at once and
    // the promise is settled only once.
    const auto promise = std::move(promise_);
    promise_.reset();
    screenObserver_.stop();
    // Hidden first, so that the views go without being painted once more.
    panels_.hideAll();
    for (const auto& panel : panels_.panels())
        if (panel) panel->clearContent();
    if (!panels_.empty()) keeping_.start();
    // Settled last: a continuation may run inside finish() and start the next selection, which
    // needs promise_ empty and the panels cleared.
    if (region) promise->addResult(*region);
    else promise->setException(error);
    promise->finish();
}

}  // namespace glimmerpad
