#include "private_xvfb.h"

#include "time_scale.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

extern char** environ;

namespace glimmerpad::testing {

namespace {

constexpr std::uint8_t kSetMonitor = 43;
constexpr std::uint8_t kDeleteMonitor = 44;

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    explicit Connection(const QString& display) {
        c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(c)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    }
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return root != 0; }

    xcb_atom_t atom(const QString& name) const {
        const QByteArray bytes = name.toUtf8();
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, bytes.size(), bytes.constData()), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    // Sends one RandR request of 32-bit words after the 4-byte header and
    // waits for its error, if any. The generated request helpers of libxcb
    // 1.15 lay out RRSetMonitor wrongly, which closes the connection.
    bool send(std::uint8_t minor, std::vector<std::uint32_t> body) const {
        std::uint32_t header = 0;
        iovec parts[4];
        parts[2].iov_base = &header;
        parts[2].iov_len = sizeof(header);
        parts[3].iov_base = body.data();
        parts[3].iov_len = body.size() * sizeof(std::uint32_t);
        xcb_protocol_request_t request{2, &xcb_randr_id, minor, 1};
        const unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_void_cookie_t{sequence});
        const bool fine = !error && !xcb_connection_has_error(c);
        std::free(error);
        return fine;
    }

    // The server's first RandR output.
    xcb_randr_output_t firstOutput() const {
        auto* res = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr);
        if (!res) return 0;
        const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs_length(res) > 0
                                              ? xcb_randr_get_screen_resources_current_outputs(res)[0]
                                              : 0;
        std::free(res);
        return output;
    }
};

std::uint32_t pack16(int low, int high) {
    return (std::uint32_t(std::uint16_t(low))) | (std::uint32_t(std::uint16_t(high)) << 16);
}

}  // namespace

PrivateXvfb::PrivateXvfb(int width, int height) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps the write end under the number 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // "-r": no key repeats. A key xdotool presses would otherwise type twice
    // when a busy machine lets its release come late.
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-r",
                          "-screen", "0", screen.c_str(), nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    // The server writes its display number once it listens, or closes the
    // pipe as it exits: on a busy machine its start takes many seconds, so
    // the bound is only a last resort against a server that hangs.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    QElapsedTimer started;
    started.start();
    const qint64 bound = quillstone::testing::scaled(60'000);
    for (;;) {
        const qint64 left = bound - started.elapsed();
        if (left <= 0) break;
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[16];
        const ssize_t got = ::read(fds[0], buffer, sizeof(buffer));
        if (got <= 0) break;
        number.append(buffer, std::size_t(got));
        if (number.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (!number.empty()) display_ = QStringLiteral(":") + QString::fromStdString(number);
}

PrivateXvfb::~PrivateXvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool PrivateXvfb::setMonitors(const std::vector<Monitor>& monitors) {
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (!addMonitor(monitors[i], i == 0)) return false;
    return true;
}

bool PrivateXvfb::addMonitor(const Monitor& m, bool withOutput) {
    Connection x(display_);
    if (!x.ok()) return false;
    const xcb_randr_output_t output = withOutput ? x.firstOutput() : 0;
    // A monitor that lists the output replaces the server's automatic monitor
    // for it. (A monitor may not take an output's name.)
    std::vector<std::uint32_t> body{
        x.root,
        x.atom(m.name),
        std::uint32_t(m.primary ? 1 : 0) | (std::uint32_t(output ? 1 : 0) << 16),  // primary, automatic, noutput
        pack16(m.rect.x(), m.rect.y()),
        pack16(m.rect.width(), m.rect.height()),
        std::uint32_t(m.rect.width() * 254 / 960),  // millimetres at 96 dpi
        std::uint32_t(m.rect.height() * 254 / 960),
    };
    if (output) body.push_back(output);
    return x.send(kSetMonitor, body);
}

bool PrivateXvfb::deleteMonitor(const QString& name) {
    Connection x(display_);
    return x.ok() && x.send(kDeleteMonitor, {x.root, x.atom(name)});
}

int runTestsOnPrivateXvfb(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    PrivateXvfb xvfb(1920, 1080);
    if (!xvfb.ok()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toUtf8());
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace glimmerpad::testing
