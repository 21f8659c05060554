/*
 * Converts capture modes to text in two forms, a fixed identifier and a Korean label for the user.
 * Only the identifier can be turned back into a mode, and that lookup runs through the forward
 * conversion, so each identifier is spelled in one place.
 */
#include "capture/capture_mode.h"

namespace quillstone {

QString captureModeName(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::unified: return QStringLiteral("unified");
    case CaptureMode::region: return QStringLiteral("region");
    case CaptureMode::preciseRegion: return QStringLiteral("preciseRegion");
    case CaptureMode::window: return QStringLiteral("window");
    case CaptureMode::display: return QStringLiteral("display");
    case CaptureMode::repeatRegion: return QStringLiteral("repeatRegion");
    }
    return {};
}

// Compares the name with that of each entry in allCaptureModes, exactly and with case: "region" is
// found, "Region" gives nullopt. A new mode left out of that array could be named but never read
// back.
std::optional<CaptureMode> captureModeFromName(const QString& name) {
    for (CaptureMode mode : allCaptureModes) {
        if (captureModeName(mode) == name) return mode;
    }
    return std::nullopt;
}

QString captureModeTitle(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::unified: return QStringLiteral("통합 캡처");
    case CaptureMode::region: return QStringLiteral("영역 캡처");
    case CaptureMode::preciseRegion: return QStringLiteral("정밀 영역 캡처");
    case CaptureMode::window: return QStringLiteral("창 캡처");
    case CaptureMode::display: return QStringLiteral("화면 캡처");
    case CaptureMode::repeatRegion: return QStringLiteral("같은 영역 다시 캡처");
    }
    return {};
}

}  // namespace quillstone
