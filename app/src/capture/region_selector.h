#pragma once

#include "capture/capture_displays.h"
#include "capture/overlay_panels.h"
#include "capture/selection_screen_observer.h"

#include "capture/capture_region.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

namespace glimmerpad {

class RegionSelectionView;

// How the overlay panels look: translucent over the live screen where a
// compositor runs, else each shows a snapshot of its display; and what their
// hint line tells of the delay.
struct OverlayLook {
    bool translucent = true;
    DisplayImages snapshots;
    // Seconds between the choice and the capture, named by the hint line.
    int delay = 0;
};

// The region overlay: one panel per screen, the user draws a rectangle on one
// of them; the result is that rectangle as a CaptureRegion of its display.
// Fails with CaptureServiceError::cancelled (Escape, cancel()) or unavailable
// (a selection already running, no screen, the screens changed meanwhile, the
// keyboard cannot be grabbed). GUI thread only; the selector is reused, and so
// are its panels while the screens stay as they were.
class RegionSelector : public QObject {
    Q_OBJECT
public:
    // `numbering` names the display of each screen; `center` null: the application's.
    explicit RegionSelector(DisplayNumbering numbering, ScreenParametersCenter* center = nullptr,
                            QObject* parent = nullptr);
    ~RegionSelector() override;

    // `backdrops`: frozen images of the displays, shown in the precise mode.
    QFuture<quillstone::CaptureRegion> select(bool precise, DisplayImages backdrops = {}, OverlayLook look = {});
    // Ends a running selection with cancelled, naming `cause`; nothing when idle.
    void cancel(const QString& cause = QStringLiteral("선택이 취소되었습니다."));

    bool isSelecting() const { return promise_ != nullptr; }
    // The views of the running selection, in screen order (tests drive them).
    std::vector<RegionSelectionView*> views() const;

    // How long the panels are kept after a selection (tests shorten it): a
    // person capturing again meets them ready, and an idle application does
    // not hold their windows' pixels.
    void setPanelKeeping(std::chrono::milliseconds keeping) { keeping_.setInterval(keeping); }

    // Keeps panels ready for the next selection from now on: their windows
    // are made for the screens as they are, but not shown, so they hold no
    // pixels; the next selection only fills and shows them. They are made
    // again, a moment later, when the screens change and when kept panels
    // go after a selection. `translucent` as the next selection's look.
    void keepPanelsReady(bool translucent);
    // Whether the panels for the screens as they are now are made.
    bool panelsReady() const;

private:
    // Whether the kept panels cover `screens` as they are now.
    bool panelsFit(const QList<QScreen*>& screens, bool translucent) const;
    void buildPanels(const QList<QScreen*>& screens, bool translucent);
    // Makes the panels now unless a selection runs or they fit.
    void preparePanels();
    void finish(const quillstone::CaptureRegion* region, std::exception_ptr error);

    DisplayNumbering numbering_;
    SelectionScreenObserver screenObserver_;
    OverlayPanels panels_;
    // The screens the kept panels were made for.
    struct PanelScreen {
        QPointer<QScreen> screen;
        QRect geometry;
        double scale = 1;
    };
    std::vector<PanelScreen> panelScreens_;
    bool translucent_ = false;
    QTimer keeping_;
    bool keepReady_ = false;
    bool readyTranslucent_ = false;
    // Coalesces the screen changes before the panels are made again.
    QTimer prepare_;
    std::shared_ptr<QPromise<quillstone::CaptureRegion>> promise_;
};

}  // namespace glimmerpad
