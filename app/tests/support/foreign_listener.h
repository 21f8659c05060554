#pragma once

// A local socket served by a child process, optionally of another user, that
// answers every line with "ok": a stand-in for a program that took the name of
// our single-instance socket.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace glimmerpad::testing {

class ForeignListener {
public:
    // Binds `path` (as the caller's user, who may reach the folder), then
    // becomes `user` (none: stays the caller) before it listens, so a peer
    // sees that user's credentials.
    ForeignListener(const QString& path, const char* user) {
        const QByteArray name = QFile::encodeName(path);
        uid_t uid = 0;
        gid_t gid = 0;
        if (user) {
            const passwd* entry = ::getpwnam(user);
            if (!entry) return;
            uid = entry->pw_uid;
            gid = entry->pw_gid;
        }
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(1);
            if (user && (::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(1);
            if (::listen(fd, 8) != 0) ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0) continue;
                char buffer[64];
                if (::read(client, buffer, sizeof buffer) > 0) (void)!::write(client, "ok\n", 3);
                ::close(client);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        listening_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignListener() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool listening() const { return listening_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

}  // namespace glimmerpad::testing
