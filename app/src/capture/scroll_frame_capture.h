#pragma once

#include "capture/screen_capture_service.h"
#include "capture/scroll_frame_capturing.h"

#include <memory>

namespace glimmerpad {

// The frames of one scrolling capture, taken by a screen-capture service of
// its own: the first frame lets the user choose the region, every later one
// repeats it without any user interface. Because the service is its own, the
// region it remembers belongs to this scrolling capture alone. GUI thread only.
class ScrollFrameCapture final : public quillstone::ScrollFrameCapturing {
public:
    ScrollFrameCapture(std::shared_ptr<ScreenCaptureBackend> backend,
                       ScreenCaptureService::ShadowSetting includesWindowShadow = {},
                       ScreenParametersCenter* center = nullptr);

    // A region capture for the first frame, the same region again afterwards;
    // always without delay. The service's bytes and failures pass unchanged.
    QFuture<QByteArray> captureFrame(bool first) override;
    void cancel() override;

    ScreenCaptureService& service() { return service_; }

private:
    ScreenCaptureService service_;
};

}  // namespace glimmerpad
