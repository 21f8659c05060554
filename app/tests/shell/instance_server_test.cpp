#include "shell/instance_folder.h"
#include "shell/instance_server.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using glimmerpad::InstanceFolder;
using glimmerpad::InstanceServer;
using quillstone::UniqueFd;
using quillstone::testing::scaled;

namespace {

const QString socketName = QStringLiteral("instance.socket");

// Handles this thread's events until `done` (asked once a turn) holds.
bool waitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done()) return true;
        if (timer.elapsed() >= scaled(milliseconds)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

sockaddr_un addressOf(const QByteArray& path) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    return address;
}

// A client as any program of the user could be, connected without blocking
// (the server runs on this thread): the queue may be full until the server
// has taken what waits in it.
UniqueFd connectTo(const QByteArray& path) {
    UniqueFd client;
    waitFor([&] {
        client = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const sockaddr_un address = addressOf(path);
        return ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    });
    return client;
}

// Whether the server has closed the connection; what it answered before is
// added to `answer`.
bool hungUp(int client, QByteArray& answer) {
    char buffer[256];
    for (;;) {
        const ssize_t count = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            answer.append(buffer, count);
            continue;
        }
        return count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// Sends as much of `data` as the connection takes now; true once the server
// has refused the rest by closing.
bool sendRefused(int client, const QByteArray& data, qsizetype& sent) {
    while (sent < data.size()) {
        const ssize_t count = ::send(client, data.constData() + sent, static_cast<std::size_t>(data.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0) return errno == EPIPE || errno == ECONNRESET;
        sent += count;
    }
    return false;
}

struct Served {
    QTemporaryDir home;
    std::unique_ptr<InstanceFolder> folder;
    InstanceServer server;
    int reopens = 0;

    explicit Served(InstanceServer::Limits limits, const QString& child = QStringLiteral("instance"))
        : server(limits) {
        const QString path = home.filePath(child);
        ::mkdir(QFile::encodeName(path).constData(), 0700);
        folder = std::make_unique<InstanceFolder>(path);
        QObject::connect(&server, &InstanceServer::reopenRequested, [this] { ++reopens; });
    }
    QByteArray address() const { return folder->socketAddress(socketName); }
};

TEST(InstanceServer, AnswersOnlyAShortReopenLineAndClosesEveryConnection) {
    // What is sent is judged without waiting for the connection's time; a
    // connection that sends nothing more is closed when its time is up.
    Served patient({8, std::chrono::minutes(10)});
    Served hasty({8, std::chrono::milliseconds(300)});
    ASSERT_TRUE(patient.server.listen(*patient.folder, socketName));
    ASSERT_TRUE(hasty.server.listen(*hasty.folder, socketName));
    struct Case {
        const char* name;
        QByteArray sent;
        QByteArray answer;
        int reopens;
        bool waitsForItsTime;
    };
    const std::vector<Case> cases = {
        {"the request", "reopen\n", "ok\n", 1, false},
        {"the request twice", "reopen\nreopen\n", "ok\n", 1, false},
        {"an unknown line", "launched?\n", "", 0, false},
        {"the request after a line too long", QByteArray(70, 'x') + "reopen\n", "", 0, false},
        {"a mebibyte without a line feed", QByteArray(1 << 20, 'x'), "", 0, false},
        {"half a request, then nothing", "reop", "", 0, true},
        {"nothing", "", "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Served& served = c.waitsForItsTime ? hasty : patient;
        const int before = served.reopens;
        const UniqueFd client = connectTo(served.address());
        ASSERT_TRUE(client.valid());
        qsizetype sent = 0;
        QByteArray answer;
        EXPECT_TRUE(waitFor([&] { return sendRefused(client.get(), c.sent, sent) || hungUp(client.get(), answer); }));
        hungUp(client.get(), answer);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(served.reopens - before, c.reopens);
        EXPECT_TRUE(waitFor([&] { return served.server.connectionCount() == 0; }));
    }
    EXPECT_TRUE(patient.server.isListening());
    EXPECT_TRUE(hasty.server.isListening());
}

// A flood of idle connections closes the oldest ones at once, so the server
// holds a few descriptors and a request behind the flood is answered.
TEST(InstanceServer, ANewConnectionBeyondTheCapClosesTheOldest) {
    Served served({8, std::chrono::minutes(10)});
    ASSERT_TRUE(served.server.listen(*served.folder, socketName));
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(connectTo(served.address()));
        ASSERT_TRUE(idle.back().valid());
    }
    QByteArray ignored;
    std::vector<bool> closed(idle.size(), false);
    const auto closedSoFar = [&] {
        for (std::size_t i = 0; i < idle.size(); ++i) closed[i] = closed[i] || hungUp(idle[i].get(), ignored);
        return std::vector<bool>(closed);
    };
    std::vector<bool> expected(idle.size(), true);
    std::fill(expected.end() - 8, expected.end(), false);  // the newest eight stay
    EXPECT_TRUE(waitFor([&] { return closedSoFar() == expected && served.server.connectionCount() == 8; }));

    const UniqueFd client = connectTo(served.address());
    ASSERT_EQ(::send(client.get(), "reopen\n", 7, MSG_NOSIGNAL), 7);
    QByteArray answer;
    EXPECT_TRUE(waitFor([&] { return hungUp(client.get(), answer); }));
    EXPECT_EQ(answer, "ok\n");
    EXPECT_EQ(served.reopens, 1);
    EXPECT_FALSE(hungUp(idle.back().get(), ignored));
}

// With no descriptor left in the process, accepting fails; the server waits
// and takes the connection once one is free again.
TEST(InstanceServer, NoDescriptorLeftNeverEndsListening) {
    Served served({8, std::chrono::minutes(10)});
    ASSERT_TRUE(served.server.listen(*served.folder, socketName));
    // One request answered before (which also lets the sanitizers learn our
    // types while they can still open what they need), one while starved.
    QByteArray answer;
    const UniqueFd before = connectTo(served.address());
    ASSERT_EQ(::send(before.get(), "reopen\n", 7, MSG_NOSIGNAL), 7);
    EXPECT_TRUE(waitFor([&] { return hungUp(before.get(), answer); }));
    ASSERT_EQ(answer, "ok\n");
    answer.clear();
    const UniqueFd client = connectTo(served.address());
    ASSERT_EQ(::send(client.get(), "reopen\n", 7, MSG_NOSIGNAL), 7);

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<UniqueFd> filler;
    for (int fd = ::dup(client.get()); fd >= 0; fd = ::dup(client.get())) filler.emplace_back(fd);
    ASSERT_EQ(errno, EMFILE);
    QElapsedTimer starved;
    starved.start();
    while (starved.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(served.server.isListening());
    EXPECT_EQ(served.reopens, 1);
    filler.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_TRUE(waitFor([&] { return hungUp(client.get(), answer); }));
    EXPECT_EQ(answer, "ok\n");
    EXPECT_EQ(served.reopens, 2);
}

// What a process of `user` gets from the socket at `path`: 'c' when it cannot
// connect, 'a' when it is answered, 'n' when the server closes without an answer.
char askAs(const char* user, const QByteArray& path) {
    const passwd* entry = ::getpwnam(user);
    int result[2];
    if (!entry || ::pipe2(result, O_CLOEXEC) != 0) return '?';
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    const sockaddr_un address = addressOf(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        char outcome = 'c';
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            outcome = 'n';
            char answer[8] = {};
            if (::send(fd, "reopen\n", 7, MSG_NOSIGNAL) == 7 && ::recv(fd, answer, sizeof answer, 0) > 0) outcome = 'a';
        }
        (void)!::write(result[1], &outcome, 1);
        ::_exit(0);
    }
    ::close(result[1]);
    ::fcntl(result[0], F_SETFL, O_NONBLOCK);
    char outcome = '?';
    waitFor([&] { return ::read(result[0], &outcome, 1) == 1; });
    ::close(result[0]);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return outcome;
}

// Another user reaches neither the socket of a folder with a long path
// (through this process's descriptor) nor, should the folder's permissions
// let it connect, an answer.
TEST(InstanceServer, AnotherUserIsNeverServed) {
    if (::geteuid() != 0 || !::getpwnam("nobody")) GTEST_SKIP() << "needs root to act as another user";
    Served longFolder({8, std::chrono::seconds(3)}, QString(120, 'r'));
    ::chmod(QFile::encodeName(longFolder.home.path()).constData(), 0711);
    ASSERT_TRUE(longFolder.server.listen(*longFolder.folder, socketName));
    ASSERT_TRUE(longFolder.address().startsWith("/proc/self/fd/"));
    const QByteArray throughUs = "/proc/" + QByteArray::number(::getpid()) + "/fd/" +
                                 QByteArray::number(longFolder.folder->descriptor()) + "/" + socketName.toUtf8();
    EXPECT_EQ(askAs("nobody", throughUs), 'c');

    Served opened({8, std::chrono::seconds(3)});
    ASSERT_TRUE(opened.server.listen(*opened.folder, socketName));
    ::chmod(QFile::encodeName(opened.home.path()).constData(), 0711);
    ::chmod(QFile::encodeName(opened.folder->path()).constData(), 0711);
    ::chmod(QFile::encodeName(opened.folder->path() + "/" + socketName).constData(), 0666);
    EXPECT_EQ(askAs("nobody", opened.address()), 'n');
    EXPECT_EQ(opened.reopens, 0);
}

}  // namespace
