#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace quillstone {

// The largest response body any exchange accepts (8 MiB; one byte more is
// refused as LinearError::invalidResponse).
inline constexpr std::int64_t kLinearMaxResponseBytes = 8 * 1024 * 1024;

// One request, sent exactly as given: the transport adds, removes and changes
// nothing of the caller's method, URL, headers or body.
struct LinearHTTPRequest {
    QByteArray method;  // "POST" or "PUT"
    QByteArray url;     // absolute https URL text
    std::vector<std::pair<QByteArray, QByteArray>> headers;  // in order, names as written
    QByteArray body;    // implicitly shared: passing a request never copies the bytes
    std::chrono::milliseconds timeout{60000};

    // Sets `name` (compared without regard to case), replacing every earlier
    // value of that field.
    void setHeader(const QByteArray& name, const QByteArray& value);
};

// One HTTP answer: the whole body, the status as received (a 3xx when a
// redirect was refused) and the "Retry-After" seconds when the header held a
// whole decimal number.
struct LinearHTTPResponse {
    QByteArray data;
    std::int64_t status = 0;
    std::optional<std::int64_t> retryAfter;
};

// The narrow interface every exchange of the client goes through. `send`
// blocks the calling thread until the whole answer is in; every HTTP status is
// a success. It throws Cancelled when `stop` is requested, and LinearError
// (invalidResponse for an oversized body, transport for any failed exchange)
// otherwise. Implementations must allow any number of concurrent calls.
class LinearHTTPTransport {
public:
    virtual ~LinearHTTPTransport() = default;
    virtual LinearHTTPResponse send(const LinearHTTPRequest& request, std::stop_token stop) = 0;
};

// Reads a "Retry-After" field value: an optional sign and one or more ASCII
// digits, nothing else, within the signed 64-bit range. Anything else (a date,
// a fraction, blanks, an empty value, an out-of-range number) gives none.
std::optional<std::int64_t> parseRetryAfter(QByteArrayView value);

}  // namespace quillstone
