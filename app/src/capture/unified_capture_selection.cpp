/*
 * Works out which window lies under a point and whether an earlier choice still holds. Window
 * frames are converted from the top-left, y-down space into a display's bottom-left view for hit
 * testing, and validate() compares a stored choice with fresh lists of displays and windows. A
 * failed check is reported by throwing, while a miss in the hit test is just an empty optional.
 */
#include "capture/unified_capture_selection.h"

#include "capture/capture_service_error.h"

#include <algorithm>

namespace glimmerpad {

using quillstone::CaptureRegion;
using quillstone::CaptureServiceError;
using quillstone::ScreenPoint;
using quillstone::ScreenRect;

namespace {

[[noreturn]] void unavailable() { throw CaptureServiceError(CaptureServiceError::Code::unavailable); }

}  // namespace

QString unifiedCaptureKindTitle(UnifiedCaptureKind kind) {
    switch (kind) {
    case UnifiedCaptureKind::region: return QStringLiteral("영역");
    case UnifiedCaptureKind::window: return QStringLiteral("창");
    case UnifiedCaptureKind::display: return QStringLiteral("전체 화면");
    }
    return {};
}

UnifiedCaptureKind nextUnifiedCaptureKind(UnifiedCaptureKind kind) {
    // Wraps around: display gives (2 + 1) % 3 = 0, region. The cast relies on the enum values
    // running from 0 to 2 without gaps.
    return static_cast<UnifiedCaptureKind>((rawValue(kind) + 1) % 3);
}

std::optional<UnifiedCaptureKind> unifiedCaptureKindFromRawValue(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<UnifiedCaptureKind>(raw);
}

ScreenRect CaptureWindowChoice::localFrame(const CaptureDisplayGeometry& display, double primaryHeight) const {
    // Subtracting the lower edge from the primary height flips y. With a primary height of 1080, a
    // window at y 100 and 300 high ends at 400, so its bottom lies at 680 in the global y-up
    // space; a display whose frame starts at y 200 sees it at 480.
    return {frame.minX() - display.frame.minX(), primaryHeight - frame.maxY() - display.frame.minY(),
            frame.absWidth(), frame.absHeight()};
}

void UnifiedCaptureSelection::validate(const std::vector<CaptureDisplayGeometry>& currentDisplays,
                                       const std::vector<CaptureWindowChoice>& currentWindows) const {
    if (currentDisplays.size() != displays.size()) unavailable();
    // Equal counts plus a search for each chosen display make the check independent of list order;
    // identifier, frame and scale must match exactly.
    for (const CaptureDisplayGeometry& chosen : displays) {
        if (std::find(currentDisplays.begin(), currentDisplays.end(), chosen) == currentDisplays.end()) unavailable();
    }

    if (const auto* region = std::get_if<CaptureRegion>(&target)) {
        const auto display = std::find_if(currentDisplays.begin(), currentDisplays.end(),
                                          [&](const auto& d) { return d.id == region->displayID; });
        if (display == currentDisplays.end()) unavailable();
        const ScreenRect bounds{0, 0, region->displaySize.width, region->displaySize.height};
        // The size tests are written as !(width > 0) so that NaN is refused along with zero and
        // negative values.
        if (display->frame.absWidth() != region->displaySize.width ||
            display->frame.absHeight() != region->displaySize.height || display->scale != region->scale ||
            !(region->rect.width > 0) || !(region->rect.height > 0) || !bounds.contains(region->rect)) {
            unavailable();
        }
    } else if (const auto* window = std::get_if<CaptureWindowChoice>(&target)) {
        const bool present = std::any_of(currentWindows.begin(), currentWindows.end(), [&](const auto& w) {
            return w.id == window->id && w.processID == window->processID && w.frame == window->frame;
        });
        if (!present) unavailable();
    } else {
        const auto id = std::get<CaptureDisplayTarget>(target).id;
        if (std::none_of(currentDisplays.begin(), currentDisplays.end(), [&](const auto& d) { return d.id == id; })) {
            unavailable();
        }
    }
}

std::optional<CaptureWindowChoice> UnifiedCaptureSelection::window(
    ScreenPoint point, const CaptureDisplayGeometry& display, double primaryHeight,
    const std::vector<CaptureWindowChoice>& frontToBack) {
    const ScreenRect bounds{0, 0, display.frame.absWidth(), display.frame.absHeight()};
    if (!bounds.contains(point)) return std::nullopt;
    for (const CaptureWindowChoice& candidate : frontToBack) {
        if (candidate.localFrame(display, primaryHeight).contains(point)) return candidate;
    }
    return std::nullopt;
}

}  // namespace glimmerpad
