#pragma once

#include "capture/capture_region.h"
#include "capture/screen_geometry.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace glimmerpad {

// The modes of the unified overlay, cycled in this order.
enum class UnifiedCaptureKind { region = 0, window = 1, display = 2 };

inline constexpr std::array<UnifiedCaptureKind, 3> allUnifiedCaptureKinds{
    UnifiedCaptureKind::region, UnifiedCaptureKind::window, UnifiedCaptureKind::display};

QString unifiedCaptureKindTitle(UnifiedCaptureKind kind);
UnifiedCaptureKind nextUnifiedCaptureKind(UnifiedCaptureKind kind);
inline int rawValue(UnifiedCaptureKind kind) { return static_cast<int>(kind); }
std::optional<UnifiedCaptureKind> unifiedCaptureKindFromRawValue(int raw);

// One display: its frame in the global space with the origin at the primary
// display's bottom-left corner (points, y upwards) and its backing scale.
struct CaptureDisplayGeometry {
    std::uint32_t id = 0;
    quillstone::ScreenRect frame;
    double scale = 1;
    friend bool operator==(const CaptureDisplayGeometry&, const CaptureDisplayGeometry&) = default;
};

// One capturable window as offered to the user. Its frame is in the global
// space of window lists: origin at the primary display's top-left corner,
// points, y downwards.
struct CaptureWindowChoice {
    std::uint32_t id = 0;
    std::int32_t processID = 0;
    QString title;
    quillstone::ScreenRect frame;

    // The frame in one display's overlay view (origin at that display's
    // bottom-left corner, y upwards). `primaryHeight` is the height of the
    // primary display's frame.
    quillstone::ScreenRect localFrame(const CaptureDisplayGeometry& display, double primaryHeight) const;

    friend bool operator==(const CaptureWindowChoice&, const CaptureWindowChoice&) = default;
};

// A whole display, by identifier.
struct CaptureDisplayTarget {
    std::uint32_t id = 0;
    friend bool operator==(const CaptureDisplayTarget&, const CaptureDisplayTarget&) = default;
};

// What the user chose: a region, a window or a display.
using UnifiedCaptureTarget = std::variant<quillstone::CaptureRegion, CaptureWindowChoice, CaptureDisplayTarget>;

// A choice together with the displays as they were when it was made, so that
// it can be checked again after a capture delay.
struct UnifiedCaptureSelection {
    UnifiedCaptureTarget target;
    std::vector<CaptureDisplayGeometry> displays;  // in screen order

    // Fails with CaptureServiceError::unavailable unless the choice can still
    // be captured on the displays and windows as they are now: the same
    // displays with the same frames and scales; a region still inside its
    // unchanged display and not empty; a window with the same identifier,
    // owner and frame (its title may change); a display that still exists.
    void validate(const std::vector<CaptureDisplayGeometry>& currentDisplays,
                  const std::vector<CaptureWindowChoice>& currentWindows) const;

    // The frontmost window under `point` (in `display`'s overlay view), given
    // the windows ordered from front to back; none outside the display.
    static std::optional<CaptureWindowChoice> window(quillstone::ScreenPoint point,
                                                     const CaptureDisplayGeometry& display, double primaryHeight,
                                                     const std::vector<CaptureWindowChoice>& frontToBack);
};

}  // namespace glimmerpad
