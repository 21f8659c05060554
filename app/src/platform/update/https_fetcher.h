#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stop_token>

namespace glimmerpad {

// Plain GET requests over HTTPS with libcurl: no other scheme, no redirect
// (a 3xx answer is refused), the peer verified against the system's
// certificates or the given CA file, a cap on the body. Blocking; call it off
// the GUI thread. Throws UpdateError (insecure, network, tooLarge).
class HttpsFetcher {
public:
    // `caFile` empty: the system's certificate store.
    explicit HttpsFetcher(QString caFile = {});

    QByteArray get(const QString& url, std::int64_t maxBytes, std::stop_token stop = {}) const;

private:
    QString caFile_;
};

}  // namespace glimmerpad
