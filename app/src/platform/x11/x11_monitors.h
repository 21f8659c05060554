#pragma once

#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <vector>
#include <xcb/xcb.h>

class QScreen;

namespace glimmerpad {

// One RandR monitor: its name atom, name and native rectangle (root
// coordinates, X pixels).
struct X11Monitor {
    std::uint32_t id = 0;
    QString name;
    QRect native;
};

// The monitors of a screen and the mapping between native X pixels and Qt's
// global coordinates, the way Qt maps them: each screen keeps its native
// top-left corner, and offsets inside it shrink by the screen's
// devicePixelRatio. The mapping reads QGuiApplication's screens (GUI thread).
namespace x11monitors {

// The monitors RandR 1.5 tells for `root` (none where it tells none).
std::vector<X11Monitor> read(xcb_connection_t* c, xcb_window_t root);

// The monitor a Qt screen shows: the one of the same name, else the one
// whose native top-left corner is the screen's; none for none.
const X11Monitor* of(const QScreen* screen, const std::vector<X11Monitor>& list);

// Qt global coordinates to native X pixels, screen by screen (whole pixels
// covering the part on each screen).
QRegion toNative(const QRectF& qt, const std::vector<X11Monitor>& list);

// Native X pixels to Qt global coordinates, by the screen that holds the
// rectangle's centre; unchanged where no screen does.
QRectF toQt(const QRect& native, const std::vector<X11Monitor>& list);

}  // namespace x11monitors

}  // namespace glimmerpad
