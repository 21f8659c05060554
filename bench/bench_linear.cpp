// The tracker client's hot paths: decoding a large page, uploading a large
// image over loopback TLS, and how fast a stop ends an exchange.
#include "fake_linear_server.h"
#include "linear/linear_client.h"
#include "linear/linear_curl_transport.h"
#include "linear/linear_documents.h"
#include "linear/linear_error.h"
#include "util/fs.h"
#include "support/repetitions.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <future>
#include <map>
#include <sys/resource.h>

using namespace quillstone;
using namespace quillstone::testing;

namespace {

// Answers every request with the same body.
class FixedTransport : public LinearHTTPTransport {
public:
    explicit FixedTransport(QByteArray body) : body_(std::move(body)) {}
    // Copying `body_` into the response shares its buffer (QByteArray is implicitly shared), so an
    // 8 MiB page costs no copy per request and the decoding is what gets timed.
    LinearHTTPResponse send(const LinearHTTPRequest&, std::stop_token) override { return {body_, 200, {}}; }

private:
    QByteArray body_;
};

// One teams page of just under 8 MiB: `nodes` teams whose names fill it. The
// tracker sends at most 100 nodes a page, so 100 is the real shape of a large
// page; 85,000 short nodes is the worst case for decoding.
const QByteArray& teamsPage(int nodes) {
    // Each page is built once per node count. Adding another count leaves earlier references
    // valid, because std::map does not move its elements.
    static std::map<int, QByteArray> pages;
    QByteArray& page = pages[nodes];
    if (!page.isEmpty()) return page;
    // About 97 bytes of a node are not its name; a name character takes 8/3 bytes.
    const qsizetype nameLength = std::max<qsizetype>((8'250'000 / nodes - 97) * 3 / 8, 16);
    // The filler is five Hangul syllables of 3 bytes and a space, 16 bytes for 6 characters, hence
    // 8/3. 100 nodes give names of (82,500 - 97) * 3 / 8 = 30,901 characters; 85,000 nodes compute
    // 0, so the floor of 16 applies.
    QJsonArray list;
    for (int i = 0; i < nodes; ++i) {
        // The number keeps names distinct. The filler is added whole and may overshoot, so the
        // name is cut to length below: "Team 84999 " grows from 11 to 17 characters and loses one.
        QString name = QString("Team %1 ").arg(i);
        while (name.size() < nameLength) name += QString::fromUtf8("엔지니어링 ");
        list.append(QJsonObject{{"id", QString("2f1c9a7e-55d1-4c0b-9d7e-%1").arg(i, 12, 10, QChar('0'))},
                                {"name", name.left(nameLength)},
                                {"key", QString("T%1").arg(i)}});
    }
    // There must be no next page: FixedTransport would answer a request for one with this same
    // page again.
    QJsonObject data{{"teams", QJsonObject{{"nodes", list},
                                           {"pageInfo", QJsonObject{{"hasNextPage", false}, {"endCursor", QJsonValue()}}}}}};
    page = QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
    return page;
}

void BM_TeamsPageDecode(benchmark::State& state) {
    const QByteArray& page = teamsPage(static_cast<int>(state.range(0)));
    LinearClient client("lin_api_bench", std::make_shared<FixedTransport>(page), LinearHosts::forTests());
    size_t teams = 0;
    for (auto _ : state) teams = client.teams({}).size();
    // Checked once, after the timing, so that a decode that lost teams is not reported as a fast
    // one.
    if (teams != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong team count");
    state.counters["MiB"] = page.size() / 1048576.0;
}
BENCHMARK(BM_TeamsPageDecode)->Arg(100)->Arg(85000)->Unit(benchmark::kMillisecond);

// The share of BM_TeamsPageDecode that is Qt's JSON parser alone, over the same bytes; the
// difference is the client's own work.
void BM_TeamsPageParseOnly(benchmark::State& state) {
    const QByteArray& page = teamsPage(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(page));
}
BENCHMARK(BM_TeamsPageParseOnly)->Arg(100)->Arg(85000)->Unit(benchmark::kMillisecond);

// Arrays opened and never closed, filling a response to exactly the size limit. The only accepted
// outcome is an invalidResponse error; returning normally fails the benchmark too.
void BM_EightMiBOfBrackets(benchmark::State& state) {
    const QByteArray brackets(kLinearMaxResponseBytes, '[');
    for (auto _ : state) {
        try {
            LinearClient::evaluate({brackets, 200, {}});
            state.SkipWithError("8 MiB of [ decoded");
        } catch (const LinearError& error) {
            if (error != LinearError(LinearError::Code::invalidResponse)) state.SkipWithError("not invalidResponse");
        }
    }
}
BENCHMARK(BM_EightMiBOfBrackets)->Unit(benchmark::kMillisecond);

constexpr qsizetype kUploadBytes = 64 << 20;

// Started on first use and shared by the benchmarks below, so scripts and uploads left by one are
// still there for the next.
FakeLinearServer& server() {
    static FakeLinearServer instance;
    return instance;
}

const QByteArray& uploadBuffer() {
    static const QByteArray buffer = [] {
        QByteArray bytes(kUploadBytes, Qt::Uninitialized);
        // Writes every byte, which the uninitialized buffer needs. The cast keeps bits 24 to 31 of
        // the product: i = 0 gives 0, 1 gives 0x9E, 2 gives 0x3C.
        for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
        return bytes;
    }();
    return buffer;
}

// Linux reports ru_maxrss in KiB. It is the highest value since the process started and never
// falls, so it includes benchmarks run earlier and the 64 MiB source buffer.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_UploadPNG64MiB(benchmark::State& state) {
    LinearClient client = server().client();
    const QByteArray& png = uploadBuffer();
    for (auto _ : state) benchmark::DoNotOptimize(client.uploadPNG(png, "bench.png", {}));
    state.SetBytesProcessed(state.iterations() * kUploadBytes);
    state.counters["peakMiB"] = peakMiB();
}
BENCHMARK(BM_UploadPNG64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A signed upload address of the fake, asked for once with the client's own mutation.
QByteArray signedUploadUrl() {
    LinearCurlTransport transport(server().transportOptions());
    LinearHTTPRequest request;
    request.method = "POST";
    request.url = "https://api.linear.test/graphql";
    request.headers = {{"Authorization", server().options().apiKey.toUtf8()}, {"Content-Type", "application/json"}};
    QJsonObject variables{{"size", static_cast<qint64>(kUploadBytes)}, {"name", "bare.png"}};
    request.body = QJsonDocument(QJsonObject{{"query", linear_documents::upload}, {"variables", variables}})
                       .toJson(QJsonDocument::Compact);
    // Missing keys turn into empty objects and strings here, so an answer without an upload yields
    // an empty URL, not an exception.
    QJsonObject answer = QJsonDocument::fromJson(transport.send(request, {}).data).object();
    QJsonObject file = answer["data"].toObject()["fileUpload"].toObject()["uploadFile"].toObject();
    return file["uploadUrl"].toString().toUtf8();
}

// The reference for BM_UploadPNG64MiB: the same number of bytes sent with plain libcurl. A new
// handle per iteration puts the connection and TLS handshake inside the measured time.
void BM_BareCurlPut64MiB(benchmark::State& state) {
    static bench::RepetitionStops stops;
    if (stops.stoppedBefore(state)) return;
    const QByteArray url = signedUploadUrl();
    const QByteArray& body = uploadBuffer();
    const QByteArray ca = server().caPem();
    const QByteArray connectTo = server().transportOptions().connectTo.front();
    // Has to come after signedUploadUrl(), which requests the upload whose id is read here as the
    // latest one.
    const QByteArray marker = "x-fake-upload: " + server().uploads().back().id.toUtf8();
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: image/png");
        headers = curl_slist_append(headers, "Cache-Control: public, max-age=31536000");
        headers = curl_slist_append(headers, marker.constData());
        curl_slist* connect = curl_slist_append(nullptr, connectTo.constData());
        curl_blob blob{const_cast<char*>(ca.constData()), static_cast<size_t>(ca.size()), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
        // Redirects only the connection to the fake; the host name in the URL still serves for the
        // Host header and the certificate check.
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // CURLOPT_POSTFIELDS selects POST, so the method name is replaced to send the same body as
        // a PUT.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        // The size must be explicit: without it libcurl measures the body with strlen, and its
        // first byte is 0, so nothing would be sent. libcurl does not copy the body, which must
        // outlive the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // Discards the answer, which libcurl would otherwise print to stdout. The plus turns the
        // lambda into the function pointer a variadic call needs.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The lists are freed only after the transfer, since libcurl keeps pointers to them.
        curl_slist_free_all(headers);
        curl_slist_free_all(connect);
        curl_easy_cleanup(curl);
        // An HTTP error status still returns CURLE_OK, so both are checked.
        if (result != CURLE_OK || status != 200) stops.stop(state, "bare PUT failed");
    }
    state.SetBytesProcessed(state.iterations() * kUploadBytes);
}
BENCHMARK(BM_BareCurlPut64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Time from the stop request to the Cancelled error.
template <class Send>
void measureStop(benchmark::State& state, const FakeLinearScript& script, const QString& operation, Send send) {
    double worst = 0;
    for (auto _ : state) {
        server().clearScripts();
        server().script(operation, script);
        // New for each iteration, because a stop request cannot be withdrawn.
        std::stop_source stop;
        // Needs its own thread: a deferred task would start only at get(), and waitForHeld() would
        // wait for a request not yet sent. The result is true for Cancelled alone; finishing
        // normally or any other exception gives false.
        auto pending = std::async(std::launch::async, [&] {
            try {
                send(stop.get_token());
            } catch (const Cancelled&) {
                return true;
            } catch (...) {
            }
            return false;
        });
        if (!server().waitForHeld()) state.SkipWithError("the request was not held");
        QElapsedTimer timer;
        // Started before request_stop(), which runs registered stop callbacks before it returns.
        // The time ends when the sending thread has finished unwinding.
        timer.start();
        stop.request_stop();
        bool cancelled = pending.get();
        double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds * 1000);
        // Released only after the exchange has ended, so the server's answer cannot be what ended
        // it.
        server().release();
        if (!cancelled) state.SkipWithError("not Cancelled");
    }
    server().clearScripts();
    state.counters["worst_ms"] = worst;
}

// The fake holds the PUT at 16 MiB of the 64 MiB body, so the stop arrives with most of the image
// unsent.
void BM_StopMidPut(benchmark::State& state) {
    LinearClient client = server().client();
    measureStop(state, {.holdAtBodyByte = 16 << 20}, FakeLinearServer::kPut,
                [&](std::stop_token stop) { client.uploadPNG(uploadBuffer(), "stop.png", stop); });
}
BENCHMARK(BM_StopMidPut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The request is held without an answer, so the stop has to interrupt a wait, not a transfer in
// progress.
void BM_StopWhileSilent(benchmark::State& state) {
    LinearClient client = server().client();
    measureStop(state, {.hold = true}, "GlimmerpadAccount", [&](std::stop_token stop) { client.account(stop); });
}
// The count is fixed because only the brief stop is timed; left to choose, the library would
// repeat the much longer set-up many times.
BENCHMARK(BM_StopWhileSilent)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
