// The image upload and the four mutations of the tracker client.
#include "linear/linear_client.h"

#include "linear/linear_decoding.h"
#include "linear/linear_documents.h"
#include "linear/linear_error.h"
#include "linear/linear_upload_checks.h"
#include "linear/linear_url.h"
#include "storage/image_storage_error.h"
#include "util/identifiers.h"

#include <QJsonArray>

namespace quillstone {
namespace {

namespace dec = linear_decoding;

// 256 MiB, that is 256 * 1024 * 1024 bytes; a file of exactly this size is accepted.
constexpr qsizetype kMaxPNGBytes = 268'435'456;

LinearError failure(LinearError::Code code) { return LinearError(code); }

// Hexadecimal digits of a UUID mean the same in either case, so an id echoed in other letter case
// still matches. Team and project ids are compared exactly instead.
bool sameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Runs before the request is built, so an unfit id costs no network call and changes nothing at
// the tracker, although the code thrown is invalidResponse.
void requireUuid(const QString& id) {
    if (!isCanonicalUuid(id)) throw failure(LinearError::Code::invalidResponse);
}

// The success flag and the optional object of a mutation payload.
std::optional<QJsonObject> payloadObject(const QJsonObject& data, QLatin1StringView payloadKey,
                                          QLatin1StringView objectKey, bool* success) {
    // The flag goes out through the pointer instead of raising an error here, so each caller picks
    // its own error code and can decode the object first.
    QJsonObject payload = dec::object(data, payloadKey);
    *success = dec::boolean(payload, QLatin1StringView("success"));
    return dec::optionalObject(payload, objectKey);
}

}  // namespace

// Works in two requests: the first asks the tracker for an upload address, an asset address and
// headers, the second puts the bytes at the upload address. Everything the first answer names is
// checked before the second is sent. The result is the asset address.
QString LinearClient::uploadPNG(const QByteArray& png, const QString& filename, std::stop_token stop) const {
    // A bad image is a local fault, so it gets the image storage error and no request goes out.
    if (png.isEmpty() || png.size() > kMaxPNGBytes) throw ImageStorageError(ImageStorageError::Code::invalidImage);

    // The size announced here is that of the body sent below, and the header checks are given the
    // same number.
    QJsonObject variables{{QStringLiteral("size"), static_cast<qint64>(png.size())}, {QStringLiteral("name"), filename}};
    QJsonObject data = query(linear_documents::upload, variables, stop);
    bool success = false;
    std::optional<QJsonObject> file =
        payloadObject(data, QLatin1StringView("fileUpload"), QLatin1StringView("uploadFile"), &success);
    QString uploadText;
    QString assetText;
    std::vector<std::pair<QString, QString>> headers;
    if (file) {
        uploadText = dec::text(*file, QLatin1StringView("uploadUrl"));
        assetText = dec::text(*file, QLatin1StringView("assetUrl"));
        for (const QJsonValue& value : dec::array(*file, QLatin1StringView("headers"))) {
            QJsonObject header = dec::element(value);
            headers.emplace_back(dec::text(header, QLatin1StringView("key")),
                                 dec::text(header, QLatin1StringView("value")));
        }
    }
    // The details are decoded above even when success is false; only here does a refusal or a
    // missing file object end the upload.
    if (!success || !file) throw failure(LinearError::Code::unsafeUpload);

    std::optional<LinearUrl> uploadUrl = LinearUrl::parse(uploadText);
    std::optional<LinearUrl> assetUrl = LinearUrl::parse(assetText);
    if (!uploadUrl || !assetUrl) throw failure(LinearError::Code::unsafeUpload);
    if (!linear_upload::safeHTTPS(*uploadUrl) || !linear_upload::safeHTTPS(*assetUrl))
        throw failure(LinearError::Code::unsafeUpload);
    // The answer decides where the image goes, so both addresses must pass before any byte leaves.
    // Each has its own host rule, fed by the configured hosts, and passing one does not stand in
    // for the other.
    if (!linear_upload::assetHostAllowed(*assetUrl, hosts_) || !linear_upload::uploadHostAllowed(*uploadUrl, hosts_))
        throw failure(LinearError::Code::unsafeUpload);

    // Built by hand and not through query(), which would add the API key; no key is set for the
    // upload host here.
    LinearHTTPRequest request;
    request.method = "PUT";
    request.url = uploadUrl->text.toUtf8();
    request.timeout = std::chrono::seconds(60);
    request.body = png;  // shared, not copied
    // These go in before the answer's headers are applied, so keep this order. The cache age is
    // 365 days in seconds.
    request.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "public, max-age=31536000"}};
    for (const auto& [name, value] : headers) {
        // One refused header aborts the whole upload, not just that header. A header left to the
        // transport is simply not added here.
        switch (linear_upload::judgeHeader(name, value, png.size())) {
        case linear_upload::HeaderVerdict::refuse: throw failure(LinearError::Code::unsafeUpload);
        case linear_upload::HeaderVerdict::leaveToTransport: break;
        case linear_upload::HeaderVerdict::set: request.setHeader(name.toUtf8(), value.toUtf8()); break;
        }
    }
    LinearHTTPResponse response = transport_->send(request, stop);
    // The reply is not GraphQL, so evaluate() is not used and its body is ignored. Every status
    // outside 200 to 299 becomes a transport error, even a 401 or 403 that evaluate() would tell
    // apart.
    if (response.status < 200 || response.status > 299) throw failure(LinearError::Code::transport);
    return assetUrl->text;
}

