#include "platform/x11/screen_capture_backend.h"

#include "capture/capture_service_error.h"
#include "platform/x11/screen_access_probe.h"
#include "platform/x11/x11_screen_capture_backend.h"

#include <QGuiApplication>

namespace glimmerpad {

namespace {

using quillstone::CaptureServiceError;

class NullScreenCaptureBackend final : public ScreenCaptureBackend {
public:
    bool preflight() override { return false; }
    std::uint32_t displayID(const QScreen*) override { return 0; }
    CaptureContent content() override { throw refused(); }
    std::vector<std::uint32_t> windowStack() override { return {}; }
    QImage grabDisplayPixels(std::uint32_t, const QRect&) override { throw refused(); }
    QImage grabWindow(std::uint32_t, bool) override { throw refused(); }
    bool hasCompositor() override { return false; }
    bool anyMapped(const std::vector<std::uintptr_t>&) override { return false; }
    QRectF windowArea(std::uint32_t, bool) override { throw refused(); }

private:
    // Returns the error instead of throwing it, so that the throw stands in each caller and none
    // of them needs a dummy return value.
    static CaptureServiceError refused() { return CaptureServiceError(CaptureServiceError::Code::permissionRequired); }
};

}  // namespace

std::unique_ptr<ScreenCaptureBackend> makeNullScreenCaptureBackend() {
    return std::make_unique<NullScreenCaptureBackend>();
}

std::unique_ptr<ScreenCaptureBackend> makeScreenCaptureBackend() {
    // Qt's screens must be X11 monitors for the two to be matched.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && ScreenAccessProbe::preflight()) {
        // The probe's connection is already closed here, so this one can still fail; the back end
        // is then dropped for the null one.
        auto backend = std::make_unique<X11ScreenCaptureBackend>();
        if (backend->connected()) return backend;
    }
    return makeNullScreenCaptureBackend();
}

}  // namespace glimmerpad
