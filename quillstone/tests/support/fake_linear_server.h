#pragma once

#include "linear/linear_client.h"
#include "linear/linear_curl_transport.h"
#include "linear/linear_hosts.h"
#include "linear/linear_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillstone::testing {

// How the fake answers one request of an operation (see FakeLinearServer::script).
struct FakeLinearScript {
    enum class Drop { none, beforeApplying, afterApplying };

    std::optional<int> status{};             // answer with this status (body: `body`, an errors list, or "{}")
    std::optional<QByteArray> retryAfter{};  // a "Retry-After" header with exactly this text
    QStringList errorCodes{};                // a GraphQL "errors" answer, one entry per code ("" = no code)
    std::optional<QByteArray> body{};      // this raw body instead of the answer
    Drop drop = Drop::none;                // close the connection without answering
    bool hold = false;                     // read the whole request, then wait for release()
    std::optional<qint64> holdAtBodyByte{};  // PUT only: stop reading the body here until release()
    std::function<void(QJsonObject& data)> tamper{};  // edits the "data" of the normal answer
    QList<QPair<QByteArray, QByteArray>> headers{}; // extra answer headers (Location, Set-Cookie, ...)
    // Whether a mutation is applied. Default: applied when the normal answer is
    // given (tampered or not) and for afterApplying, not for scripted statuses,
    // errors, raw bodies or beforeApplying.
    std::optional<bool> apply{};
};

// A stand-in for the tracker on 127.0.0.1: HTTPS with a CA and a certificate
// for LinearHosts::forTests() made in memory at start, HTTP/1.1 with
// "Expect: 100-continue", one connection per request, its own threads (so a
// child process can be its client: hand it port() and caPem()).
//
// It accepts only the client's ten GraphQL documents byte for byte with their
// exact variables, the configured key and "application/json", and the signed
// PUT of an upload it handed out with the headers it asked for. Anything else
// is answered 400 and listed in unexpected(). Every request is recorded (a PUT
// body as its length and SHA-256). All members may be called from any thread.
class FakeLinearServer {
public:
    struct Options {
        QString apiKey = QStringLiteral("lin_api_fake_key");
        LinearHosts hosts = LinearHosts::forTests();
        int pageSize = 100;  // nodes per teams or projects page
    };

    struct Team {
        QString id, name, key;
    };
    struct Project {
        QString id, name, teamID;
    };
    struct Issue {
        QString id;  // stored in lower case, looked up ignoring case
        QString identifier, url, title;
        std::optional<QString> description;
        QString teamID;
        std::optional<QString> projectID;
    };
    struct Comment {
        QString id;  // lower case
        QString body, url, issueID;
    };
    struct Upload {
        QString id, filename, uploadUrl, assetUrl;
        qint64 size = 0;
        int putCount = 0;
        qint64 putLength = -1;
        QString putSha256;
    };
    struct Request {
        QString operation;  // GraphQL operation name, kPut, or empty when unknown
        QByteArray method, target, host;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;    // POST bodies only
        qint64 bodyLength = 0;
        QString bodySha256; // PUT bodies
        QJsonObject variables;
        int status = 0;     // 0 when the connection was dropped or abandoned
        QString unexpected; // why the request was refused; empty when it was expected

        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    static inline const QString kPut = QStringLiteral("PUT");

    explicit FakeLinearServer(Options options);
    FakeLinearServer();
    ~FakeLinearServer();
    FakeLinearServer(const FakeLinearServer&) = delete;
    FakeLinearServer& operator=(const FakeLinearServer&) = delete;

    quint16 port() const;
    QByteArray caPem() const;
    const Options& options() const;

    // Transport settings that send every host to this server and trust its CA.
    LinearCurlOptions transportOptions() const;
    static LinearCurlOptions transportOptions(quint16 port, const QByteArray& caPem);
    // A client with the configured key and test hosts over a new transport.
    LinearClient client(std::chrono::seconds idleLimit = std::chrono::seconds(30)) const;

    // ---- The tracker's contents.
    void setAccount(const LinearAccount& account);
    LinearAccount account() const;
    void addTeam(const Team& team);
    void removeTeam(const QString& teamID);
    void addProject(const Project& project);
    // A key that the tracker knows but refuses with 401 (an expected answer).
    void addRefusedKey(const QString& key);
    // Hosts and headers of the next upload answers (default: the upload host and one
    // "x-fake-upload" header naming the upload, which the PUT must carry).
    void setUploadHost(const QString& host);
    void setUploadHeaders(const std::optional<QList<QPair<QString, QString>>>& headers);

    void addIssue(const Issue& issue);
    std::optional<Issue> issue(const QString& idOrIdentifier) const;
    std::vector<Issue> issues() const;
    // Tracker-side edits of someone else: title, body, team, deletion.
    void editIssue(const QString& id, const std::function<void(Issue&)>& edit);
    void deleteIssue(const QString& id);
    void addComment(const Comment& comment);
    std::optional<Comment> comment(const QString& id) const;
    std::vector<Comment> comments() const;
    void editComment(const QString& id, const std::function<void(Comment&)>& edit);
    void deleteComment(const QString& id);
    std::vector<Upload> uploads() const;

    // ---- Scripting. `occurrence` counts the requests of `operation` from 1;
    // 0 scripts every request of it that has no script of its own.
    void script(const QString& operation, FakeLinearScript script, int occurrence = 0);
    void clearScripts();
    // Lets every request held so far go on; later ones hold again as scripted.
    void release();
    // Waits until `count` requests are being held; false on timeout (scaled
    // as every deadline of the tests).
    bool waitForHeld(int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // ---- What arrived.
    std::vector<Request> requests() const;
    int count(const QString& operation) const;
    std::vector<Request> unexpected() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillstone::testing
