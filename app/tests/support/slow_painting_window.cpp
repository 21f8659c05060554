/*
 * Shows a window whose content comes late, in steps or by a clock, and checks images against what
 * it paints. The constructor hands over the arguments that runSlowPaintingWindow recognises; that
 * side draws with plain xcb, prints its window id on stdout, then loops over exposures and due
 * times until stdin ends. An Expose does not copy the pattern itself: it sets a time, and the loop
 * paints once that has come. patternPixel and tickPixel serve both the painting and the checks, so
 * a changed formula changes both sides together.
 */
#include "slow_painting_window.h"

#include "time_scale.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace glimmerpad::testing {

namespace {

constexpr const char* kArgument = "--slow-painting-window";
constexpr int kTickStates = 180;
constexpr int kTickMs = 100;
// Blue runs from 32 to 211, so neither black (0) nor the white background (255) reads as a state.
// State 180 looks like state 0 again.
int tickBlue(int state) { return 0x20 + (state % kTickStates); }

}  // namespace

// Red and green each repeat only after 256 pixels, so an image shifted by less than that does not
// match. Pixel (10, 5) is 70, 15, 79; blue stays at 191 or below, so no pattern pixel is white.
QRgb SlowPaintingWindow::patternPixel(int x, int y) {
    return qRgb((x * 7) & 255, (y * 3) & 255, 0x40 + ((x ^ y) & 0x7f));
}

QRgb SlowPaintingWindow::tickPixel(int state, int x, int y) {
    return qRgb((x * 7) & 255, (y * 3) & 255, tickBlue(state));
}

namespace {

// Whether `image` shows wanted(x, y) at every pixel; `why` tells the first difference.
template <typename Wanted>
bool shows(const QImage& image, Wanted wanted, QString* why) {
    if (image.isNull()) {
        if (why) *why = QStringLiteral("no image");
        return false;
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is masked off on both sides, since qRgb sets it to 255 and a captured image
            // may hold something else.
            const QRgb got = image.pixel(x, y) & 0xffffff;
            const QRgb expected = wanted(x, y) & 0xffffff;
            if (got == expected) continue;
            if (why)
                *why = QStringLiteral("pixel %1,%2 of %3×%4 is #%5, not #%6")
                           .arg(x)
                           .arg(y)
                           .arg(image.width())
                           .arg(image.height())
                           .arg(got, 6, 16, QLatin1Char('0'))
                           .arg(expected, 6, 16, QLatin1Char('0'));
            return false;
        }
    return true;
}

}  // namespace

std::optional<int> SlowPaintingWindow::tickState(const QImage& image, QPoint origin, QString* why) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        if (why) *why = QStringLiteral("no image");
        return std::nullopt;
    }
    // Blue does not depend on the position, so one pixel gives the candidate: blue 37 means state
    // 5.
    const int state = qBlue(image.pixel(0, 0)) - 0x20;
    if (state < 0 || state >= kTickStates) {
        if (why) *why = QStringLiteral("pixel 0,0 is #%1, no state").arg(image.pixel(0, 0) & 0xffffff, 6, 16, QLatin1Char('0'));
        return std::nullopt;
    }
    // Every pixel is then held against that one state, which is how a part left over from another
    // state is found out.
    if (!shows(image, [origin, state](int x, int y) { return tickPixel(state, origin.x() + x, origin.y() + y); }, why))
        return std::nullopt;
    return state;
}

bool SlowPaintingWindow::showsPattern(const QImage& image, QPoint origin, QString* why) {
    return shows(image, [origin](int x, int y) { return patternPixel(origin.x() + x, origin.y() + y); }, why);
}

bool SlowPaintingWindow::showsWhite(const QImage& image, QString* why) {
    return shows(image, [](int, int) { return qRgb(255, 255, 255); }, why);
}

// The painting travels as its enum number and the rectangle as text that must scan as "x,y,w,h";
// runSlowPaintingWindow reads them by position.
SlowPaintingWindow::SlowPaintingWindow(const QString& title, const QRect& rect, Painting painting)
    : process_({kArgument, title.toStdString(), geometryArgument(rect), std::to_string(int(painting))}) {}

