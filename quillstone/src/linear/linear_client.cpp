// The request core and the reads of the tracker client.
#include "linear/linear_client.h"

#include "linear/linear_decoding.h"
#include "linear/linear_documents.h"
#include "linear/linear_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace quillstone {
namespace {

namespace dec = linear_decoding;

// Gives the throw sites below a short form for errors that carry only a code. Rate limits go
// through LinearError::rateLimited instead, because they also carry a wait.
LinearError failure(LinearError::Code code) { return LinearError(code); }

// The space-separator category covers the plain space and the no-break space, but not tab, the
// line breaks U+000A to U+000D, U+0085 or the line and paragraph separators, so those are listed
// one by one. Other control characters count as part of the key.
bool isKeyBlank(QChar c) {
    char16_t u = c.unicode();
    return c.category() == QChar::Separator_Space || u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85 ||
           u == 0x2028 || u == 0x2029;
}

// The seconds of a rate limit: the answer's Retry-After or 60, kept to 1...3600.
std::int64_t rateLimitSeconds(const LinearHTTPResponse& response) {
    // A missing header gives 60, a value of 0 or below gives 1, and 7200 gives 3600, so a retry is
    // never immediate and never more than an hour away on the server's word.
    return std::clamp<std::int64_t>(response.retryAfter.value_or(60), 1, 3600);
}

// Page limit: the first page and up to 500 more.
constexpr qsizetype kMaxCursors = 500;

// The cursor of the next page, or none when the listing is complete.
std::optional<QString> nextCursor(const dec::PageInfo& info, QSet<QString>& seen) {
    // On the last page endCursor is ignored, whatever it holds. When more pages are promised, a
    // missing or empty cursor is an error, because returning here would pass off a partial list as
    // complete.
    if (!info.hasNextPage) return std::nullopt;
    if (!info.endCursor || info.endCursor->isEmpty()) throw failure(LinearError::Code::invalidResponse);
    // A cursor seen before would fetch the same pages again without end.
    if (seen.contains(*info.endCursor)) throw failure(LinearError::Code::invalidResponse);
    seen.insert(*info.endCursor);
    // Tested after the insert, so the 500th distinct cursor still passes and leads to page 501,
    // while the 501st throws.
    if (seen.size() > kMaxCursors) throw failure(LinearError::Code::invalidResponse);
    return info.endCursor;
}

}  // namespace

QString LinearClient::checkedKey(const QString& apiKey) {
    qsizetype begin = 0;
    qsizetype end = apiKey.size();
    while (begin < end && isKeyBlank(apiKey.at(begin))) ++begin;
    while (end > begin && isKeyBlank(apiKey.at(end - 1))) --end;
    QString key = apiKey.mid(begin, end - begin);
    // Line breaks at the ends are already gone, so one found here sits inside the key, where it
    // would break up the Authorization header. The length is counted in UTF-8 bytes: 2049
    // characters of two bytes each make 4098 and are refused.
    if (key.isEmpty() || key.contains(QChar(u'\r')) || key.contains(QChar(u'\n')) || key.toUtf8().size() > 4096)
        throw failure(LinearError::Code::authentication);
    return key;
}

// The key is checked while the members are initialised, so a bad key throws and no client comes
// into being.
LinearClient::LinearClient(const QString& apiKey, std::shared_ptr<LinearHTTPTransport> transport, LinearHosts hosts)
    : apiKey_(checkedKey(apiKey)), transport_(std::move(transport)), hosts_(std::move(hosts)) {}

