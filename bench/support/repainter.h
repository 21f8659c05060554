#pragma once

// Another program's window that repaints itself every 16 ms, run as this
// benchmark program started again with "--repainter", and the moments its
// frames were done: a server held by someone else shows as a gap.
#include <QProcess>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace bench {

// Another program that repaints a window of its own every 16 ms, as a video
// or an animation does: each frame is a fill of the whole window and a round
// trip, so a frame counts as drawn only once the server has done it. It
// writes the moment (the monotonic clock, ns) each frame was done on its
// output, one line a frame, until its input closes.
inline int runRepainter() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    // On the left display, clear of the region and of ours.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, 300, 640, 480, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(c, window);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::atomic<bool> stop{false};
    std::thread input([&] {
        char buffer[16];
        while (::read(0, buffer, sizeof buffer) > 0) {
        }
        stop = true;
    });
    using Clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::milliseconds(16);
    auto next = Clock::now();
    for (std::uint32_t frame = 0; !stop; ++frame) {
        std::this_thread::sleep_until(next);
        const std::uint32_t colour = frame % 2 ? 0x336699 : 0x996633;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t whole{0, 0, 640, 480};
        xcb_poly_fill_rectangle(c, window, gc, 1, &whole);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const auto now = Clock::now();
        std::printf("%lld\n", static_cast<long long>(now.time_since_epoch().count()));
        std::fflush(stdout);
        // A frame missed is not drawn late: the next is on time.
        next += kFrame;
        if (next < now) next = now;
    }
    input.join();
    xcb_disconnect(c);
    return 0;
}

// The repainting program, started from this one on the display in DISPLAY,
// and the moments its frames were done.
class Repainter {
public:
    using Clock = std::chrono::steady_clock;

    // On the display in DISPLAY, or on `display`.
    explicit Repainter(const QString& program, const QString& display = {}) {
        if (!display.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), display);
            process_.setProcessEnvironment(environment);
        }
        process_.start(program, {QStringLiteral("--repainter")});
        ok_ = process_.waitForReadyRead(30'000);
    }
    ~Repainter() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    Repainter(const Repainter&) = delete;
    Repainter& operator=(const Repainter&) = delete;
    bool ok() const { return ok_; }

    // The gaps (ms) between frames done one after the other where the gap
    // overlaps [from, to].
    std::vector<double> gapsOver(Clock::time_point from, Clock::time_point to) {
        // Frames done by now have been written by now.
        process_.waitForReadyRead(50);
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (!line.isEmpty()) done_.push_back(Clock::time_point(Clock::duration(line.toLongLong())));
        }
        std::vector<double> gaps;
        for (std::size_t i = 1; i < done_.size(); ++i)
            if (done_[i] >= from && done_[i - 1] <= to)
                gaps.push_back(std::chrono::duration<double, std::milli>(done_[i] - done_[i - 1]).count());
        return gaps;
    }

private:
    QProcess process_;
    bool ok_ = false;
    std::vector<Clock::time_point> done_;
};

}  // namespace bench
