/*
 * Checks the picture composed for the screen area that our own windows cover. Each table row
 * builds an input from a screen read, a stack of windows from bottom to top and, in one row, a
 * picture of the root, then passes it to compose. The result is compared in three ways: sample
 * pixels of the picture, the region left unknown, and the parts of each window still waited for.
 * Those parts are given twice, in screen coordinates and in the window's own. The helpers build
 * windows of one plain colour, so a sampled pixel shows which layer it came from.
 */
#include "platform/x11/x11_screen_composition.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <map>
#include <vector>

using namespace glimmerpad;

namespace {

using Window = X11ScreenComposition::Window;

constexpr QRgb kOurs = 0xffff00ff;     // what our windows show on the screen read
constexpr QRgb kDesktop1 = 0xff101010;  // the root beside every window: two colours, no plain one
constexpr QRgb kDesktop2 = 0xff202020;

QImage filled(QSize size, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// A screen of 64 × 64 whose left half and right half show two colours of
// the root, with ours standing over `ours`.
QImage screenWith(const QRect& ours) {
    // Painted in layers: the first colour everywhere, the second over the right half, then ours
    // last so that it covers both.
    QImage screen = filled({64, 64}, kDesktop1);
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x) screen.setPixel(x, y, kDesktop2);
    // QRect's bottom() and right() are the last pixel inside, hence <=: a rectangle of 32 pixels
    // starting at 0 ends at 31.
    for (int y = ours.top(); y <= ours.bottom(); ++y)
        for (int x = ours.left(); x <= ours.right(); ++x) screen.setPixel(x, y, kOurs);
    return screen;
}

// It carries no copy of its pixels: what matters is the area it hides, which the composition has
// to fill from the windows below it.
Window ourWindow(const QRect& outer) {
    Window window;
    window.id = 1;
    window.outer = outer;
    window.ours = true;
    return window;
}

// Another program's window whose copy the server keeps, read over all of it
// in one colour.
Window keptWindow(std::uint32_t id, const QRect& outer, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    Window window;
    window.id = id;
    window.outer = outer;
    window.kept = true;
    window.copy = filled(outer.size(), colour, format);
    // The copy's first pixel sits at the outer corner, border included, so for a window at (8, 8)
    // copy pixel (0, 0) belongs at screen (8, 8).
    window.copyAt = outer.topLeft();
    return window;
}

// Whether two regions cover the same pixels, however each is cut into
// rectangles.
bool sameArea(const QRegion& a, const QRegion& b) { return (a ^ b).isEmpty(); }

std::string describe(const QRegion& region) {
    std::string text;
    for (const QRect& r : region)
        text += "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                std::to_string(r.height()) + ")";
    // An empty region would otherwise print as an empty string and leave a gap in the failure
    // message.
    return text.empty() ? "nothing" : text;
}

::testing::AssertionResult sameAreas(const std::map<std::uint32_t, QRegion>& actual,
                                     const std::map<std::uint32_t, QRegion>& expected) {
    auto ids = [](const std::map<std::uint32_t, QRegion>& regions) {
        std::vector<std::uint32_t> list;
        for (const auto& one : regions) list.push_back(one.first);
        return list;
    };
    // Comparing the ids first keeps the at() calls below from throwing. It also makes a surplus
    // window fail, even one whose region is empty. Both maps iterate in ascending id order, so
    // equal sets give equal lists.
    if (ids(actual) != ids(expected)) return ::testing::AssertionFailure() << "other windows are waited for";
    for (const auto& [id, region] : expected)
        if (!sameArea(actual.at(id), region))
            return ::testing::AssertionFailure() << "window " << id << ": " << describe(actual.at(id)) << " against " << describe(region);
    return ::testing::AssertionSuccess();
}

// The input is a function so that a row can build it step by step. Unknown and undrawnOnScreen are
// in screen coordinates; undrawnInWindow counts from the corner inside the window's border. Both
// maps are keyed by window id.
struct Row {
    const char* rule;
    std::function<X11ScreenComposition::Input()> input;
    std::vector<std::pair<QPoint, QRgb>> pixels;  // what the picture shows there
    QRegion unknown;
    std::map<std::uint32_t, QRegion> undrawnOnScreen;
    std::map<std::uint32_t, QRegion> undrawnInWindow;
};

}  // namespace

