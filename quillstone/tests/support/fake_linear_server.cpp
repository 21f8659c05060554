// The fake tracker's network side: TLS, HTTP/1.1, scripts and records.
#include "fake_linear_state.h"
#include "time_scale.h"

#include "util/sha256.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quillstone::testing {
namespace {

// Serves the fake tracker over TLS on a loopback port. An acceptor thread gives each connection a
// thread of its own, and that thread handles one request in serve(): read the head, pick the
// script, read the body, hold if told to, let the tracker logic decide, then record and answer.
// The threads share State under its mutex. Its condition variable `changed` announces both new
// holds and releases. The constructor starts the acceptor last, and the destructor stops the
// threads in an order that keeps socket numbers and locks valid.
constexpr qsizetype kMaxHead = 64 * 1024;
// Bodies of requests other than PUT are kept whole in memory, hence a limit. A PUT body is hashed
// as it streams in and is not bound by it.
constexpr qint64 kMaxPostBody = 16 * 1024 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One accepted TLS connection.
class Connection {
public:
    // The socket is not owned here: SSL_set_fd() leaves closing it to the caller, so serve()
    // closes it in `finish` and SSL_free() does not close it again.
    Connection(SSL_CTX* context, int socket) : ssl_(SSL_new(context)) { SSL_set_fd(ssl_, socket); }
    ~Connection() { SSL_free(ssl_); }

