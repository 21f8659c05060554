#include "private_xvfb.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace glimmerpad::testing {

PrivateXvfb::PrivateXvfb(const QString& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const QByteArray screenArg = screen.toUtf8();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A fixed descriptor, without close-on-exec.
        if (fds[1] == 3) {
            ::fcntl(3, F_SETFD, 0);
        } else {
            ::dup2(fds[1], 3);
        }
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screenArg.constData(), "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return;
    }
    pid_ = pid;
    QByteArray number;
    pollfd wait{fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.append(c);
    }
    ::close(fds[0]);
    if (!number.isEmpty()) display_ = ":" + number;
}

PrivateXvfb::~PrivateXvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

}  // namespace glimmerpad::testing
