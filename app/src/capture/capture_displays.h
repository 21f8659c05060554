#pragma once

#include "capture/unified_capture_selection.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QScreen;

namespace glimmerpad {

// The number of the display a Qt screen shows (0 when it shows none known).
using DisplayNumbering = std::function<std::uint32_t(const QScreen*)>;

// Frozen or snapshot images of displays, by display number.
using DisplayImages = std::map<std::uint32_t, QImage>;

// One CaptureDisplayGeometry per QGuiApplication::screens(), in that order:
// frames in the global bottom-left space of the first (primary) screen,
// devicePixelRatio as the scale.
std::vector<CaptureDisplayGeometry> captureDisplays(const DisplayNumbering& numbering);

// The screen shown as display `id`, or null.
QScreen* screenOfDisplay(std::uint32_t id, const DisplayNumbering& numbering);

}  // namespace glimmerpad