    bool handshake() { return SSL_accept(ssl_) == 1; }
    // Reads at most `limit` bytes into `out`; false at the end or on an error.
    bool read(QByteArray& out, qsizetype limit) {
        char buffer[64 * 1024];
        // One call may bring less than `limit`, so callers loop. Nothing past `limit` is handed
        // out, which lets a PUT stop at an exact byte.
        int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<qsizetype>(limit, sizeof buffer)));
        if (n <= 0) return false;
        out.append(buffer, n);
        return true;
    }
    bool write(const QByteArray& data) {
        qsizetype done = 0;
        while (done < data.size()) {
            // SSL_write() takes an int length, so large data goes out in pieces of at most 1 MiB:
            // 2.5 MiB takes three calls.
            int n = SSL_write(ssl_, data.constData() + done, static_cast<int>(std::min<qsizetype>(data.size() - done, 1 << 20)));
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    // Sends the TLS close notice without waiting for the peer's, so the client can tell a finished
    // answer from a cut connection.
    void close() { SSL_shutdown(ssl_); }

private:
    SSL* ssl_;
};

QByteArray errorsBody(const QStringList& codes) {
    QJsonArray errors;
    for (const QString& code : codes) {
        QJsonObject entry{{QStringLiteral("message"), QStringLiteral("scripted error")}};
        // An empty code gives an entry without "extensions", that is, an error with a message but
        // no code.
        if (!code.isEmpty()) entry.insert(QStringLiteral("extensions"), QJsonObject{{QStringLiteral("code"), code}});
        errors.append(entry);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("errors"), errors}, {QStringLiteral("data"), QJsonValue::Null}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace

std::optional<QByteArray> FakeLinearServer::Request::header(const QByteArray& name) const {
    // The first header of that name wins. An absent header gives nullopt, which differs from one
    // that is present but empty.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

FakeLinearServer::FakeLinearServer() : FakeLinearServer(Options()) {}

FakeLinearServer::FakeLinearServer(Options options) : state_(std::make_unique<State>()) {
    // A client may hang up while an answer is being written. Ignoring SIGPIPE, for the whole
    // process, turns that into a failed write instead of the end of the test program.
    std::signal(SIGPIPE, SIG_IGN);
    State& s = *state_;
    s.options = std::move(options);
    s.account = {QStringLiteral("org-fake"), QStringLiteral("Fake Org"), QStringLiteral("user-fake"),
                 QStringLiteral("Fake User")};
    s.uploadHost = s.options.hosts.upload;
    const LinearHosts& h = s.options.hosts;
    // A wildcard name covers one label and not the bare domain, so the storage domain is listed
    // both by itself and with "*.".
    s.identity = FakeTlsIdentity::create({h.api, h.upload, h.web, h.storageDomain, "*." + h.storageDomain,
                                          "*." + h.storageSubdomainsOf});

    s.tls = SSL_CTX_new(TLS_server_method());
    BIO* certificate = BIO_new_mem_buf(s.identity.serverCertificate.constData(), static_cast<int>(s.identity.serverCertificate.size()));
    X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
    BIO_free(certificate);
    BIO* keyText = BIO_new_mem_buf(s.identity.serverKey.constData(), static_cast<int>(s.identity.serverKey.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyText, nullptr, nullptr, nullptr);
    BIO_free(keyText);
    if (!x509 || !key || SSL_CTX_use_certificate(s.tls, x509) != 1 || SSL_CTX_use_PrivateKey(s.tls, key) != 1)
        throw std::runtime_error("fake tracker: TLS setup failed");
    // The context holds its own references to the certificate and key, so ours can go.
    X509_free(x509);
    EVP_PKEY_free(key);

    s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0, so the system picks a free one and getsockname() reads it
    // back. Several servers can thus run side by side.
    if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s.listener, 64) != 0 || getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("fake tracker: cannot listen on 127.0.0.1");
    s.port = ntohs(address.sin_port);
    // Started last, because the loop uses the listener and the TLS context. `s` refers to the
    // State on the heap, which outlives the thread.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

FakeLinearServer::~FakeLinearServer() {
    State& s = *state_;
    // Set before the listener is shut down: the acceptor, woken by the failing accept4(), would
    // otherwise try again and never be joined.
    s.stopping = true;
    shutdown(s.listener, SHUT_RDWR);
    s.acceptor.join();
    // Closed after the join, so the acceptor cannot use a number that already belongs to another
    // file.
    close(s.listener);
    {
        std::lock_guard lock(s.mutex);
        // Wakes threads blocked in a read or write. The sockets are shut down but not closed, as
        // each serving thread closes its own in `finish`.
        for (int socket : s.openSockets) shutdown(socket, SHUT_RDWR);
    }
    // Wakes held requests. The mutex was taken after `stopping` was set, so a waiter has either
    // seen the flag or is already waiting and gets this call.
    s.changed.notify_all();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.mutex);
        // Moved out so that the joins run without the mutex, which the ending threads need in
        // `finish`. No thread can be added any more, since the acceptor is gone.
        threads.swap(s.connections);
    }
    for (std::thread& thread : threads) thread.join();
    SSL_CTX_free(s.tls);
}

void FakeLinearServer::State::acceptLoop() {
    while (!stopping) {
        int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (stopping) return;
            continue;
        }
        std::lock_guard lock(mutex);
        // Checked again under the mutex, so a socket accepted during the stop is closed here and
        // not served.
        if (stopping) {
            close(socket);
            return;
        }
        // Listed before its thread starts, so `finish` always finds it to remove.
        openSockets.insert(socket);
        connections.emplace_back([this, socket] { serve(socket); });
    }
}

FakeLinearScript FakeLinearServer::State::nextScript(const QString& operation) {
    std::lock_guard lock(mutex);
    // Counts from 1, also when nothing is scripted. With scripts for occurrences 2 and 0, the
    // first request gets the one for 0, the second its own, the third the one for 0 again.
    int occurrence = ++occurrences[operation];
    auto exact = scripts.find({operation, occurrence});
    if (exact != scripts.end()) return exact->second;
    auto every = scripts.find({operation, 0});
    return every != scripts.end() ? every->second : FakeLinearScript();
}

bool FakeLinearServer::State::holdUntilReleased() {
    std::unique_lock lock(mutex);
    ++held;
    changed.notify_all();
    // Waiting for a change of this number, not for a flag, frees just the requests held at the
    // time of release(). If it is 3, release() makes it 4 and they go on; a request held
    // afterwards remembers 4 and waits for 5.
    std::uint64_t generation = releases;
    changed.wait(lock, [&] { return releases != generation || stopping; });
    --held;
    return !stopping;
}

std::size_t FakeLinearServer::State::record(Request request) {
    // Requests are listed in the order they were finished with, which need not be the order of
    // arrival.
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
    return requests.size() - 1;
}

void FakeLinearServer::State::serve(int socket) {
    Connection connection(tls, socket);
    // Each way out of serve() goes through here once. The socket leaves the list and is closed
    // under one lock, so the destructor cannot shut down a number that was reused.
    auto finish = [&](bool graceful) {
        if (graceful) connection.close();
        std::lock_guard lock(mutex);
        openSockets.remove(socket);
        close(socket);
    };
    if (!connection.handshake()) return finish(false);

    QByteArray buffer;
    qsizetype headEnd = -1;
    // A read may also bring the start of the body, which is split off below. A head that passes
    // the limit without its blank line ends the connection unrecorded.
    while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (buffer.size() > kMaxHead || !connection.read(buffer, kMaxHead)) return finish(false);
    }
    Request request;
    QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // value() gives an empty text for a missing part, so a malformed first line leads to a refusal
    // and not to an access out of range.
    QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r')) line.chop(1);
        qsizetype colon = line.indexOf(':');
        if (colon > 0) request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    QByteArray host = request.header("Host").value_or(QByteArray());
    // Drops the port: "api.example:8443" becomes "api.example".
    request.host = host.left(host.lastIndexOf(':') > 0 ? host.lastIndexOf(':') : host.size());
    QByteArray body = buffer.mid(headEnd + 4);
    bool lengthOk = false;
    // The fallback "x" is no number, so a missing length fails just as a malformed one does.
    qint64 contentLength = request.header("Content-Length").value_or("x").toLongLong(&lengthOk);
    const bool expectContinue =
        request.header("Expect").value_or(QByteArray()).compare("100-continue", Qt::CaseInsensitive) == 0;

    auto respond = [&](int status, const QByteArray& payload, const FakeLinearScript& script) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
        head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(payload.size()) +
                "\r\nConnection: close\r\n";
        if (script.retryAfter) head += "Retry-After: " + *script.retryAfter + "\r\n";
        for (const auto& [name, value] : script.headers) head += name + ": " + value + "\r\n";
        connection.write(head + "\r\n" + payload);
    };
    auto refuse = [&](const QString& why) {
        // The reason goes into the record for unexpected(); the client sees a plain 400 without
        // any scripted headers.
        request.unexpected = why;
        request.status = 400;
        record(request);
        respond(400, errorsBody({QString()}), {});
        finish(true);
    };

    if (request.header("Transfer-Encoding") || !lengthOk || contentLength < 0)
        return refuse(QStringLiteral("a request without a plain Content-Length"));

    FakeLinearScript script;
    if (request.method == "PUT") {
        request.operation = FakeLinearServer::kPut;
        // Taken before the checks, so a refused PUT uses up an occurrence too.
        script = nextScript(request.operation);
        Upload* upload = nullptr;
        QString why;
        {
            std::lock_guard lock(mutex);
            // Judges the head before any "100 Continue", so a wrong PUT is refused before its body
            // is asked for. The pointer is not kept, as `uploads` may change once the mutex is
            // free.
            why = checkPut(request, &upload);
        }
        if (!why.isEmpty()) return refuse(why);
        bool continued = false;
        auto sendContinue = [&] {
            if (expectContinue && !continued) connection.write("HTTP/1.1 100 Continue\r\n\r\n");
            continued = true;
        };
        qint64 holdAt = script.holdAtBodyByte.value_or(-1);  // -1: the body is not held
        // With a hold at byte 0 even the "100 Continue" waits for the release.
        if (holdAt != 0) sendContinue();
        Sha256 hash;
        qint64 received = 0;
        auto consume = [&](const QByteArray& bytes) {
            hash.update(bytes);
            received += bytes.size();
        };
        consume(body.left(contentLength));
        while (received < contentLength) {
            // With 100 bytes announced, a hold at 40 and 10 bytes already here, the next reads
            // take at most 30, the request waits at 40, and then the other 60 are read. A hold at
            // or beyond the length never takes effect.
            if (holdAt >= 0 && received >= holdAt) {
                holdAt = -1;
                if (!holdUntilReleased()) return finish(false);
                sendContinue();
            }
            QByteArray chunk;
            qint64 limit = contentLength - received;
            if (holdAt >= 0) limit = std::min(limit, holdAt - received);
            if (!connection.read(chunk, static_cast<qsizetype>(limit))) {
                // Recorded with the bytes that did arrive and status 0, so a test can see how far
                // a broken upload came.
                request.bodyLength = received;
                record(request);
                return finish(false);
            }
            consume(chunk);
        }
        request.bodyLength = received;
        request.bodySha256 = hash.finishHex();
    } else {
        if (contentLength > kMaxPostBody) return refuse(QStringLiteral("a body too large"));
        if (expectContinue && body.size() < contentLength) connection.write("HTTP/1.1 100 Continue\r\n\r\n");
        while (body.size() < contentLength) {
            if (!connection.read(body, static_cast<qsizetype>(contentLength - body.size()))) return finish(false);
        }
        request.body = body;
        request.bodyLength = body.size();
        QJsonObject object = QJsonDocument::fromJson(body).object();
        // An unknown document leaves the name empty: it gets no script, and graphQL() refuses it.
        request.operation = fakeOperationOf(object.value(QStringLiteral("query")).toString());
        request.variables = object.value(QStringLiteral("variables")).toObject();
        if (!request.operation.isEmpty()) script = nextScript(request.operation);
    }

    if (script.hold && !holdUntilReleased()) {
        record(request);
        return finish(false);
    }
    const bool replaced = script.status || !script.errorCodes.isEmpty() || script.body;
    if (script.drop == FakeLinearScript::Drop::beforeApplying) {
        record(request);
        return finish(false);
    }
    // An explicit `apply` beats the default. Status 500 with `apply` true plays a change that was
    // made although the client was told it failed.
    const bool apply = script.apply.value_or(!replaced);

    FakeAnswer answer;
    if (request.method == "PUT") {
        std::lock_guard lock(mutex);
        Upload* upload = nullptr;
        // Checked again because the contents may have changed during the body or a hold, and to
        // get a pointer that is valid under this lock.
        answer.unexpected = checkPut(request, &upload);
        if (answer.unexpected.isEmpty() && apply) {
            ++upload->putCount;
            upload->putLength = request.bodyLength;
            upload->putSha256 = request.bodySha256;
        }
        answer.status = answer.unexpected.isEmpty() ? 200 : 400;
    } else {
        std::lock_guard lock(mutex);
        answer = graphQL(request, apply);
    }
    // The tracker logic runs even when the answer is scripted, so a malformed request is still
    // refused and listed.
    if (!answer.unexpected.isEmpty()) return refuse(answer.unexpected);

    if (replaced) {
        answer.status = script.status.value_or(200);
        // A scripted body goes before error codes, and those before "{}".
        answer.body = script.body ? *script.body
                                  : (!script.errorCodes.isEmpty() ? errorsBody(script.errorCodes) : QByteArray("{}"));
    } else if (script.tamper) {
        QJsonObject whole = QJsonDocument::fromJson(answer.body).object();
        QJsonObject data = whole.value(QStringLiteral("data")).toObject();
        // Called without the mutex, so it may use the server's own members.
        script.tamper(data);
        whole.insert(QStringLiteral("data"), data);
        answer.body = QJsonDocument(whole).toJson(QJsonDocument::Compact);
    }
    if (script.drop == FakeLinearScript::Drop::afterApplying) {
        record(request);
        return finish(false);
    }
    // Recorded before the answer goes out: once a call returns, its request is listed.
    request.status = answer.status;
    record(request);
    respond(answer.status, answer.body, script);
    finish(true);
}