// The caller chooses the id, so when the answer is lost it can look the issue up under that id
// instead of creating a second one.
LinearIssue LinearClient::createIssue(const QString& id, const QString& title, const QString& description,
                                      const Destination& destination, std::stop_token stop) const {
    requireUuid(id);
    QJsonObject input{{QStringLiteral("id"), id},
                      {QStringLiteral("title"), title},
                      {QStringLiteral("description"), description},
                      {QStringLiteral("teamId"), destination.teamID},
                      {QStringLiteral("projectId"), destination.projectID},
                      {QStringLiteral("useDefaultTemplate"), false}};
    QJsonObject data = query(linear_documents::issueCreate, {{QStringLiteral("input"), input}}, stop);
    bool success = false;
    std::optional<QJsonObject> object =
        payloadObject(data, QLatin1StringView("issueCreate"), QLatin1StringView("issue"), &success);
    LinearIssue issue;
    if (object) issue = dec::issue(*object);
    // Success without an object is treated like a refusal, since there is nothing to compare or
    // return.
    if (!success || !object) throw failure(LinearError::Code::rejected);
    // The tracker has already reported success at this point, so this throw does not mean that no
    // issue was made. An issue without a project holds an empty optional and therefore fails the
    // comparison.
    if (!sameIgnoringCase(issue.id, id) || issue.teamID != destination.teamID ||
        issue.projectID != std::optional<QString>(destination.projectID))
        throw failure(LinearError::Code::destinationMismatch);
    return issue;
}

// Sends only title and description, so the request asks for no change of team or project, and the
// returned ones are not checked.
LinearIssue LinearClient::updateIssue(const QString& id, const QString& title, const QString& description,
                                      std::stop_token stop) const {
    requireUuid(id);
    QJsonObject input{{QStringLiteral("title"), title}, {QStringLiteral("description"), description}};
    QJsonObject data =
        query(linear_documents::issueUpdate, {{QStringLiteral("id"), id}, {QStringLiteral("input"), input}}, stop);
    bool success = false;
    std::optional<QJsonObject> object =
        payloadObject(data, QLatin1StringView("issueUpdate"), QLatin1StringView("issue"), &success);
    LinearIssue issue;
    if (object) issue = dec::issue(*object);
    // An answer about another issue counts as rejected here, whereas createIssue() reports
    // destinationMismatch.
    if (!success || !object || !sameIgnoringCase(issue.id, id)) throw failure(LinearError::Code::rejected);
    return issue;
}

LinearComment LinearClient::createComment(const QString& id, const QString& issueID, const QString& body,
                                          std::stop_token stop) const {
    requireUuid(id);
    // The parent must be named by its UUID: a short identifier such as ABC-12, which issue() would
    // pass on, is refused here. The comparison with the returned parent id below relies on this.
    requireUuid(issueID);
    QJsonObject input{{QStringLiteral("id"), id}, {QStringLiteral("issueId"), issueID}, {QStringLiteral("body"), body}};
    QJsonObject data = query(linear_documents::commentCreate, {{QStringLiteral("input"), input}}, stop);
    bool success = false;
    std::optional<QJsonObject> object =
        payloadObject(data, QLatin1StringView("commentCreate"), QLatin1StringView("comment"), &success);
    // Stays empty when no object came, so the test below covers that case as well.
    std::optional<dec::CommentRecord> record;
    if (object) record = dec::commentRecord(*object);
    if (!success || !record) throw failure(LinearError::Code::rejected);
    LinearComment comment = record->value();
    if (!sameIgnoringCase(comment.id, id) || !sameIgnoringCase(comment.issue.id, issueID))
        throw failure(LinearError::Code::destinationMismatch);
    return comment;
}

// The caller names no parent issue, so only the comment's own id can be compared. A different id
// gives invalidResponse, not the destinationMismatch of createComment().
LinearComment LinearClient::updateComment(const QString& id, const QString& body, std::stop_token stop) const {
    requireUuid(id);
    QJsonObject data = query(linear_documents::commentUpdate,
                             {{QStringLiteral("id"), id}, {QStringLiteral("input"), QJsonObject{{QStringLiteral("body"), body}}}},
                             stop);
    bool success = false;
    std::optional<QJsonObject> object =
        payloadObject(data, QLatin1StringView("commentUpdate"), QLatin1StringView("comment"), &success);
    std::optional<dec::CommentRecord> record;
    if (object) record = dec::commentRecord(*object);
    if (!success || !record) throw failure(LinearError::Code::rejected);
    LinearComment comment = record->value();
    if (!sameIgnoringCase(comment.id, id)) throw failure(LinearError::Code::invalidResponse);
    return comment;
}

}  // namespace quillstone
