/*
 * Asks the server for its monitors and converts rectangles between X pixels and Qt coordinates
 * with the list it gets. Both conversions pair each Qt screen with a list entry through of(), then
 * scale offsets from the screen's corner by its devicePixelRatio. Nothing is kept between calls,
 * so a list read before the monitors changed gives old positions until read() is called again.
 */
#include "platform/x11/x11_monitors.h"

#include "platform/x11/x11_reply.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <xcb/randr.h>

namespace glimmerpad::x11monitors {

std::vector<X11Monitor> read(xcb_connection_t* c, xcb_window_t root) {
    std::vector<X11Monitor> result;
    FreeReply reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
    if (!reply) return result;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        result.push_back({it.data->name, {}, QRect(it.data->x, it.data->y, it.data->width, it.data->height)});
        // Only sent here; the replies are collected after the loop, so the names together cost
        // about one round trip. names[i] must stay in step with result[i].
        names.push_back(xcb_get_atom_name(c, it.data->name));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        FreeReply name(xcb_get_atom_name_reply(c, names[i], nullptr));
        if (name)
            result[i].name =
                QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    }
    return result;
}

const X11Monitor* of(const QScreen* screen, const std::vector<X11Monitor>& list) {
    if (!screen) return nullptr;
    for (const X11Monitor& m : list)
        if (m.name == screen->name()) return &m;
    // Tried only after no name in the whole list matched, so a shared corner (mirrored monitors)
    // cannot win over a name.
    for (const X11Monitor& m : list)
        if (m.native.topLeft() == screen->geometry().topLeft()) return &m;
    return nullptr;
}

QRegion toNative(const QRectF& qt, const std::vector<X11Monitor>& list) {
    QRegion native;
    for (QScreen* screen : QGuiApplication::screens()) {
        const X11Monitor* m = of(screen, list);
        const QRectF part = qt.intersected(screen->geometry());
        if (!m || part.isEmpty()) continue;
        const double dpr = screen->devicePixelRatio();
        const QPointF origin = screen->geometry().topLeft();
        const QPointF from = (part.topLeft() - origin) * dpr;
        const QPointF to = (part.bottomRight() - origin) * dpr;
        // QRect's two-point constructor includes its second corner, hence the -1: at ratio 1.5,
        // offsets 1 to 3 become 1.5 to 4.5, giving pixels 1 to 4.
        native += QRect(QPoint(int(std::floor(from.x())), int(std::floor(from.y()))),
                        QPoint(int(std::ceil(to.x())) - 1, int(std::ceil(to.y())) - 1))
                      .translated(m->native.topLeft());
    }
    return native;
}

QRectF toQt(const QRect& native, const std::vector<X11Monitor>& list) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QPoint centre = native.center();
    for (QScreen* screen : screens) {
        const X11Monitor* m = of(screen, list);
        if (!m || !m->native.contains(centre)) continue;
        const double dpr = screen->devicePixelRatio();
        const QPointF origin = screen->geometry().topLeft();
        // With ratio 2 and both corners at x 1920, native x 2120 becomes 1920 + 200 / 2 = 2020.
        return {origin.x() + (native.x() - m->native.x()) / dpr, origin.y() + (native.y() - m->native.y()) / dpr,
                native.width() / dpr, native.height() / dpr};
    }
    return QRectF(native);
}

}  // namespace glimmerpad::x11monitors
