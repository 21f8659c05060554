#include "platform/x11/x11_screen_composition.h"

#include <QColor>
#include <QPainter>

namespace glimmerpad {

QRegion sameAsScreen(const QImage& pixels, QPoint at, const QImage& screen, const QRegion& region) {
    constexpr int kBlock = 16;
    QRegion same;
    const QRect inside = QRect(at, pixels.size()) & screen.rect();
    for (const QRect& rect : region & inside)
        for (int top = rect.top(); top <= rect.bottom(); top += kBlock)
            for (int left = rect.left(); left <= rect.right(); left += kBlock) {
                const QRect block = QRect(left, top, kBlock, kBlock) & rect;
                bool equal = true;
                for (int y = block.top(); equal && y <= block.bottom(); ++y) {
                    const auto* mine = reinterpret_cast<const QRgb*>(pixels.constScanLine(y - at.y())) - at.x();
                    const auto* shown = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
                    for (int x = block.left(); x <= block.right(); ++x)
                        if ((mine[x] ^ shown[x]) & 0xffffffu) {
                            equal = false;
                            break;
                        }
                }
                if (equal) same += block;
            }
    return same;
}

QRegion pixelsAsOnScreen(const QImage& pixels, QPoint at, const QImage& screen, const QRegion& region) {
    QRegion same;
    const QRect inside = QRect(at, pixels.size()) & screen.rect();
    for (const QRect& rect : region & inside) {
        // Runs of one row each, rows in order: a banded region as it is.
        std::vector<QRect> runs;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const auto* mine = reinterpret_cast<const QRgb*>(pixels.constScanLine(y - at.y())) - at.x();
            const auto* shown = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            for (int x = rect.left(); x <= rect.right();) {
                if ((mine[x] ^ shown[x]) & 0xffffffu) {
                    ++x;
                    continue;
                }
                const int first = x;
                while (x <= rect.right() && !((mine[x] ^ shown[x]) & 0xffffffu)) ++x;
                runs.emplace_back(first, y, x - first, 1);
            }
        }
        QRegion part;
        part.setRects(runs.data(), int(runs.size()));
        same += part;
    }
    return same;
}

namespace {

using Window = X11ScreenComposition::Window;

// Another program's window beneath ours.
struct Beneath {
    const Window* window = nullptr;
    QRegion part;       // where it shows itself beneath ours: within its bounding shape
    QRegion oursAbove;  // where windows of ours stand over it
    bool known = false;  // its copy was read
};

QPoint contentOrigin(const Window& window) { return window.outer.topLeft() + QPoint(window.border, window.border); }

// Each other program's window with a part beneath ours, bottom to top.
std::vector<Beneath> beneathOurs(const std::vector<Window>& stack, const QRegion& ours) {
    std::vector<Beneath> beneath;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const Window& window = stack[i];
        if (window.ours) continue;
        QRegion part = ours & window.outer;
        if (part.isEmpty()) continue;
        // Outside its bounding shape the server draws what lies beneath.
        part &= window.shape ? *window.shape & window.outer : QRegion(window.outer);
        Beneath& under = beneath.emplace_back();
        under.window = &window;
        under.part = part;
        for (std::size_t j = i + 1; j < stack.size(); ++j)
            if (stack[j].ours) under.oursAbove += stack[j].outer;
        under.known = window.kept && !window.copy.isNull() && (window.depth == 24 || window.depth == 32);
    }
    return beneath;
}

// The one colour the root shows of itself beside every window in `screen`;
// none where it shows more than one, or nothing of itself.
std::optional<QRgb> plainRoot(const QImage& screen, const std::vector<Window>& stack) {
    QRegion bare(screen.rect());
    for (const Window& window : stack) bare -= window.outer;
    std::optional<QRgb> colour;
    // A sparse lattice is enough to tell a plain desktop from a picture.
    constexpr int kStep = 7;
    for (const QRect& rect : bare)
        for (int y = rect.top(); y <= rect.bottom(); y += kStep) {
            const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            for (int x = rect.left(); x <= rect.right(); x += kStep) {
                const QRgb pixel = line[x] & 0xffffffu;
                if (colour && *colour != pixel) return std::nullopt;
                colour = pixel;
            }
        }
    return colour;
}

