/*
 * Forwards frame requests and cancellation to its own capture service, turning the `first` flag
 * into a capture mode.
 */
#include "capture/scroll_frame_capture.h"

namespace glimmerpad {

ScrollFrameCapture::ScrollFrameCapture(std::shared_ptr<ScreenCaptureBackend> backend,
                                       ScreenCaptureService::ShadowSetting includesWindowShadow,
                                       ScreenParametersCenter* center)
    : service_(std::move(backend), std::move(includesWindowShadow), center) {}

QFuture<QByteArray> ScrollFrameCapture::captureFrame(bool first) {
    // ScrollCaptureController passes true until a frame has arrived, so it requests repeatRegion
    // only after a region capture succeeded.
    return service_.capture(first ? quillstone::CaptureMode::region : quillstone::CaptureMode::repeatRegion, 0);
}

void ScrollFrameCapture::cancel() { service_.cancel(); }

}  // namespace glimmerpad