int runSlowPaintingWindow(int argc, char** argv) {
    // -1 lets main go on as the ordinary program; without a fourth argument the painting is number
    // 0, oneStep.
    if (argc < 4 || std::strcmp(argv[1], kArgument) != 0) return -1;
    const std::string title = argv[2];
    int x = 0, y = 0, w = 0, h = 0;
    std::sscanf(argv[3], "%d,%d,%d,%d", &x, &y, &w, &h);
    const auto painting = SlowPaintingWindow::Painting(argc > 4 ? std::atoi(argv[4]) : 0);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [c](const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };

    // The pattern waits in a pixmap; a paint copies all of it at once.
    const xcb_pixmap_t pattern = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pattern, screen->root, std::uint16_t(w), std::uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // Copies with this context would otherwise each send a GraphicsExposure or NoExposure event
    // back, waking the loop for nothing.
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc, pattern, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    for (int line = 0; line < h; ++line) {
        for (int column = 0; column < w; ++column)
            row[std::size_t(column)] = SlowPaintingWindow::patternPixel(column, line) & 0xffffff;
        // One row per request keeps requests small: a width of 1000 sends 4000 bytes of pixels.
        // The colours go out as raw 32-bit values, so the root visual has to use that layout.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pattern, gc, std::uint16_t(w), 1, 0, std::int16_t(line), 0,
                      screen->root_depth, std::uint32_t(w * 4), reinterpret_cast<const std::uint8_t*>(row.data()));
    }

    // A ticking window's states: the pattern's red and green (blue none),
    // and each state drawn into a pixmap of its own before it is shown whole.
    const bool ticking = painting == SlowPaintingWindow::Painting::ticking;
    // Only ids are reserved here; unless the window ticks, no server object stands behind these
    // three and they must not be drawn with.
    const xcb_pixmap_t base = xcb_generate_id(c);
    const xcb_pixmap_t frame = xcb_generate_id(c);
    const xcb_gcontext_t orBlue = xcb_generate_id(c);
    if (ticking) {
        xcb_create_pixmap(c, screen->root_depth, base, screen->root, std::uint16_t(w), std::uint16_t(h));
        xcb_create_pixmap(c, screen->root_depth, frame, screen->root, std::uint16_t(w), std::uint16_t(h));
        for (int line = 0; line < h; ++line) {
            for (int column = 0; column < w; ++column)
                row[std::size_t(column)] = SlowPaintingWindow::tickPixel(0, column, line) & 0xffff00;
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, base, gc, std::uint16_t(w), 1, 0, std::int16_t(line), 0,
                          screen->root_depth, std::uint32_t(w * 4), reinterpret_cast<const std::uint8_t*>(row.data()));
        }
        // The values must follow the order of the mask bits: function, foreground, graphics
        // exposures.
        const std::uint32_t orValues[] = {XCB_GX_OR, 0, 0};
        xcb_create_gc(c, orBlue, frame, XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, orValues);
    }
    int state = 0;
    auto drawState = [&] {
        // Starting from the base each time is needed because OR only adds bits: blue 0x22 over a
        // leftover 0x21 would give 0x23.
        xcb_copy_area(c, base, frame, gc, 0, 0, 0, 0, std::uint16_t(w), std::uint16_t(h));
        const std::uint32_t blue = std::uint32_t(tickBlue(state));
        xcb_change_gc(c, orBlue, XCB_GC_FOREGROUND, &blue);
        const xcb_rectangle_t all{0, 0, std::uint16_t(w), std::uint16_t(h)};
        xcb_poly_fill_rectangle(c, frame, orBlue, 1, &all);
    };
    // Drawn before the window is mapped, so that the first exposure already finds a complete state
    // to copy.
    if (ticking) drawState();

    const xcb_window_t window = xcb_generate_id(c);
    // Exposures are selected at creation, so the one that follows the mapping is not missed.
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        std::uint32_t(title.size()), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(title.size()), title.data());
    // The property holds two strings, each with its own terminating zero, so the zeros are
    // appended as characters and counted in the size.
    const std::string windowClass = std::string("slow") + '\0' + "SlowPainter" + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(windowClass.size()), windowClass.data());
    // Motif hints: decorations given, none.
    const std::uint32_t motif[] = {2, 0, 0, 0, 0};
    const xcb_atom_t motifAtom = atom("_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motifAtom, motifAtom, 32, 5, motif);
    // Where it asked to be, not where the manager would put it.
    const std::uint32_t hints[18] = {1u | 2u | 4u | 8u, std::uint32_t(x), std::uint32_t(y), std::uint32_t(w),
                                     std::uint32_t(h)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    xcb_map_window(c, window);
    // A round trip: the reply comes after the server has handled everything sent before it, so the
    // window exists by the time its id is printed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("%u\n", window);
    // A pipe is block buffered, so without the flush the reader would wait for an id still held in
    // this process.
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(50, 150);
    // The first of two steps: every other band of the pattern, grey between.
    constexpr int kBand = 24;
    constexpr int kSecondStepMs = 40;
    // A window that clears itself paints this long after.
    constexpr int kClearedPaintMs = 120;
    constexpr int kLatePaintMs = 600;
    const xcb_gcontext_t grey = xcb_generate_id(c);
    const std::uint32_t greyPixel = 0x808080;
    xcb_create_gc(c, grey, window, XCB_GC_FOREGROUND, &greyPixel);
    auto firstStep = [&] {
        for (int band = 0; band * kBand < h; ++band) {
            const auto top = std::int16_t(band * kBand);
            // The last band is cut to the window: with a height of 100 the fifth band starts at 96
            // and is 4 high.
            const auto height = std::uint16_t(std::min(kBand, h - band * kBand));
            if (band % 2 == 0) {
                xcb_copy_area(c, pattern, window, gc, 0, top, 0, top, std::uint16_t(w), height);
            } else {
                const xcb_rectangle_t rect{0, top, std::uint16_t(w), height};
                xcb_poly_fill_rectangle(c, window, grey, 1, &rect);
            }
        }
    };

    std::optional<Clock::time_point> paintAt;
    std::optional<Clock::time_point> secondStepAt;
    std::optional<Clock::time_point> tickAt;
    if (ticking) tickAt = Clock::now() + std::chrono::milliseconds(kTickMs);
    auto showState = [&] { xcb_copy_area(c, frame, window, gc, 0, 0, 0, 0, std::uint16_t(w), std::uint16_t(h)); };
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        // Waiting for the reply above may have moved events into xcb's own queue, where poll()
        // cannot see them, so the queue is emptied before each sleep.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // Each exposure puts the paint off: the window stays blank for at
            // least 50 ms after the last one.
            if ((event->response_type & 0x7f) == XCB_EXPOSE && ticking) {
                showState();
            } else if ((event->response_type & 0x7f) == XCB_EXPOSE && painting != SlowPaintingWindow::Painting::never) {
                using Painting = SlowPaintingWindow::Painting;
                const bool late = painting == Painting::clearsLate;
                const bool clears =
                    painting == Painting::clearsOneStep || painting == Painting::clearsTwoSteps || late;
                // The 0 after the connection asks for no exposures; with them, each clear would
                // cause another Expose and the paint would be put off again and again. Zero width
                // and height reach to the window's edges.
                if (clears) xcb_clear_area(c, 0, window, 0, 0, 0, 0);
                // `late` is asked first because it also counts as clearing.
                const int after = late     ? kLatePaintMs
                                  : clears ? kClearedPaintMs
                                  : painting == Painting::firstStepAtOnce ? 2
                                                                          : delay(random);
                paintAt = Clock::now() + std::chrono::milliseconds(after);
                // A second step still due from an earlier paint is dropped, or it would fill the
                // window before the new delay is over. With clearsOneStep, exposures at 0 and 80
                // ms give a single paint at 200 ms.
                secondStepAt.reset();
            }
            std::free(event);
        }
        // xcb_poll_for_event returns null for a broken connection as well as for an empty queue,
        // so the two are told apart here.
        if (xcb_connection_has_error(c)) return 3;
        if (paintAt && Clock::now() >= *paintAt) {
            paintAt.reset();
            if (painting == SlowPaintingWindow::Painting::twoSteps || painting == SlowPaintingWindow::Painting::clearsTwoSteps ||
                painting == SlowPaintingWindow::Painting::firstStepAtOnce) {
                firstStep();
                secondStepAt = Clock::now() + std::chrono::milliseconds(kSecondStepMs);
            } else {
                xcb_copy_area(c, pattern, window, gc, 0, 0, 0, 0, std::uint16_t(w), std::uint16_t(h));
            }
        }
        if (secondStepAt && Clock::now() >= *secondStepAt) {
            secondStepAt.reset();
            xcb_copy_area(c, pattern, window, gc, 0, 0, 0, 0, std::uint16_t(w), std::uint16_t(h));
        }
        // The next tick counts from the planned time, not from now, so delays do not add up; a
        // loop that falls behind catches up one state per round.
        if (tickAt && Clock::now() >= *tickAt) {
            *tickAt += std::chrono::milliseconds(kTickMs);
            ++state;
            drawState();
            showState();
        }
        // Requests sit in xcb's buffer until flushed, and the sleep below may have no time limit.
        xcb_flush(c);
        int timeout = -1;
        for (const auto& at : {paintAt, secondStepAt, tickAt})
            if (at) {
                // The cast drops fractions, so 1 ms is added: 2.7 ms left sleeps 3, where 2 would
                // wake too early and spin until the time came.
                const int until = int(std::max<std::int64_t>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(*at - Clock::now()).count() + 1));
                timeout = timeout < 0 ? until : std::min(timeout, until);
            }
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return 4;
        // Input is read and thrown away; only its end counts, so the window lasts as long as
        // someone holds the other end of stdin open.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[16];
            if (::read(0, buffer, sizeof(buffer)) <= 0) break;
        }
    }
    // Closing the connection makes the server free the window, pixmaps and contexts, so none is
    // freed singly.
    xcb_disconnect(c);
    return 0;
}

}  // namespace glimmerpad::testing
