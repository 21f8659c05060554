#pragma once

#include "linear/linear_http_transport.h"

#include <QByteArray>
#include <QList>
#include <chrono>

namespace quillstone {

// Settings of the libcurl transport. The defaults are production; tests hand
// in their CA and a connect-to rule that sends every host to a local server.
struct LinearCurlOptions {
    // PEM certificates trusted instead of the system's store; empty uses the
    // system store. Verification of peer and host is always on.
    QByteArray caPem;
    // CURLOPT_CONNECT_TO entries such as "::127.0.0.1:4443".
    QList<QByteArray> connectTo;
    // A transfer slower than one byte a second for this long fails (whole seconds, at least 1).
    std::chrono::seconds idleLimit{30};
    // The longest time for a whole exchange; a request's own timeout may be shorter.
    std::chrono::milliseconds overallLimit{120000};
};

// The transport over libcurl. Each send uses a new easy handle of its own: no
// cookies, cache, netrc or proxy from the environment, https only, redirects
// returned and never followed, TLS verification always on. The body stops at
// kLinearMaxResponseBytes. A stop request ends the exchange at once (Cancelled).
// A PUT or POST body is handed to curl as the caller's buffer, never copied.
// Stateless and safe for concurrent use.
class LinearCurlTransport : public LinearHTTPTransport {
public:
    explicit LinearCurlTransport(LinearCurlOptions options = {});

    LinearHTTPResponse send(const LinearHTTPRequest& request, std::stop_token stop) override;

private:
    LinearCurlOptions options_;
};

}  // namespace quillstone