// Variables travel as JSON beside the document and are never spliced into its text, so quotes or
// braces in a title cannot change the query. The key is sent as the whole Authorization value,
// with no scheme word before it.
QJsonObject LinearClient::query(const char* document, const QJsonObject& variables, std::stop_token stop) const {
    LinearHTTPRequest request;
    request.method = "POST";
    request.url = "https://" + hosts_.api.toUtf8() + "/graphql";
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Authorization", apiKey_.toUtf8()}, {"Content-Type", "application/json"}};
    QJsonObject body{{QStringLiteral("query"), QString::fromUtf8(document)}, {QStringLiteral("variables"), variables}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return evaluate(transport_->send(request, stop));
}

// The order of checks decides which error wins: status first, then size, JSON shape, GraphQL
// errors and last the data. A 401 with an unreadable body is thus still an authentication error.
QJsonObject LinearClient::evaluate(const LinearHTTPResponse& response) {
    const std::int64_t status = response.status;
    if (status == 429) throw LinearError::rateLimited(rateLimitSeconds(response));
    if (status == 401) throw failure(LinearError::Code::authentication);
    if (status == 403) throw failure(LinearError::Code::forbidden);
    if (status >= 500 && status <= 599) throw failure(LinearError::Code::transport);
    if (status < 200 || status > 299) throw failure(LinearError::Code::invalidResponse);
    // Tested before parsing, so an oversized body is never turned into a JSON tree.
    if (response.data.size() > kLinearMaxResponseBytes) throw failure(LinearError::Code::invalidResponse);

    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(response.data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw failure(LinearError::Code::invalidResponse);
    const QJsonObject answer = document.object();

    QJsonValue errors = answer.value(QLatin1StringView("errors"));
    // A missing, null or empty error list counts as success. GraphQL can report failure under a
    // 2xx status, so the status alone settles nothing.
    if (!errors.isUndefined() && !errors.isNull()) {
        if (!errors.isArray()) throw failure(LinearError::Code::invalidResponse);
        const QJsonArray list = errors.toArray();
        if (!list.isEmpty()) {
            // All codes are gathered before one is chosen, so the order of entries does not
            // matter: FORBIDDEN followed by RATELIMITED gives a rate limit with its wait.
            QSet<QString> codes;
            for (const QJsonValue& entry : list) {
                if (!entry.isObject()) throw failure(LinearError::Code::invalidResponse);
                QJsonValue extensions = entry.toObject().value(QLatin1StringView("extensions"));
                // An entry without a readable code adds nothing to the set, but the list is still
                // not empty, so the answer ends as rejected unless another entry names a known
                // code.
                if (!extensions.isObject()) continue;
                QJsonValue code = extensions.toObject().value(QLatin1StringView("code"));
                if (code.isString()) codes.insert(code.toString());
            }
            if (codes.contains(QStringLiteral("RATELIMITED"))) throw LinearError::rateLimited(rateLimitSeconds(response));
            if (codes.contains(QStringLiteral("AUTHENTICATION_ERROR")) || codes.contains(QStringLiteral("UNAUTHENTICATED")))
                throw failure(LinearError::Code::authentication);
            if (codes.contains(QStringLiteral("FORBIDDEN"))) throw failure(LinearError::Code::forbidden);
            if (codes.contains(QStringLiteral("ENTITY_NOT_FOUND")) || codes.contains(QStringLiteral("NOT_FOUND")))
                throw failure(LinearError::Code::notFound);
            // Any partial data sent along with the errors is dropped.
            throw failure(LinearError::Code::rejected);
        }
    }
    return dec::object(answer, QLatin1StringView("data"));
}

LinearAccount LinearClient::account(std::stop_token stop) const {
    QJsonObject data = query(linear_documents::account, {}, stop);
    QJsonObject organization = dec::object(data, QLatin1StringView("organization"));
    QJsonObject viewer = dec::object(data, QLatin1StringView("viewer"));
    return {dec::text(organization, QLatin1StringView("id")), dec::text(organization, QLatin1StringView("name")),
            dec::text(viewer, QLatin1StringView("id")), dec::text(viewer, QLatin1StringView("name"))};
}

// Collects every page before returning, so an error on a later page discards the nodes already
// read. A Node type other than LinearTeam takes the project branch.
template <class Node>
std::vector<Node> LinearClient::listAll(const char* document, QJsonObject variables, std::stop_token stop) const {
    std::vector<Node> nodes;
    QSet<QString> seen;
    std::optional<QString> cursor;
    for (;;) {
        // The first request sends an explicit null. Later ones overwrite it with the new cursor in
        // this call's own copy of the variables.
        variables.insert(QStringLiteral("after"), cursor ? QJsonValue(*cursor) : QJsonValue(QJsonValue::Null));
        QJsonObject data = query(document, variables, stop);
        QJsonObject page;
        // Teams sit at the top of the data, while projects are nested under their team.
        if constexpr (std::is_same_v<Node, LinearTeam>) {
            page = dec::object(data, QLatin1StringView("teams"));
        } else {
            page = dec::object(dec::object(data, QLatin1StringView("team")), QLatin1StringView("projects"));
        }
        const QJsonArray list = dec::array(page, QLatin1StringView("nodes"));
        dec::PageInfo info = dec::pageInfo(page);
        nodes.reserve(nodes.size() + static_cast<size_t>(list.size()));
        for (const QJsonValue& value : list) {
            if constexpr (std::is_same_v<Node, LinearTeam>)
                nodes.push_back(dec::team(dec::element(value)));
            else
                nodes.push_back(dec::project(dec::element(value)));
        }
        // Runs after the nodes are stored, so the last page is kept.
        cursor = nextCursor(info, seen);
        if (!cursor) return nodes;
    }
}

std::vector<LinearTeam> LinearClient::teams(std::stop_token stop) const {
    return listAll<LinearTeam>(linear_documents::teams, {}, stop);
}

std::vector<LinearProject> LinearClient::projects(const QString& teamID, std::stop_token stop) const {
    return listAll<LinearProject>(linear_documents::projects, {{QStringLiteral("team"), teamID}}, stop);
}

// Needs at least three requests, sent in turn, and goes from the widest scope to the narrowest. A
// wrong organisation stops it before any listing, and projects are asked for only once the team is
// known to be visible. Request errors pass through unchanged, so destinationMismatch means the
// tracker answered and the target was not there.
void LinearClient::verifyDestination(const Destination& destination, std::stop_token stop) const {
    if (account(stop).organizationID != destination.organizationID)
        throw failure(LinearError::Code::destinationMismatch);
    std::vector<LinearTeam> teamList = teams(stop);
    if (std::none_of(teamList.begin(), teamList.end(), [&](const LinearTeam& t) { return t.id == destination.teamID; }))
        throw failure(LinearError::Code::destinationMismatch);
    std::vector<LinearProject> projectList = projects(destination.teamID, stop);
    if (std::none_of(projectList.begin(), projectList.end(),
                     [&](const LinearProject& p) { return p.id == destination.projectID; }))
        throw failure(LinearError::Code::destinationMismatch);
}

// The returned issue is not compared with the argument here; a caller that needs a certain issue
// must check it.
LinearIssue LinearClient::issue(const QString& idOrIdentifier, std::stop_token stop) const {
    QJsonObject data = query(linear_documents::issue, {{QStringLiteral("id"), idOrIdentifier}}, stop);
    return dec::issue(dec::object(data, QLatin1StringView("issue")));
}

LinearComment LinearClient::comment(const QString& id, std::stop_token stop) const {
    QJsonObject data = query(linear_documents::comment, {{QStringLiteral("id"), id}}, stop);
    return dec::commentRecord(dec::object(data, QLatin1StringView("comment"))).value();
}

}  // namespace quillstone
