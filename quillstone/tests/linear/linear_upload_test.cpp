// The image upload: its checks before the PUT, and the PUT against the fake tracker.
#include "fake_linear_server.h"
#include "linear_test_support.h"

#include "storage/image_storage_error.h"
#include "util/sha256.h"

#include <QJsonArray>

using namespace quillstone;
using namespace quillstone::testing;
using namespace lineartest;

namespace {

using Code = LinearError::Code;

// Builds the answer to the request that asks for an upload address. An Undefined `headers` leaves
// the member out altogether, which the client treats differently from an empty list.
QJsonObject uploadAnswer(const QString& uploadUrl, const QString& assetUrl, const QJsonValue& headers = QJsonArray(),
                         bool success = true) {
    QJsonObject file{{"uploadUrl", uploadUrl}, {"assetUrl", assetUrl}, {"headers", headers}};
    if (headers.isUndefined()) file.remove("headers");
    return {{"fileUpload", QJsonObject{{"success", success}, {"uploadFile", file}}}};
}

// A list with a single entry, in the key and value form the answer uses.
QJsonArray header(const QString& key, const QString& value) { return {QJsonObject{{"key", key}, {"value", value}}}; }

const QString kPutUrl = "https://uploads.linear.test/signed/1?sig=x";
const QString kAsset = "https://uploads.linear.test/org/1/a.png";

}  // namespace

