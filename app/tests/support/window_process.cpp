#include "window_process.h"

#include "time_scale.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glimmerpad::testing {

WindowProcess::WindowProcess(const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    if (spawned != 0) {
        pid_ = -1;
        ::close(fromChild[0]);
        return;
    }
    // The child says its window once it is mapped, or ends: on a machine
    // busier now than when the deadlines were scaled, its start (a second
    // instance of this program) takes longer, so it is waited for as long
    // as it lives, within a generous bound.
    std::string line;
    pollfd wait{fromChild[0], POLLIN, 0};
    const int bound = quillstone::testing::scaled(60'000);
    for (int waited = 0; waited < bound; waited += 500) {
        const int ready = ::poll(&wait, 1, 500);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[32];
        const ssize_t got = ::read(fromChild[0], buffer, sizeof(buffer));
        if (got <= 0) break;
        line.append(buffer, std::size_t(got));
        if (line.find('\n') != std::string::npos) break;
    }
    ::close(fromChild[0]);
    window_ = std::uint32_t(std::strtoul(line.c_str(), nullptr, 10));
}

std::string geometryArgument(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + "," + std::to_string(rect.width()) + "," +
           std::to_string(rect.height());
}

WindowProcess::~WindowProcess() {
    if (input_ >= 0) ::close(input_);  // the child ends when its input closes
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace glimmerpad::testing
