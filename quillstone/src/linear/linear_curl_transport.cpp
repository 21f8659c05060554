/*
 * Runs one HTTPS exchange per call on a private libcurl handle, driven through a multi handle so
 * that a stop request can interrupt the wait. send sets the options, then alternates perform and
 * poll; curl meanwhile calls writeBody, readHeader and progress, which share one Exchange on
 * send's stack. The callbacks report through that Exchange and their return values, and after the
 * loop send turns both, with curl's result code, into a response, Cancelled or a LinearError. The
 * order of the locals in send matters, because their destructors detach and free the curl handles.
 */
#include "linear/linear_curl_transport.h"

#include "linear/linear_error.h"
#include "util/fs.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace quillstone {

namespace {

// The state one send shares with its callbacks. It is declared before the curl handles, so it
// outlives every call that receives a pointer to it.
struct Exchange {
    LinearHTTPResponse response;
    bool tooLarge = false;
    std::stop_token stop;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    size_t bytes = size * count;
    // Checked before appending, so the stored body never exceeds the limit of 8,388,608 bytes.
    // With 8,388,600 stored, a chunk of 8 still fits and a chunk of 9 sets tooLarge.
    if (exchange->response.data.size() + static_cast<std::int64_t>(bytes) > kLinearMaxResponseBytes) {
        exchange->tooLarge = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    exchange->response.data.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// curl passes one header line per call, without a terminating null. Any return value other than
// the full length aborts the transfer, so lines of no interest return bytes too. When Retry-After
// occurs twice in one response the later field wins, even if it cannot be parsed and so resets the
// value to none.
size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    size_t bytes = size * count;
    const QByteArray line(data, static_cast<qsizetype>(bytes));
    if (line.startsWith("HTTP/")) {
        // A new response (after "100 Continue", say): forget the previous one's fields.
        exchange->response.retryAfter.reset();
        return bytes;
    }
    qsizetype colon = line.indexOf(':');
    // Skips lines without a field name, including the blank line that ends the header block.
    if (colon <= 0) return bytes;
    if (line.first(colon).compare("Retry-After", Qt::CaseInsensitive) != 0) return bytes;
    // The field value without the optional white space around it and the line end.
    QByteArray value = line.sliced(colon + 1);
    while (!value.isEmpty() && (value.back() == '\n' || value.back() == '\r')) value.chop(1);
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t')) value.remove(0, 1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t')) value.chop(1);
    exchange->response.retryAfter = parseRetryAfter(value);
    return bytes;
}

// A nonzero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which send reports
// as Cancelled.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(user)->stop.stop_requested() ? 1 : 0;
}

// Owns the easy handle and the two lists. curl keeps pointers to the lists instead of copying
// them, so they are freed only after the handle.
struct EasyHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    ~EasyHandle() {
        curl_easy_cleanup(handle);
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
    }
};

// easy is set only once the handle has been added, so the destructor detaches only what was
// attached. In send this object is declared after EasyHandle and destroyed before it, which keeps
// the order curl asks for: remove, clean up the multi handle, then clean up the easy one.
struct MultiHandle {
    CURLM* handle = curl_multi_init();
    CURL* easy = nullptr;
    ~MultiHandle() {
        if (easy) curl_multi_remove_handle(handle, easy);
        curl_multi_cleanup(handle);
    }
};

// Global initialisation has to precede other curl use; call_once makes concurrent constructors
// wait until the first one has finished it.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

LinearCurlTransport::LinearCurlTransport(LinearCurlOptions options) : options_(std::move(options)) {
    initialiseCurlOnce();
}

LinearHTTPResponse LinearCurlTransport::send(const LinearHTTPRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) throw Cancelled();
    Exchange exchange;
    exchange.stop = stop;

    EasyHandle easy;
    if (!easy.handle) throw LinearError(LinearError::Code::transport);
    CURL* h = easy.handle;
    const QByteArray url = request.url;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    if (!options_.caPem.isEmpty()) {
        // CURL_BLOB_COPY makes curl take its own copy, so the local blob may go out of scope
        // before the transfer starts.
        curl_blob blob{const_cast<char*>(options_.caPem.constData()), static_cast<size_t>(options_.caPem.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    for (const QByteArray& rule : options_.connectTo) easy.connectTo = curl_slist_append(easy.connectTo, rule.constData());
    if (easy.connectTo) curl_easy_setopt(h, CURLOPT_CONNECT_TO, easy.connectTo);

    // The shorter limit wins: a request's 60000 ms against 120000 ms gives 60000. The floor of 1
    // matters because curl reads 0 as no limit at all; the idle time below has the same floor for
    // the same reason.
    auto overall = std::min(request.timeout, options_.overallLimit);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, overall.count())));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, options_.idleLimit.count())));

    // The body is the caller's buffer (CURLOPT_POSTFIELDS does not copy); the
    // method is set as given.
    const QByteArray method = request.method;
    const QByteArray body = request.body;  // shares the caller's bytes
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    // The explicit size lets the body contain zero bytes, as PNG data does; without it curl would
    // measure the body with strlen.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // CURLOPT_POSTFIELDS already selects POST. For PUT only the verb is replaced, and the body
    // still goes out through the same post fields.
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());

    std::vector<QByteArray> lines;
    lines.reserve(request.headers.size());
    for (const auto& [name, value] : request.headers) {
        // "Name;" is curl's way of sending a field with an empty value.
        lines.push_back(value.isEmpty() ? name + ';' : name + ": " + value);
        easy.headers = curl_slist_append(easy.headers, lines.back().constData());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    // curl calls the progress function only while NOPROGRESS is 0.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);

    MultiHandle multi;
    if (!multi.handle || curl_multi_add_handle(multi.handle, h) != CURLM_OK)
        throw LinearError(LinearError::Code::transport);
    multi.easy = h;

    CURLcode result = CURLE_OK;
    {
        // A stop request wakes the wait at once instead of at the next poll timeout.
        CURLM* m = multi.handle;
        // curl_multi_wakeup is the multi call that may come from another thread. The callback
        // object ends with this block, and its destructor waits for a running callback, so the
        // wakeup cannot reach a multi handle that is already cleaned up.
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        for (;;) {
            if (stop.stop_requested()) throw Cancelled();
            int running = 0;
            if (curl_multi_perform(m, &running) != CURLM_OK) throw LinearError(LinearError::Code::transport);
            if (running == 0) break;
            if (curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK)
                throw LinearError(LinearError::Code::transport);
        }
        // perform reports only failures of the multi handle itself; the outcome of the transfer
        // arrives as a DONE message.
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) result = message->data.result;
    }

    // Any failure after a stop request counts as cancelled, whatever code curl gave. An exchange
    // that finished with CURLE_OK is still returned if the stop came too late.
    if (result == CURLE_ABORTED_BY_CALLBACK || (result != CURLE_OK && stop.stop_requested())) throw Cancelled();
    // Must precede the general check: writeBody's abort also arrives as a curl error and would
    // otherwise be reported as transport.
    if (exchange.tooLarge) throw LinearError(LinearError::Code::invalidResponse);
    if (result != CURLE_OK) throw LinearError(LinearError::Code::transport);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) throw LinearError(LinearError::Code::invalidResponse);
    exchange.response.status = status;
    return std::move(exchange.response);
}

}  // namespace quillstone