// One row per rule the X server draws by without a compositing manager;
// each row fails when its rule is broken in the composition.
TEST(X11ScreenComposition, ComposesWhatLiesBeneathOursByTheServersRules) {
    const QRect ours(0, 0, 32, 32);
    const std::vector<Row> rows = {
        {"a window replaces what lies beneath it, bottom to top",
         [&] {
             X11ScreenComposition::Input in;
             in.screen = screenWith(ours);
             // Ours comes last, as the topmost window. Window 11 covers 8 to 23 on both axes, so
             // (12, 12) is green while (2, 2) still shows the red of window 10. Pixel (40, 40) is
             // outside ours and keeps what the screen read showed.
             in.stack = {keptWindow(10, {0, 0, 32, 32}, 0xffff0000), keptWindow(11, {8, 8, 16, 16}, 0xff00ff00),
                         ourWindow(ours)};
             return in;
         },
         {{{2, 2}, 0xffff0000}, {{12, 12}, 0xff00ff00}, {{40, 40}, kDesktop2}},
         {},
         {},
         {}},
        {"outside its bounding shape, a window shows what lies beneath it",
         [&] {
             X11ScreenComposition::Input in;
             in.screen = screenWith(ours);
             Window shaped = keptWindow(11, {0, 0, 32, 32}, 0xff00ff00);
             // The shape is only the left half of the window, so at (20, 4) the red window below
             // must come through.
             shaped.shape = QRegion(0, 0, 16, 32);
             in.stack = {keptWindow(10, {0, 0, 32, 32}, 0xffff0000), shaped, ourWindow(ours)};
             return in;
         },
         {{{4, 4}, 0xff00ff00}, {{20, 4}, 0xffff0000}},
         {},
         {},
         {}},
        {"a depth-32 window is drawn with Src: its pixels replace what lies beneath, however translucent",
         [&] {
             X11ScreenComposition::Input in;
             in.screen = screenWith(ours);
             // The colour is premultiplied. Blending it over the white window would give red 0x40
             // + 0x7f = 0xbf; replacement keeps 0x40 and makes the pixel opaque.
             Window translucent = keptWindow(11, {0, 0, 32, 32}, 0x80400000, QImage::Format_ARGB32_Premultiplied);
             translucent.depth = 32;
             in.stack = {keptWindow(10, {0, 0, 32, 32}, 0xffffffff), translucent, ourWindow(ours)};
             return in;
         },
         {{{4, 4}, 0xff400000}},
         {},
         {},
         {}},
        {"a copy is trusted where DAMAGE says the window drew, or where it differs from ours; elsewhere it is waited for",
         [&] {
             X11ScreenComposition::Input in;
             const QRect wide(16, 16, 48, 16);
             in.screen = screenWith(wide);
             // Blocks of 16: drawn (and looking like ours), untold and like
             // ours, untold and its own.
             Window window = keptWindow(10, wide, kOurs);
             // Paints the third block, columns 32 to 47 of the window, which start at screen x =
             // 16 + 32 = 48.
             for (int y = 0; y < 16; ++y)
                 for (int x = 32; x < 48; ++x) window.copy.setPixel(x, y, 0xff0000ff);
             // In window coordinates, this is the first block, at screen (16, 16). It looks like
             // ours but counts as real, so (20, 20) is known. The middle block, at screen x 32 to
             // 47, looks the same without having been reported, so it is the only part waited for.
             window.drawn = QRegion(0, 0, 16, 16);
             in.stack = {window, ourWindow(wide)};
             // Set in the three rows where a kept copy may still show our pixels.
             in.drawnFollowed = true;
             return in;
         },
         {{{20, 20}, kOurs}, {{50, 20}, 0xff0000ff}},
         QRegion(32, 16, 16, 16),
         {{10, QRegion(32, 16, 16, 16)}},
         {{10, QRegion(16, 0, 16, 16)}}},
        {"where no window lies, the root as it paints itself",
         [&] {
             X11ScreenComposition::Input in;
             in.screen = screenWith(ours);
             in.stack = {keptWindow(10, {0, 0, 16, 32}, 0xffff0000), ourWindow(ours)};
             in.root = filled({16, 32}, 0xffffff00);
             // Places the root's picture in the 16 columns that window 10 leaves uncovered, so
             // (20, 4) is read from its pixel (4, 4).
             in.rootAt = {16, 0};
             return in;
         },
         {{{4, 4}, 0xffff0000}, {{20, 4}, 0xffffff00}},
         {},
         {},
         {}},
        {"the root unread but plain beside every window: its one colour",
         [&] {
             X11ScreenComposition::Input in;
             // One colour everywhere instead of screenWith's two: the colour beside the windows
             // can stand in for the unread root only if it is uniform.
             in.screen = filled({64, 64}, kDesktop1);
             in.stack = {ourWindow(ours)};
             for (int y = 0; y < 32; ++y)
                 for (int x = 0; x < 32; ++x) in.screen.setPixel(x, y, kOurs);
             return in;
         },
         {{{4, 4}, kDesktop1}},
         {},
         {},
         {}},
        {"a window too large to keep leaves its part unknown, whatever lies beneath it",
         [&] {
             X11ScreenComposition::Input in;
             in.screen = screenWith(ours);
             // Neither kept nor given a copy. The red window beneath is known, but using it would
             // show something this window hides, so the whole square is unknown.
             Window large;
             large.id = 11;
             large.outer = {8, 8, 16, 16};
             in.stack = {keptWindow(10, {0, 0, 32, 32}, 0xffff0000), large, ourWindow(ours)};
             return in;
         },
         {{{2, 2}, 0xffff0000}},
         QRegion(8, 8, 16, 16),
         {{11, QRegion(8, 8, 16, 16)}},
         {{11, QRegion(0, 0, 16, 16)}}},
        {"a window that has not drawn since its copy was made (its copy still shows ours) is waited for",
         [&] {
             X11ScreenComposition::Input in;
             in.screen = screenWith(ours);
             Window fresh = keptWindow(10, {-2, -2, 36, 36}, kOurs);
             // The window's own origin lies inside the border: -2 + 2 = 0 on both axes. The
             // undrawn part is therefore (0, 0, 32, 32) in the window as well as on screen, and
             // the border outside ours is not waited for.
             fresh.border = 2;
             in.stack = {fresh, ourWindow(ours)};
             in.drawnFollowed = true;
             return in;
         },
         {{{4, 4}, kOurs}},
         QRegion(ours),
         {{10, QRegion(ours)}},
         {{10, QRegion(0, 0, 32, 32)}}},
        {"a copy made lately is told from ours pixel by pixel: beside a title the window manager drew, it is waited for",
         [&] {
             X11ScreenComposition::Input in;
             in.screen = screenWith(ours);
             // A frame kept as the capture began: its title drawn, the rest
             // still what the screen showed (ours).
             Window framed = keptWindow(10, ours, kOurs);
             // Two rows of title differ from ours and are accepted; the 30 rows from y = 2 down
             // still match ours and stay unknown.
             for (int y = 0; y < 2; ++y)
                 for (int x = 0; x < 32; ++x) framed.copy.setPixel(x, y, 0xff00ff00);
             framed.copiedLately = true;
             in.stack = {framed, ourWindow(ours)};
             in.drawnFollowed = true;
             return in;
         },
         {{{4, 0}, 0xff00ff00}},
         QRegion(0, 2, 32, 30),
         {{10, QRegion(0, 2, 32, 30)}},
         {{10, QRegion(0, 2, 32, 30)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const X11ScreenComposition::Result result = X11ScreenComposition::compose(row.input());
        // The colours are compared with their alpha, so the expected values are opaque even where
        // the window was translucent.
        for (const auto& [at, colour] : row.pixels)
            EXPECT_EQ(result.picture.pixel(at), colour) << at.x() << "," << at.y();
        EXPECT_TRUE(sameArea(result.unknown, row.unknown)) << describe(result.unknown) << " against " << describe(row.unknown);
        std::map<std::uint32_t, QRegion> onScreen, inWindow;
        // Splits the result into two maps with the same keys, so that sameAreas can check each
        // coordinate space by itself.
        for (const auto& [id, undrawn] : result.undrawn) {
            onScreen[id] = undrawn.onScreen;
            inWindow[id] = undrawn.inWindow;
        }
        EXPECT_TRUE(sameAreas(onScreen, row.undrawnOnScreen));
        EXPECT_TRUE(sameAreas(inWindow, row.undrawnInWindow));
    }
}
