/*
 * Gives the tests known pixels to look for and foreign windows to look at. A window's description
 * travels as strings: helperArguments() writes them, a second process reads them back by position
 * in runHelperWindow(), maps the window, prints its id and lives until its standard input ends.
 * The writer and the reader must therefore change together. paintRootPattern() and setCardinals()
 * each open a short connection of their own and make a round trip before closing it, so the server
 * has handled their requests by the time they return.
 */
#include "x11_fixtures.h"

#include "x11_test_server.h"
#include "desktop_client.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace glimmerpad::testing {

using quillstone::testing::scaled;

// Red and green hold the low eight bits of x and y, and blue holds the next four bits of each.
// Pixel (700, 300) gives red 188, green 44 and blue 0x21. Colours repeat once a coordinate reaches
// 4096.
QRgb patternPixel(int x, int y) { return qRgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)); }

bool paintRootPattern() {
    xcb_connection_t* c = xcb_connect(x11Server().display().toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int w = screen->width_in_pixels;
    const int h = screen->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, std::uint16_t(w), std::uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // X limits the length of a request, so the picture goes over in bands. At 3840 pixels wide a
    // band is 3840 * 32 * 4 = 491,520 bytes.
    constexpr int kRows = 32;
    std::vector<std::uint32_t> rows(std::size_t(w) * kRows);
    for (int top = 0; top < h; top += kRows) {
        // The last band may be shorter: 1080 rows make 33 full bands and one of 24.
        const int count = std::min(kRows, h - top);
        for (int y = 0; y < count; ++y)
            for (int x = 0; x < w; ++x) rows[std::size_t(y) * w + x] = patternPixel(x, top + y) & 0xffffff;
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(w), std::uint16_t(count), 0,
                      std::int16_t(top), 0, screen->root_depth, std::uint32_t(w * count * 4),
                      reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
    const std::uint32_t background = pixmap;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &background);
    // A new background does not repaint what already shows. Zero width and height clear the window
    // through to its edges.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    // The server keeps the pixmap's content for as long as the root uses it as background, so the
    // id can go now.
    xcb_free_pixmap(c, pixmap);
    // The reply itself is unused. Waiting for it sends the buffered requests and proves the server
    // has reached them, so the error check below covers them.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const bool fine = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return fine;
}

namespace {

std::vector<std::string> helperArguments(const HelperWindow::Spec& spec) {
    // Only a translucent window keeps its alpha byte. Otherwise 0xff3366cc becomes 0x3366cc and is
    // sent as decimal 3368652.
    const std::string colour = std::to_string(spec.translucent ? spec.colour : spec.colour & 0xffffff);
    // Both translucent flags must begin with "argb", since the helper picks the 32-bit visual by
    // that prefix.
    const std::string flags = spec.translucent ? (spec.overrideRedirect ? "argb-override" : "argb")
                              : spec.overrideRedirect ? "override"
                                                      : "normal";
    return {"--x11-window-helper",      spec.title.toStdString(), spec.windowClass.toStdString(),
            geometryArgument(spec.rect), colour,                   flags,
            spec.title.isEmpty() ? "untitled" : "titled"};
}

}  // namespace

HelperWindow::HelperWindow(const Spec& spec) : process_(helperArguments(spec)) {}

// Returns 2 without a connection, 3 without a 32-bit visual, and 0 once its input has ended; until
// then it blocks.
int runHelperWindow(int argc, char** argv) {
    if (argc < 8 || std::strcmp(argv[1], "--x11-window-helper") != 0) return -1;
    const std::string title = argv[2];
    const std::string windowClass = argv[3];
    int x = 0, y = 0, w = 0, h = 0;
    std::sscanf(argv[4], "%d,%d,%d,%d", &x, &y, &w, &h);
    const std::uint32_t colour = std::uint32_t(std::strtoul(argv[5], nullptr, 10));
    const bool overrideRedirect = std::strcmp(argv[6], "override") == 0 || std::strcmp(argv[6], "argb-override") == 0;
    const bool titled = std::strcmp(argv[7], "titled") == 0;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_visualid_t argbVisual = 0;
    if (std::strncmp(argv[6], "argb", 4) == 0) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem && !argbVisual; xcb_depth_next(&depth))
            if (depth.data->depth == 32 && xcb_depth_visuals_length(depth.data) > 0)
                argbVisual = xcb_depth_visuals(depth.data)[0].visual_id;
        if (!argbVisual) return 3;
    }
    if (argbVisual) {
        const xcb_colormap_t colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, argbVisual);
        // Values must stand in the order of the mask bits. Border pixel and colormap are required
        // because the window's depth may differ from the root's, and the inherited defaults would
        // then be refused with BadMatch.
        const std::uint32_t values[] = {colour, 0, std::uint32_t(overrideRedirect ? 1 : 0), colormap};
        xcb_create_window(c, 32, window, screen->root, std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                          std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, argbVisual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
                          values);
    } else {
        const std::uint32_t values[] = {colour, std::uint32_t(overrideRedirect ? 1 : 0)};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x), std::int16_t(y),
                          std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    auto atom = [c](const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    if (titled) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            std::uint32_t(title.size()), title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(title.size()), title.data());
    }
    if (!windowClass.empty()) {
        // WM_CLASS is two strings, instance then class, each ended by a null byte. "WideApp" gives
        // 6 + 1 + 7 + 1 = 15 bytes.
        const std::string value = "helper" + std::string(1, '\0') + windowClass + std::string(1, '\0');
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(value.size()), value.data());
    }
    xcb_map_window(c, window);
    // The id is printed only after the server has taken the map request. A window manager may
    // still show the window later, so callers wait for it separately.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("%u\n", window);
    // Output to a pipe is buffered, and the process blocks next, so without the flush the reader
    // would wait for the id.
    std::fflush(stdout);
    char buffer[16];
    // What is read is ignored; only end of input or an error ends the loop. Disconnecting then
    // destroys the window.
    while (::read(0, buffer, sizeof(buffer)) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}

void fill(xcb_connection_t* c, std::uint32_t drawable, QSize size, std::uint32_t colour) {
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, drawable, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t all{0, 0, std::uint16_t(size.width()), std::uint16_t(size.height())};
    xcb_poly_fill_rectangle(c, drawable, gc, 1, &all);
    xcb_free_gc(c, gc);
    // Sends the drawing without waiting for the server to carry it out.
    xcb_flush(c);
}

bool setCardinals(std::uint32_t window, const char* name, const std::vector<std::uint32_t>& values) {
    xcb_connection_t* c = xcb_connect(x11Server().display().toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) return false;
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (atom) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32,
                            std::uint32_t(values.size()), values.data());
        std::free(atom);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const bool fine = atom && !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return fine;
}

bool runTool(const QStringList& command) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), x11Server().display());
    process.setProcessEnvironment(environment);
    process.start(command.first(), command.mid(1));
    // A timeout counts as failure. The exit code means something only after a normal exit, so that
    // is checked first.
    return process.waitForFinished(scaled(10'000)) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QStringList xdotool(const QString& arguments) {
    // Each space separates, so an argument cannot contain one, and a doubled space would pass an
    // empty argument.
    return QStringList{QStringLiteral("xdotool")} + arguments.split(QLatin1Char(' '));
}

}  // namespace glimmerpad::testing
