// The curl transport against the fake tracker on 127.0.0.1.
#include "fake_linear_server.h"
#include "linear_test_support.h"

#include "linear/linear_curl_transport.h"
#include "linear/linear_documents.h"
#include "util/fs.h"

#include <QElapsedTimer>
#include <future>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace quillstone;
using namespace quillstone::testing;
using namespace lineartest;

namespace {

using Code = LinearError::Code;

// A request the fake accepts: the account query.
LinearHTTPRequest accountRequest(const FakeLinearServer& server) {
    // Built by hand, without LinearClient, so these tests see the transport's own result before
    // any client logic reads it. The key comes from the server's options, so the fake accepts it.
    LinearHTTPRequest request;
    request.method = "POST";
    request.url = "https://api.linear.test/graphql";
    request.headers = {{"Authorization", server.options().apiKey.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = QJsonDocument(QJsonObject{{"query", linear_documents::account}, {"variables", QJsonObject()}})
                       .toJson(QJsonDocument::Compact);
    return request;
}

// Returns false both when nothing is thrown and when something else is, so a stop reported as an
// ordinary LinearError fails the check.
template <class F>
bool throwsCancelled(F&& fn) {
    try {
        fn();
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace

// The limit is inclusive: a body of exactly kLinearMaxResponseBytes is returned whole, and one
// byte more is refused as invalidResponse. The last argument of script() picks which request,
// counted from 1, gets the answer.
TEST(LinearTransport, BodyLimitIsEightMebibytes) {
    FakeLinearServer server;
    LinearCurlTransport transport(server.transportOptions());
    server.script("GlimmerpadAccount", {.body = QByteArray(kLinearMaxResponseBytes, 'x')}, 1);
    server.script("GlimmerpadAccount", {.body = QByteArray(kLinearMaxResponseBytes + 1, 'x')}, 2);
    LinearHTTPResponse response = transport.send(accountRequest(server), {});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.data.size(), kLinearMaxResponseBytes);
    EXPECT_EQ(linearErrorOf([&] { transport.send(accountRequest(server), {}); }), LinearError(Code::invalidResponse));
    EXPECT_TRUE(server.unexpected().empty());
}

// The transport returns a status as data and throws for none of these; judging it is left to the
// caller. Two requests in total, both to /graphql, show that the Location address was never asked
// for.
TEST(LinearTransport, ReturnsEveryStatusAndARedirectUnfollowed) {
    FakeLinearServer server;
    LinearCurlTransport transport(server.transportOptions());
    server.script("GlimmerpadAccount",
                  {.status = 302, .body = "moved", .headers = {{"Location", "https://api.linear.test/elsewhere"}}}, 1);
    server.script("GlimmerpadAccount", {.status = 503, .body = "busy"}, 2);
    LinearHTTPResponse redirect = transport.send(accountRequest(server), {});
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.data, "moved");
    EXPECT_EQ(transport.send(accountRequest(server), {}).status, 503);
    for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/graphql");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(LinearTransport, RetryAfterTable) {
    // Accepted is an optional sign followed by decimal digits and nothing else. Spaces are not
    // trimmed, a date or a fraction gives none, and leading zeros are harmless (007 is 7). The
    // whole signed 64-bit range fits, ends included; 12345678901234567890 lies above INT64_MAX and
    // gives none instead of a clamped or wrapped number.
    const std::vector<std::pair<QByteArray, std::optional<std::int64_t>>> cases = {
        {"120", 120}, {"+5", 5}, {"-5", -5}, {"007", 7}, {"", std::nullopt}, {"1.5", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt}, {"12345678901234567890", std::nullopt},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {" 5", std::nullopt},
        {"5 ", std::nullopt}, {"+", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseRetryAfter(text), expected) << text.constData();

    // Through the wire: the header is read whatever its case; none without it.
    FakeLinearServer server;
    LinearCurlTransport transport(server.transportOptions());
    server.script("GlimmerpadAccount", {.status = 429, .headers = {{"retry-after", "120"}}}, 1);
    // A header that is present but unreadable ends up the same as a missing one, which the third,
    // unscripted request shows.
    server.script("GlimmerpadAccount", {.status = 429, .retryAfter = "1.5"}, 2);
    EXPECT_EQ(transport.send(accountRequest(server), {}).retryAfter, 120);
    EXPECT_EQ(transport.send(accountRequest(server), {}).retryAfter, std::nullopt);
    EXPECT_EQ(transport.send(accountRequest(server), {}).retryAfter, std::nullopt);
}

TEST(LinearTransport, FailedExchangesAreTransportErrors) {
    // A closed port: bind one, then close it before connecting.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind() lets the system choose a free one and
    // getsockname() reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket never listened and is now closed, so a connection to its port finds nobody there.
    close(probe);
    FakeLinearServer server;
    // The port is kept in network byte order, hence ntohs before it goes into the options. The
    // server still supplies the CA, so the closed port is the only thing wrong.
    LinearCurlOptions closed = FakeLinearServer::transportOptions(ntohs(address.sin_port), server.caPem());
    EXPECT_EQ(linearErrorOf([&] { LinearCurlTransport(closed).send(accountRequest(server), {}); }),
              LinearError(Code::transport));

    // A server that goes silent: the overall limit ends the exchange.
    LinearCurlOptions impatient = server.transportOptions();
    // Without this short limit the exchange would wait on the held request for as long as the
    // default allows.
    impatient.overallLimit = std::chrono::milliseconds(300);
    server.script("GlimmerpadAccount", {.hold = true});
    EXPECT_EQ(linearErrorOf([&] { LinearCurlTransport(impatient).send(accountRequest(server), {}); }),
              LinearError(Code::transport));

    // An untrusted certificate and a dropped connection fail the same way.
    LinearCurlOptions untrusted = server.transportOptions();
    // The CA belongs to a second, temporary server, so it does not vouch for the certificate of
    // the one being contacted.
    untrusted.caPem = FakeLinearServer().caPem();
    // The held answer from the previous step has to go first, or the next exchange could fail by
    // waiting rather than by its certificate.
    server.clearScripts();
    server.release();
    EXPECT_EQ(linearErrorOf([&] { LinearCurlTransport(untrusted).send(accountRequest(server), {}); }),
              LinearError(Code::transport));
    server.script("GlimmerpadAccount", {.drop = FakeLinearScript::Drop::beforeApplying});
    EXPECT_EQ(linearErrorOf([&] { LinearCurlTransport(server.transportOptions()).send(accountRequest(server), {}); }),
              LinearError(Code::transport));
}

// Covers a stop before the exchange and one during it. A token that is already stopped must
// prevent the request altogether, hence the zero requests at the server.
TEST(LinearTransport, StopEndsTheExchangeAsCancelled) {
    FakeLinearServer server;
    LinearCurlTransport transport(server.transportOptions());
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(throwsCancelled([&] { transport.send(accountRequest(server), stopped.get_token()); }));
    EXPECT_EQ(server.requests().size(), 0u);

    // While the server is silent.
    server.script("GlimmerpadAccount", {.hold = true});
    std::stop_source stop;
    // The async policy puts the call on its own thread. A deferred one would not start until
    // get(), and waitForHeld() below would wait for a request nobody had sent.
    auto pending = std::async(std::launch::async, [&] {
        return throwsCancelled([&] { transport.send(accountRequest(server), stop.get_token()); });
    });
    // Stopping only once the server holds the request makes this a stop in mid-exchange; an
    // earlier one would merely repeat the case above.
    ASSERT_TRUE(server.waitForHeld());
    QElapsedTimer timer;
    timer.start();
    stop.request_stop();
    // get() joins the worker, so the time measured runs from the stop request to the end of the
    // call. It must stay below a second although the server is still silent.
    EXPECT_TRUE(pending.get());
    EXPECT_LT(timer.elapsed(), 1000);
    // Released only after the measurement, so that an answer from the server cannot be what ended
    // the call.
    server.release();
}

TEST(LinearTransport, StopMidPutIsCancelled) {
    FakeLinearServer server;
    LinearClient client = server.client();
    // The server stops reading at 1 MiB (1 << 20) of an 8 MiB body, so the stop falls while the
    // client still has data to send.
    server.script(FakeLinearServer::kPut, {.holdAtBodyByte = 1 << 20});
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] {
        // This goes through the whole client: the upload address is requested first and the PUT
        // follows. Cancelled must come out unchanged, not wrapped as a LinearError.
        return throwsCancelled([&] { client.uploadPNG(QByteArray(8 << 20, 'p'), "a.png", stop.get_token()); });
    });
    ASSERT_TRUE(server.waitForHeld());
    stop.request_stop();
    EXPECT_TRUE(pending.get());
    server.release();
}

TEST(LinearTransport, NothingCarriesOverAndTheEnvironmentProxyIsIgnored) {
    FakeLinearServer server;
    LinearCurlTransport transport(server.transportOptions());
    // The first answer sets a cookie for the whole host; the second request on the same transport
    // must not send it back.
    server.script("GlimmerpadAccount", {.headers = {{"Set-Cookie", "session=1; Path=/; Secure"}}}, 1);
    // All three variables name a proxy on port 1 of this machine. If the transport heeded one of
    // them, the requests would go there instead of reaching the fake.
    qputenv("https_proxy", "http://127.0.0.1:1");
    qputenv("HTTPS_PROXY", "http://127.0.0.1:1");
    qputenv("ALL_PROXY", "http://127.0.0.1:1");
    EXPECT_EQ(transport.send(accountRequest(server), {}).status, 200);
    EXPECT_EQ(transport.send(accountRequest(server), {}).status, 200);
    // The environment belongs to the whole process, so the variables are removed before other
    // tests run.
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    qunsetenv("ALL_PROXY");
    std::vector<FakeLinearServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
    EXPECT_TRUE(server.unexpected().empty());
}