// Where a window shows what it drew, beneath ours: where it told it drew
// into its copy since the copy was made, and elsewhere where the copy
// differs from what the screen shows there now (ours): a copy made from the
// screen beneath ours holds our own pixels until the window draws. Its
// drawing in the moment it is shown may go untold; where that looks like
// ours, it is read again. Gives what shows, and sets `notDrawn`.
QRegion shownOfCopy(const Beneath& under, const QImage& screen, bool drawnFollowed, QRegion& notDrawn) {
    if (!drawnFollowed) return under.part;
    const Window& window = *under.window;
    const QRegion told = window.drawn.translated(contentOrigin(window));
    const QRegion undrawn = (under.part & under.oursAbove) - told;
    notDrawn = window.copiedLately ? pixelsAsOnScreen(window.copy, window.copyAt, screen, undrawn)
                                   : sameAsScreen(window.copy, window.copyAt, screen, undrawn);
    return under.part - notDrawn;
}

}  // namespace

QRegion X11ScreenComposition::oursShown(const std::vector<Window>& stack, const QRect& screen) {
    QRegion ours;
    for (const Window& window : stack)
        if (window.ours) ours += window.outer;
    return ours & screen;
}

QRect X11ScreenComposition::copyWanted(const Window& window, const QRegion& ours) {
    if (window.ours) return {};
    return (ours & window.outer).boundingRect();
}

X11ScreenComposition::Result X11ScreenComposition::compose(Input input) {
    Result result;
    QImage& screen = input.screen;
    const QRegion ours = oursShown(input.stack, screen.rect());
    const std::vector<Beneath> beneath = beneathOurs(input.stack, ours);

    QRegion bare = ours;  // where no other window shows itself beneath ours
    for (const Beneath& under : beneath) bare -= under.part;
    std::vector<QRegion> shows(beneath.size());
    std::vector<QRegion> notDrawn(beneath.size());
    for (std::size_t i = 0; i < beneath.size(); ++i)
        if (beneath[i].known) shows[i] = shownOfCopy(beneath[i], screen, input.drawnFollowed, notDrawn[i]);

    QRegion kept;  // where the pixels beneath ours are known
    if (!ours.isEmpty()) {
        QPainter painter(&screen);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect rootRect(input.rootAt, input.root.size());
        if (!input.root.isNull()) {
            const QRegion painted = bare & rootRect;
            painter.setClipRegion(painted);
            painter.drawImage(rootRect.topLeft(), input.root);
            kept += painted;
        }
        // As the server draws them, bottom to top, each replacing what lies
        // beneath (Src, translucent or not); a window whose pixels are not
        // known leaves its part unknown, whatever beneath it was.
        for (std::size_t i = 0; i < beneath.size(); ++i) {
            kept -= beneath[i].part;
            if (shows[i].isEmpty()) continue;
            painter.setClipRegion(shows[i]);
            painter.drawImage(beneath[i].window->copyAt, beneath[i].window->copy);
            kept += shows[i];
        }
        // Else the root's own background: where the root shows itself
        // beside every window in one colour (a plain desktop), that colour.
        if (const QRegion unknown = bare - kept; !unknown.isEmpty() && input.root.isNull())
            if (const std::optional<QRgb> colour = plainRoot(screen, input.stack)) {
                painter.setClipping(false);
                for (const QRect& rect : unknown) painter.fillRect(rect, QColor::fromRgb(*colour));
                kept += unknown;
            }
    }
    result.unknown = ours - kept;
    // Of what is left unknown, each window's part that had not drawn: once
    // ours are gone the screen shows its copy there until it does. A window
    // whose copy could not be read at all (shown a moment ago, before it was
    // kept) is waited for the same way where ours stand over it: kept by
    // now, its copy was filled from the screen, ours included, and it has
    // not drawn there.
    for (std::size_t i = 0; i < beneath.size(); ++i) {
        if (!beneath[i].known) notDrawn[i] = beneath[i].part & beneath[i].oursAbove;
        if (const QRegion waited = notDrawn[i] - kept; !waited.isEmpty()) {
            const Window& window = *beneath[i].window;
            result.undrawn[window.id] = {waited.translated(-contentOrigin(window)), waited};
        }
    }
    result.picture = std::move(screen);
    return result;
}

}  // namespace glimmerpad