// Each case feeds the client one prepared answer and checks whether the PUT goes out. A refusal
// has to come before the image leaves, so the number of requests matters as much as the error.
TEST(LinearUpload, AnswerChecksTable) {
    struct Case {
        const char* name;
        QJsonObject data;
        std::optional<LinearError> expected;  // none: the PUT is sent
    };
    const LinearError unsafe(Code::unsafeUpload);
    auto answer = [](const QString& put, const QString& asset = kAsset) { return uploadAnswer(put, asset); };
    // Returned headers are to be copied into the PUT, so names that carry credentials, choose the
    // host or steer the connection are refused, in capitals or not. So are names that are not
    // tokens and values with control characters, since a line break would start a new header.
    // Content-Length passes only as the exact text of the size: "png" has 3 bytes, so "3" is
    // accepted while "4" and "+3" are not.
    auto withHeader = [](const QString& key, const QString& value) { return uploadAnswer(kPutUrl, kAsset, header(key, value)); };
    // Two errors are kept apart: an answer lacking a required part of its headers is
    // invalidResponse, and one that is complete but not acceptable is unsafeUpload. A refused or
    // absent uploadFile belongs to the second kind.
    const std::vector<Case> cases = {
        {"plain", answer(kPutUrl), std::nullopt},
        {"explicit port 443 and a query", answer("https://uploads.linear.test:443/p?a=b&c=d"), std::nullopt},
        {"storage domain", answer("https://storage.cloud.test/b/o"), std::nullopt},
        {"storage subdomain", answer("https://bucket.storage.cloud.test/o"), std::nullopt},
        {"second storage subdomain", answer("https://bucket.objects.test/o"), std::nullopt},
        {"bare second storage domain", answer("https://objects.test/o"), unsafe},
        {"ends with the storage domain without a dot", answer("https://evilstorage.cloud.test/o"), unsafe},
        {"another host", answer("https://api.linear.test/o"), unsafe},
        {"upload host in capitals", answer("https://UPLOADS.linear.test/o"), unsafe},
        {"plain http", answer("http://uploads.linear.test/o"), unsafe},
        {"user name", answer("https://user@uploads.linear.test/o"), unsafe},
        {"password", answer("https://user:pw@uploads.linear.test/o"), unsafe},
        {"at sign hiding the host", answer("https://uploads.linear.test@evil.test/o"), unsafe},
        {"port 8443", answer("https://uploads.linear.test:8443/o"), unsafe},
        {"fragment", answer("https://uploads.linear.test/o#f"), unsafe},
        {"upload URL that does not parse", answer("https://uploads.linear.test/a b"), unsafe},
        {"asset on a storage domain", answer(kPutUrl, "https://storage.cloud.test/a.png"), unsafe},
        {"asset with a fragment", answer(kPutUrl, kAsset + "#x"), unsafe},
        {"asset with >", answer(kPutUrl, kAsset + ">"), unsafe},
        {"asset with a line feed", answer(kPutUrl, kAsset + "\n"), unsafe},
        {"not successful", uploadAnswer(kPutUrl, kAsset, QJsonArray(), false), unsafe},
        {"no uploadFile", {{"fileUpload", QJsonObject{{"success", true}, {"uploadFile", QJsonValue()}}}}, unsafe},
        {"no headers member", uploadAnswer(kPutUrl, kAsset, QJsonValue(QJsonValue::Undefined)), LinearError(Code::invalidResponse)},
        {"header without value", uploadAnswer(kPutUrl, kAsset, QJsonArray{QJsonObject{{"key", "a"}}}), LinearError(Code::invalidResponse)},
        {"a harmless header", withHeader("x-goog-meta", "v"), std::nullopt},
        {"Content-Length equal", withHeader("Content-Length", "3"), std::nullopt},
        {"Authorization", withHeader("Authorization", "x"), unsafe},
        {"COOKIE", withHeader("COOKIE", "x"), unsafe},
        {"Host", withHeader("Host", "x"), unsafe},
        {"Proxy-Authorization", withHeader("Proxy-Authorization", "x"), unsafe},
        {"line feed in name", withHeader("x-a\nb", "x"), unsafe},
        {"carriage return in value", withHeader("x-a", "x\ry"), unsafe},
        {"Transfer-Encoding", withHeader("Transfer-Encoding", "chunked"), unsafe},
        {"Connection", withHeader("connection", "close"), unsafe},
        {"Upgrade", withHeader("Upgrade", "h2c"), unsafe},
        {"TE", withHeader("TE", "trailers"), unsafe},
        {"Trailer", withHeader("Trailer", "x"), unsafe},
        {"Keep-Alive", withHeader("Keep-Alive", "1"), unsafe},
        {"Expect", withHeader("Expect", "100-continue"), unsafe},
        {"Proxy-Connection", withHeader("Proxy-Connection", "x"), unsafe},
        {"Content-Length other", withHeader("Content-Length", "4"), unsafe},
        {"Content-Length signed", withHeader("Content-Length", "+3"), unsafe},
        {"name not a token", withHeader("x a", "v"), unsafe},
        {"empty name", withHeader("", "v"), unsafe},
        {"control character in value", withHeader("x-a", QString("a") + QChar(1)), unsafe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<ScriptedTransport>();
        transport->answerData(c.data);
        // The second answer is for the PUT and is queued only where one is expected. In a refused
        // case a stray PUT would find the queue empty and fail the test by itself.
        if (!c.expected) transport->answer(200, "");
        LinearClient client(kKey, transport, LinearHosts::forTests());
        if (c.expected) {
            EXPECT_EQ(linearErrorOf([&] { client.uploadPNG("png", "a.png", {}); }), c.expected);
            EXPECT_EQ(transport->requests.size(), 1u);  // no PUT
        } else {
            // The caller gets the asset address, not the signed address the bytes were sent to.
            EXPECT_EQ(client.uploadPNG("png", "a.png", {}), kAsset);
            ASSERT_EQ(transport->requests.size(), 2u);
            const LinearHTTPRequest& put = transport->requests[1];
            EXPECT_EQ(put.method, "PUT");
            EXPECT_EQ(put.body, "png");
            EXPECT_EQ(put.body.constData(), transport->requests[1].body.constData());
            for (const auto& [name, value] : put.headers) {
                // The API key must not travel to the storage host. A returned Content-Length is
                // checked and then dropped, as the transport sets its own; names are compared in
                // small letters because any case is possible.
                EXPECT_NE(name.toLower(), "authorization");
                EXPECT_NE(name.toLower(), "content-length");
            }
        }
    }
}

TEST(LinearUpload, SizeBoundsAreCheckedBeforeAnyRequest) {
    auto transport = std::make_shared<ScriptedTransport>();
    LinearClient client(kKey, transport, LinearHosts::forTests());
    // True only for ImageStorageError::invalidImage. A LinearError, or no error at all, gives
    // false, so the size check cannot be confused with a failure of the request.
    auto imageError = [&](const QByteArray& png) {
        try {
            client.uploadPNG(png, "a.png", {});
        } catch (const ImageStorageError& error) {
            return error == ImageStorageError(ImageStorageError::Code::invalidImage);
        } catch (...) {
        }
        return false;
    };
    EXPECT_TRUE(imageError(QByteArray()));
    // One byte over 256 MiB (256 × 1,048,576 = 268,435,456). Only the length counts here, so the
    // buffer is left unfilled.
    EXPECT_TRUE(imageError(QByteArray(268'435'457, Qt::Uninitialized)));
    EXPECT_TRUE(transport->requests.empty());
    // A buffer of exactly the limit passes the size check and reaches the first request. The
    // unsuccessful answer then stops the upload, so no PUT of 256 MiB follows and the error is
    // unsafeUpload.
    transport->answerData(uploadAnswer(kPutUrl, kAsset, QJsonArray(), false));
    EXPECT_EQ(linearErrorOf([&] { client.uploadPNG(QByteArray(268'435'456, Qt::Uninitialized), "a.png", {}); }),
              LinearError(Code::unsafeUpload));
    ASSERT_EQ(transport->requests.size(), 1u);
    // The whole object is compared, so an additional variable would fail the test as well.
    EXPECT_EQ(transport->variables(0), (QJsonObject{{"size", 268'435'456}, {"name", "a.png"}}));
}

TEST(LinearUpload, PutReachesTheSignedAddressWithoutCredentials) {
    FakeLinearServer server;
    LinearClient client = server.client();
    // The length matters further down, where the returned Content-Length must read 300000 to be
    // accepted.
    const QByteArray png(300'000, 'p');
    // The name goes beyond ASCII and contains a space; the server must receive it unchanged.
    const QString asset = client.uploadPNG(png, "캡처 1.png", {});
    std::vector<FakeLinearServer::Upload> uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(asset, uploads[0].assetUrl);
    EXPECT_EQ(uploads[0].putCount, 1);
    EXPECT_EQ(uploads[0].putLength, png.size());
    // Length and hash together show that the bytes arrived complete and unaltered.
    EXPECT_EQ(uploads[0].putSha256, Sha256::hex(png));
    EXPECT_EQ(uploads[0].filename, "캡처 1.png");
    FakeLinearServer::Request put = server.requests().back();
    EXPECT_EQ(put.operation, FakeLinearServer::kPut);
    // The same client sends its key with the API request just before, so its absence here is a
    // property of the PUT.
    EXPECT_FALSE(put.header("Authorization"));
    EXPECT_EQ(put.header("Content-Type"), "image/png");
    EXPECT_TRUE(server.unexpected().empty());

    // Returned Content-Type and Cache-Control win; an equal Content-Length is left to the transport.
    server.setUploadHeaders(QList<QPair<QString, QString>>{
        {"content-type", "image/x-png"}, {"CACHE-CONTROL", "no-store"}, {"Content-Length", "300000"}});
    // A storage subdomain is an accepted upload host. The server sees that name as the host of the
    // PUT although it is the same fake.
    server.setUploadHost("bucket.storage.cloud.test");
    EXPECT_NO_THROW(client.uploadPNG(png, "b.png", {}));
    // The returned name was in small letters, yet it replaced the default image/png: names are
    // matched without regard to case.
    EXPECT_EQ(server.requests().back().header("Content-Type"), "image/x-png");
    EXPECT_EQ(server.requests().back().host, "bucket.storage.cloud.test");
    EXPECT_TRUE(server.unexpected().empty());
}

TEST(LinearUpload, PutStatusesOutsideSuccessAreTransport) {
    FakeLinearServer server;
    LinearClient client = server.client();
    // 201 and 204 pass; the listed statuses from 300 up are failures. A 429 here is a plain
    // transport error even with Retry-After, unlike a 429 to an API request, which becomes a rate
    // limit.
    const std::vector<std::pair<int, bool>> statuses = {{201, true}, {204, true}, {300, false}, {403, false},
                                                        {429, false}, {500, false}};
    for (const auto& [status, succeeds] : statuses) {
        SCOPED_TRACE(status);
        // Set anew before each upload, and only for the PUT: the request for the upload address is
        // still answered normally, so the status under test is the one that decides.
        server.script(FakeLinearServer::kPut, {.status = status, .retryAfter = "5"});
        if (succeeds)
            EXPECT_NO_THROW(client.uploadPNG("png", "a.png", {}));
        else
            EXPECT_EQ(linearErrorOf([&] { client.uploadPNG("png", "a.png", {}); }), LinearError(Code::transport));
    }
    EXPECT_TRUE(server.unexpected().empty());
}
