/*
 * Implements header replacement for requests and the strict integer parser behind the response's
 * retryAfter.
 */
#include "linear/linear_http_transport.h"

#include <algorithm>
#include <limits>

namespace quillstone {

void LinearHTTPRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    // Erasing before appending leaves one entry per name, and a replaced field moves to the end of
    // the list.
    std::erase_if(headers, [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.emplace_back(name, value);
}

std::optional<std::int64_t> parseRetryAfter(QByteArrayView value) {
    qsizetype i = 0;
    bool negative = false;
    if (!value.isEmpty() && (value[0] == '+' || value[0] == '-')) {
        negative = value[0] == '-';
        i = 1;
    }
    if (i >= value.size()) return std::nullopt;
    // Accumulate as a negative number so that the minimum fits.
    std::int64_t result = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < value.size(); ++i) {
        char c = value[i];
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Tests before multiplying, so the next line cannot overflow. "120" runs through -1, -12
        // and -120, then becomes 120; "-9223372036854775808" just fits, while the same digits
        // without the sign give none.
        if (result < (min + digit) / 10) return std::nullopt;
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == min) return std::nullopt;
        result = -result;
    }
    return result;
}

}  // namespace quillstone
