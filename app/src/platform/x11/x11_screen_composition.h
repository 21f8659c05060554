#pragma once

#include "platform/x11/screen_capture_backend.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace glimmerpad {

// The 16 × 16 blocks of `region` (the coordinates of `screen`) where
// `pixels`, placed at `at`, show the colours `screen` shows, pixel for pixel
// (the padding byte aside): a window's copy against the screen, or two
// pictures of one place.
QRegion sameAsScreen(const QImage& pixels, QPoint at, const QImage& screen, const QRegion& region);
// The pixels of `region` (the coordinates of `screen`) where `pixels`, placed
// at `at`, show the colour `screen` shows, pixel by pixel: a copy made from
// the screen a moment ago holds ours wherever the window has not drawn
// since, beside its own border and decorations within one block.
QRegion pixelsAsOnScreen(const QImage& pixels, QPoint at, const QImage& screen, const QRegion& region);

// The screen as the X server would draw it without our windows, composed
// from what was read of the server at one instant: no server, no xcb call,
// nothing but the values given (any thread). It follows the rules the server
// draws by where no compositing manager runs (the server itself draws every
// window from the copy it keeps of it):
// - windows bottom to top, each replacing what lies beneath it; a depth-32
//   window too, however translucent: the server draws it with the operator
//   Src, so its pixels as they stand (premultiplied) are what the screen
//   shows;
// - each window only within its bounding shape; outside it, what lies
//   beneath;
// - of a window's copy, where ours stand over the window, only what it has
//   drawn into the copy since the copy was made (DAMAGE tells), or what
//   differs from ours there: the server fills a new copy from what the screen
//   showed, ours included; in blocks where the copy is old, pixel by pixel
//   where it was made lately (beside a frame's border and title, which the
//   server or the window manager drew, a new copy still holds ours);
// - where no window lies, the root as the server paints its own background
//   (read as painted, not a picture merely named on it); where that could not
//   be read, the one colour the root shows beside every window, if it shows
//   one;
// - a window the server keeps no copy of (too large to keep, of another
//   depth, not kept yet) is not known, whatever lies beneath it.
// What is not known is left in `unknown`, read again once ours are gone; the
// parts of windows that had not drawn there are listed in `undrawn`, waited
// for until those windows have drawn.
class X11ScreenComposition {
public:
    // A shown child of the root at the instant read.
    struct Window {
        std::uint32_t id = 0;
        QRect outer;  // border included, root coordinates
        int border = 0;
        int depth = 24;
        bool ours = false;
        // Its bounding shape at the instant, root coordinates; none where it
        // has none (the whole of `outer`).
        std::optional<QRegion> shape;
        // Whether the server keeps a copy of it whose pixels were read:
        // `copy` (32 bits a pixel) shows the copy from `copyAt` (root
        // coordinates) over at least copyWanted(). Only for depths 24 and 32.
        bool kept = false;
        QImage copy;
        QPoint copyAt;
        // Where it has drawn into its copy since the copy was made, in its
        // own coordinates (inside its border).
        QRegion drawn;
        // Whether the copy was made so lately (the window shown, resized or
        // kept as the capture began, or not followed yet) that the window
        // may not have drawn into it yet.
        bool copiedLately = false;
    };

    struct Input {
        // The whole screen read at the instant (root coordinates from 0, 0),
        // ours on it.
        QImage screen;
        // The shown children of the root, bottom to top, ours among them.
        std::vector<Window> stack;
        // The root as it paints itself where no window lies, from `rootAt`;
        // null where it could not be read.
        QImage root;
        QPoint rootAt;
        // Whether `drawn` was followed (DAMAGE); if not, a copy is trusted
        // wherever it is known.
        bool drawnFollowed = false;
    };

    struct Result {
        // The screen, ours replaced wherever what lies beneath is known.
        QImage picture;
        // Where ours stand over what is not known (root coordinates).
        QRegion unknown;
        // Of `unknown`, each window's part that had not drawn there (a
        // window whose copy could not be read counts as not drawn where ours
        // stand over it).
        std::map<std::uint32_t, ScreenPicture::Undrawn> undrawn;
    };

    // Where ours stand, within `screen`.
    static QRegion oursShown(const std::vector<Window>& stack, const QRect& screen);
    // The part of another program's window whose copy is wanted beneath
    // `ours` (root coordinates): the bounds of its rectangle there (empty:
    // nothing of it lies beneath ours).
    static QRect copyWanted(const Window& window, const QRegion& ours);
    // The picture without ours, from what was read at one instant.
    static Result compose(Input input);
};

}  // namespace glimmerpad
