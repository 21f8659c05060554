#pragma once

#include "capture/capture_region.h"
#include "capture/unified_capture_selection.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

namespace glimmerpad {

// What a capture is checked against and taken from, read after the delay.
struct CaptureExecutionSource {
    std::vector<CaptureDisplayGeometry> displays;  // the live displays
    std::vector<CaptureWindowChoice> windows;      // the live capturable windows
    std::function<QFuture<QByteArray>()> render;   // takes the pixels of the selection as PNG bytes
};

// The second half of every capture, once the user has chosen what to capture:
// wait the delay, re-read the screens, check that the choice still holds, take
// the pixels, and remember the region of a successful region capture for the
// next "repeat region". The screen-capture service supplies the platform steps
// as operations, so the order of the steps holds without a screen.
// Lives on the GUI thread; every step resumes there.
class CaptureExecution : public QObject {
    Q_OBJECT
public:
    // Fails (with CaptureServiceError::cancelled) when the capture was cancelled.
    using CheckCancellation = std::function<void()>;
    // Waits that many seconds; fails when the wait is cancelled.
    using Wait = std::function<QFuture<void>(int seconds)>;
    // Re-reads the live displays and windows and binds the renderer.
    using Resolve = std::function<QFuture<CaptureExecutionSource>()>;

    explicit CaptureExecution(QObject* parent = nullptr);

    // The region of the last successful capture whose target was a region;
    // kept in memory only.
    const std::optional<quillstone::CaptureRegion>& lastRegion() const { return lastRegion_; }

    // Yields the PNG bytes of `selection`, or the failure of the first step that
    // fails, unchanged. `delay` below 1 means no wait; an empty `wait` sleeps on
    // the boot clock, which keeps counting while the computer sleeps.
    QFuture<QByteArray> perform(const UnifiedCaptureSelection& selection, int delay,
                                CheckCancellation checkCancellation, Wait wait, Resolve resolve);

private:
    std::optional<quillstone::CaptureRegion> lastRegion_;
};

}  // namespace glimmerpad
