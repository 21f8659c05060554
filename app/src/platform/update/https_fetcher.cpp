/*
 * Downloads one HTTPS resource into memory and blocks until it ends. get() builds a fresh libcurl
 * handle for each call and shares a Transfer on its stack with two callbacks: collect gathers the
 * body and enforces the cap, progress watches the stop token. Afterwards get() turns the HTTP
 * status, the cap flag and libcurl's result into either the body or an UpdateError.
 */
#include "platform/update/https_fetcher.h"

#include "platform/update/update_error.h"

#include <curl/curl.h>

#include <memory>

namespace glimmerpad {

namespace {

struct Transfer {
    QByteArray body;
    std::int64_t maxBytes = 0;
    bool tooLarge = false;
    std::stop_token stop;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto bytes = static_cast<std::int64_t>(size * count);
    // A body of exactly maxBytes passes. The flag is needed because libcurl reports the short
    // return only as a write error, which get() would otherwise map to network.
    if (transfer->body.size() + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;  // aborts the transfer
    }
    transfer->body.append(data, static_cast<qsizetype>(bytes));
    return size * count;
}

// A non-zero return makes libcurl abort, so a requested stop leaves get() as a network error.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

HttpsFetcher::HttpsFetcher(QString caFile) : caFile_(std::move(caFile)) {}

QByteArray HttpsFetcher::get(const QString& url, std::int64_t maxBytes, std::stop_token stop) const {
    if (!url.startsWith(QStringLiteral("https://"))) throw UpdateError(UpdateError::Code::insecure);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw UpdateError(UpdateError::Code::network);
    Transfer transfer;
    transfer.maxBytes = maxBytes;
    transfer.stop = stop;
    const QByteArray address = url.toUtf8();
    const QByteArray ca = caFile_.toLocal8Bit();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    // Refuses early when the server announces a larger body; collect counts what really arrives.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    // Less than one byte per second for 60 seconds ends the transfer. The total time has no limit,
    // so a large archive can finish on a slow line.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Glimmerpad updater");
    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Since redirects are not followed, a 3xx answer can end with CURLE_OK; the status is
    // therefore judged before the result.
    if (status >= 300 && status < 400) throw UpdateError(UpdateError::Code::insecure);
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) throw UpdateError(UpdateError::Code::tooLarge);
    if (result == CURLE_UNSUPPORTED_PROTOCOL) throw UpdateError(UpdateError::Code::insecure);
    if (result != CURLE_OK || status != 200) throw UpdateError(UpdateError::Code::network);
    return transfer.body;
}

}  // namespace glimmerpad
