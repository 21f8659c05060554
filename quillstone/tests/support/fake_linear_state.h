#pragma once

// Inside the fake tracker: shared state of its threads. Not for tests.
#include "fake_linear_server.h"
#include "fake_tls_identity.h"

#include <QHash>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;

namespace quillstone::testing {

// What the tracker logic answers to one GraphQL request.
struct FakeAnswer {
    int status = 200;
    QByteArray body;
    QString unexpected;  // set when the request is not one the client may send
};

struct FakeLinearServer::State {
    Options options;
    FakeTlsIdentity identity;
    SSL_CTX* tls = nullptr;
    int listener = -1;
    quint16 port = 0;
    std::thread acceptor;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::thread> connections;
    QSet<int> openSockets;

    // Tracker contents (under `mutex`).
    LinearAccount account;
    std::vector<Team> teams;
    std::vector<Project> projects;
    std::vector<Issue> issues;
    std::vector<Comment> comments;
    std::vector<Upload> uploads;
    QSet<QString> refusedKeys;
    QSet<QString> issuedCursors;
    QHash<QString, int> issueNumbers;  // per team key
    QString uploadHost;
    std::optional<QList<QPair<QString, QString>>> uploadHeaders;

    // Scripts and records (under `mutex`).
    std::map<std::pair<QString, int>, FakeLinearScript> scripts;
    QHash<QString, int> occurrences;
    std::vector<Request> requests;
    int held = 0;
    std::uint64_t releases = 0;

    void acceptLoop();
    void serve(int socket);
    // The script of the next request of `operation` (counted here).
    FakeLinearScript nextScript(const QString& operation);
    // Blocks while held; false when the server stops meanwhile.
    bool holdUntilReleased();
    std::size_t record(Request request);

    // The tracker logic (fake_linear_tracker.cpp), under `mutex`.
    FakeAnswer graphQL(const Request& request, bool apply);
    // Checks a PUT's head; empty when it may go on, else why not.
    QString checkPut(const Request& request, Upload** upload);
};

// The operation name of a document the client may send; empty otherwise.
QString fakeOperationOf(const QString& document);

}  // namespace quillstone::testing
