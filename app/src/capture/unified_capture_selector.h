#pragma once

#include "capture/capture_displays.h"
#include "capture/overlay_panels.h"
#include "capture/region_selector.h"
#include "capture/selection_screen_observer.h"
#include "capture/unified_capture_selection.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <memory>
#include <vector>

namespace glimmerpad {

class UnifiedCaptureSelectionView;

// The unified overlay: one panel per screen on which the user picks a region,
// a window or a whole display; the mode is shared by every panel. The result
// holds the target and the displays read when the overlay opened. Fails like
// the region overlay (cancelled, unavailable). GUI thread only; reused.
class UnifiedCaptureSelector : public QObject {
    Q_OBJECT
public:
    explicit UnifiedCaptureSelector(DisplayNumbering numbering, ScreenParametersCenter* center = nullptr,
                                    QObject* parent = nullptr);
    ~UnifiedCaptureSelector() override;

    // One geometry per screen, in screen order.
    std::vector<CaptureDisplayGeometry> displays() const { return captureDisplays(numbering_); }

    // `windows`: every capturable window, front to back.
    QFuture<UnifiedCaptureSelection> select(const std::vector<CaptureWindowChoice>& windows, OverlayLook look = {});
    void cancel(const QString& cause = QStringLiteral("선택이 취소되었습니다."));

    bool isSelecting() const { return promise_ != nullptr; }
    std::vector<UnifiedCaptureSelectionView*> views() const;

private:
    void finish(const UnifiedCaptureSelection* selection, std::exception_ptr error);

    DisplayNumbering numbering_;
    SelectionScreenObserver screenObserver_;
    OverlayPanels panels_;
    std::shared_ptr<QPromise<UnifiedCaptureSelection>> promise_;
};

}  // namespace glimmerpad