quint16 FakeLinearServer::port() const { return state_->port; }
QByteArray FakeLinearServer::caPem() const { return state_->identity.caCertificate; }
const FakeLinearServer::Options& FakeLinearServer::options() const { return state_->options; }

LinearCurlOptions FakeLinearServer::transportOptions(quint16 port, const QByteArray& caPem) {
    LinearCurlOptions options;
    options.caPem = caPem;
    // In curl's host:port:host:port form, the empty first two fields match any address. URLs keep
    // their real host names, so certificate and Host checks still see them.
    options.connectTo = {"::127.0.0.1:" + QByteArray::number(port)};
    return options;
}

LinearCurlOptions FakeLinearServer::transportOptions() const { return transportOptions(port(), caPem()); }

LinearClient FakeLinearServer::client(std::chrono::seconds idleLimit) const {
    LinearCurlOptions options = transportOptions();
    options.idleLimit = idleLimit;
    return LinearClient(state_->options.apiKey, std::make_shared<LinearCurlTransport>(options), state_->options.hosts);
}

void FakeLinearServer::script(const QString& operation, FakeLinearScript script, int occurrence) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[{operation, occurrence}] = std::move(script);
}

void FakeLinearServer::clearScripts() {
    std::lock_guard lock(state_->mutex);
    // The occurrence counts go on: after three requests of an operation, the next one is still
    // number 4.
    state_->scripts.clear();
}

void FakeLinearServer::release() {
    std::lock_guard lock(state_->mutex);
    ++state_->releases;
    state_->changed.notify_all();
}

bool FakeLinearServer::waitForHeld(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, scaled(timeout), [&] { return state_->held >= count; });
}

std::vector<FakeLinearServer::Request> FakeLinearServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

int FakeLinearServer::count(const QString& operation) const {
    std::lock_guard lock(state_->mutex);
    // Counts recorded requests. One that is being held is not among them yet; use waitForHeld()
    // for that.
    return static_cast<int>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                          [&](const Request& r) { return r.operation == operation; }));
}

std::vector<FakeLinearServer::Request> FakeLinearServer::unexpected() const {
    std::lock_guard lock(state_->mutex);
    std::vector<Request> result;
    for (const Request& r : state_->requests)
        if (!r.unexpected.isEmpty()) result.push_back(r);
    return result;
}

}  // namespace quillstone::testing
