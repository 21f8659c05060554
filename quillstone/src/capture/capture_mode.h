#pragma once

#include <QString>
#include <array>
#include <optional>

namespace quillstone {

// What kind of capture is asked for. The order of the cases is the order of the
// capture commands in the menus.
enum class CaptureMode { unified, region, preciseRegion, window, display, repeatRegion };

inline constexpr std::array<CaptureMode, 6> allCaptureModes{
    CaptureMode::unified, CaptureMode::region,  CaptureMode::preciseRegion,
    CaptureMode::window,  CaptureMode::display, CaptureMode::repeatRegion};

// The case name ("preciseRegion").
QString captureModeName(CaptureMode mode);
std::optional<CaptureMode> captureModeFromName(const QString& name);

// The label of the capture command ("영역 캡처").
QString captureModeTitle(CaptureMode mode);

}  // namespace quillstone
