#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;

namespace glimmerpad::testing {

// An HTTPS server on 127.0.0.1 with a certificate from a certificate
// authority made for the test (its PEM written to caFile()). Answers GET
// requests from a table of paths; one request per connection.
class TestHttpsServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray location;  // for redirects
    };

    TestHttpsServer();
    ~TestHttpsServer();

    QString url(const QString& path) const;
    const QString& caFile() const { return caFile_; }
    void set(const QString& path, Response response);
    int requests() const { return requests_; }

private:
    void serve();

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    QString caFile_;
    QString folder_;
    std::mutex mutex_;
    QMap<QString, Response> routes_;
    std::atomic<int> requests_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace glimmerpad::testing
