// The fake tracker's GraphQL behaviour and its checks of every request.
#include "fake_linear_state.h"

#include "linear/linear_documents.h"
#include "util/identifiers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

namespace quillstone::testing {
namespace {

namespace docs = linear_documents;

// Plays the tracker itself: names the operation of a document, answers it from the contents in
// State, and checks the PUTs to upload addresses it handed out. A request passes a fixed row of
// checks (address, key, body, variables) before its operation runs. What the client should never
// send comes back as `unexpected`, while ordinary failures are GraphQL errors with status 200.
// Callers hold the mutex throughout, because lookups return pointers into the stored lists. With
// `apply` false, a mutation gives its normal answer but stores nothing.
const std::pair<const char*, const char*> kOperations[] = {
    {"GlimmerpadAccount", docs::account},         {"GlimmerpadTeams", docs::teams},
    {"GlimmerpadProjects", docs::projects},       {"GlimmerpadIssue", docs::issue},
    {"GlimmerpadComment", docs::comment},         {"GlimmerpadUpload", docs::upload},
    {"GlimmerpadIssueCreate", docs::issueCreate}, {"GlimmerpadIssueUpdate", docs::issueUpdate},
    {"GlimmerpadCommentCreate", docs::commentCreate}, {"GlimmerpadCommentUpdate", docs::commentUpdate},
};

// `falseValue` is for a flag that has to be sent and has to be false.
enum class Kind { string, nullableString, integer, falseValue };

// True when `object` has exactly these keys with these kinds.
bool shaped(const QJsonObject& object, std::initializer_list<std::pair<const char*, Kind>> keys) {
    // Equal counts plus a match for each named key rule out extra keys. A missing key reads as
    // undefined, which is neither a string nor null, so a nullable one must still be sent as null.
    if (object.size() != static_cast<qsizetype>(keys.size())) return false;
    for (const auto& [key, kind] : keys) {
        QJsonValue value = object.value(QLatin1StringView(key));
        switch (kind) {
        case Kind::string:
            if (!value.isString()) return false;
            break;
        case Kind::nullableString:
            if (!value.isString() && !value.isNull()) return false;
            break;
        case Kind::integer:
            // JSON has one number type, so a whole value is told by surviving the conversion: 3
            // passes, 3.5 does not.
            if (!value.isDouble() || value.toDouble() != static_cast<double>(value.toInteger())) return false;
            break;
        case Kind::falseValue:
            if (!value.isBool() || value.toBool()) return false;
            break;
        }
    }
    return true;
}

QByteArray dataBody(const QJsonObject& data) {
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

FakeAnswer dataAnswer(const QJsonObject& data) { return {200, dataBody(data), {}}; }

// A failure the client has to cope with: status 200 with an "errors" list and null data, and not
// listed in unexpected().
FakeAnswer errorAnswer(const QString& code) {
    QJsonObject entry{{QStringLiteral("message"), QStringLiteral("fake tracker error")},
                      {QStringLiteral("extensions"), QJsonObject{{QStringLiteral("code"), code}}}};
    QJsonObject whole{{QStringLiteral("errors"), QJsonArray{entry}}, {QStringLiteral("data"), QJsonValue::Null}};
    return {200, QJsonDocument(whole).toJson(QJsonDocument::Compact), {}};
}

// The text ends up in the request's record. The body stays empty, because serve() writes its own
// for a refusal.
FakeAnswer unexpectedAnswer(const QString& why) { return {400, {}, why}; }

QJsonObject issueJson(const FakeLinearServer::Issue& issue) {
    // An absent description or project is sent as null, which keeps "no description" apart from an
    // empty one.
    return {{QStringLiteral("id"), issue.id},
            {QStringLiteral("identifier"), issue.identifier},
            {QStringLiteral("url"), issue.url},
            {QStringLiteral("title"), issue.title},
            {QStringLiteral("description"), issue.description ? QJsonValue(*issue.description) : QJsonValue()},
            {QStringLiteral("team"), QJsonObject{{QStringLiteral("id"), issue.teamID}}},
            {QStringLiteral("project"),
             issue.projectID ? QJsonValue(QJsonObject{{QStringLiteral("id"), *issue.projectID}}) : QJsonValue()}};
}

QString lower(const QString& id) { return id.toLower(); }

}  // namespace

QString fakeOperationOf(const QString& document) {
    // The whole text must match, so even a change of white space in a document makes it unknown.
    for (const auto& [name, text] : kOperations)
        if (document == QLatin1StringView(text)) return QString::fromLatin1(name);
    return {};
}

FakeAnswer FakeLinearServer::State::graphQL(const Request& request, bool apply) {
    const LinearHosts& hosts = options.hosts;
    // serve() sends everything but PUT here, so this is also where other methods are refused.
    if (request.method != "POST" || request.target != "/graphql" || request.host != hosts.api.toUtf8())
        return unexpectedAnswer(QStringLiteral("not a POST to the API host's /graphql"));
    // An exact match: a missing header fails, and so does "application/json; charset=utf-8".
    if (request.header("Content-Type") != QByteArray("application/json"))
        return unexpectedAnswer(QStringLiteral("Content-Type is not application/json"));
    QByteArray key = request.header("Authorization").value_or(QByteArray());
    // The refusal is put off until the variables are checked. The configured key can be listed as
    // refused too, and then it gets the 401 as well.
    const bool refusedKey = refusedKeys.contains(QString::fromUtf8(key));
    if (key != options.apiKey.toUtf8() && !refusedKey) return unexpectedAnswer(QStringLiteral("unknown API key"));

    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    QJsonObject body = document.object();
    // serve() read the query and variables leniently, turning wrong types into empty values. Here
    // the body must be valid JSON with just these two members, so an added "operationName" is
    // refused.
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || body.size() != 2 ||
        !body.value(QStringLiteral("query")).isString() || !body.value(QStringLiteral("variables")).isObject())
        return unexpectedAnswer(QStringLiteral("the body is not {query, variables}"));
    const QString operation = request.operation;
    if (operation.isEmpty()) return unexpectedAnswer(QStringLiteral("an unknown document"));
    const QJsonObject v = request.variables;
    // Gives an empty text for a missing key; the shape checks below make sure the keys read with
    // it exist.
    auto str = [&](const QJsonObject& o, const char* k) { return o.value(QLatin1StringView(k)).toString(); };

    // Variables first: a refused key still has to come with a well-formed request.
    bool wellFormed = false;
    // An "input" that is missing or not an object turns into an empty object and so fails its
    // shape. An operation without a branch here stays not well formed.
    if (operation == u"GlimmerpadAccount") wellFormed = v.isEmpty();
    else if (operation == u"GlimmerpadTeams") wellFormed = shaped(v, {{"after", Kind::nullableString}});
    else if (operation == u"GlimmerpadProjects")
        wellFormed = shaped(v, {{"team", Kind::string}, {"after", Kind::nullableString}});
    else if (operation == u"GlimmerpadIssue" || operation == u"GlimmerpadComment")
        wellFormed = shaped(v, {{"id", Kind::string}});
    else if (operation == u"GlimmerpadUpload")
        wellFormed = shaped(v, {{"size", Kind::integer}, {"name", Kind::string}});
    else if (operation == u"GlimmerpadIssueCreate")
        wellFormed = v.size() == 1 && shaped(v.value(QStringLiteral("input")).toObject(),
                                             {{"id", Kind::string}, {"title", Kind::string},
                                              {"description", Kind::string}, {"teamId", Kind::string},
                                              {"projectId", Kind::string}, {"useDefaultTemplate", Kind::falseValue}});
    else if (operation == u"GlimmerpadIssueUpdate")
        wellFormed = v.size() == 2 && v.value(QStringLiteral("id")).isString() &&
                     shaped(v.value(QStringLiteral("input")).toObject(),
                            {{"title", Kind::string}, {"description", Kind::string}});
    else if (operation == u"GlimmerpadCommentCreate")
        wellFormed = v.size() == 1 && shaped(v.value(QStringLiteral("input")).toObject(),
                                             {{"id", Kind::string}, {"issueId", Kind::string}, {"body", Kind::string}});
    else if (operation == u"GlimmerpadCommentUpdate")
        wellFormed = v.size() == 2 && v.value(QStringLiteral("id")).isString() &&
                     shaped(v.value(QStringLiteral("input")).toObject(), {{"body", Kind::string}});
    if (!wellFormed) return unexpectedAnswer(QStringLiteral("variables of ") + operation + QStringLiteral(" do not match"));
    // Leaves `unexpected` empty: the request was proper and just its key is turned away.
    if (refusedKey) return {401, errorAnswer(QStringLiteral("AUTHENTICATION_ERROR")).body, {}};

    // IDs match in any case, identifiers exactly. The pointer leads into `issues` and is valid
    // until that list changes.
    auto findIssue = [&](const QString& idOrIdentifier) -> Issue* {
        for (Issue& issue : issues)
            if (issue.id == lower(idOrIdentifier) || issue.identifier == idOrIdentifier) return &issue;
        return nullptr;
    };
    auto findComment = [&](const QString& id) -> Comment* {
        for (Comment& comment : comments)
            if (comment.id == lower(id)) return &comment;
        return nullptr;
    };
    auto commentJson = [&](const Comment& comment) {
        // The parent is looked up anew each time, so a comment shows its issue as it is now, or
        // null when the issue is no longer there.
        Issue* parent = findIssue(comment.issueID);
        return QJsonObject{{QStringLiteral("id"), comment.id},
                           {QStringLiteral("body"), comment.body},
                           {QStringLiteral("url"), comment.url},
                           {QStringLiteral("issue"), parent ? QJsonValue(issueJson(*parent)) : QJsonValue()}};
    };
    // A cursor is the prefix plus the next offset. With 250 teams and pages of 100, the first
    // answer ends with "teams/100", the second with "teams/200", and the third has 50 nodes, no
    // next page and a null cursor.
    auto page = [&](const QJsonArray& all, const QString& prefix, const QJsonValue& after, QString* why) {
        qsizetype offset = 0;
        if (after.isString()) {
            // The page is still built after this, so callers must look at `why` before using the
            // result.
            if (!issuedCursors.contains(after.toString())) *why = QStringLiteral("a cursor the tracker never gave");
            // Takes what follows the last slash, so prefixes with slashes of their own work:
            // "projects/T1/100" gives 100.
            offset = after.toString().section(u'/', -1).toLongLong();
        }
        QJsonArray nodes;
        for (qsizetype i = offset; i < std::min<qsizetype>(all.size(), offset + options.pageSize); ++i)
            nodes.append(all.at(i));
        const qsizetype next = offset + nodes.size();
        const bool more = next < all.size();
        QString cursor = prefix + u'/' + QString::number(next);
        // Remembered so that a later request can be held to cursors that were really given out.
        if (more) issuedCursors.insert(cursor);
        return QJsonObject{{QStringLiteral("nodes"), nodes},
                           {QStringLiteral("pageInfo"),
                            QJsonObject{{QStringLiteral("hasNextPage"), more},
                                        {QStringLiteral("endCursor"), more ? QJsonValue(cursor) : QJsonValue()}}}};
    };

    if (operation == u"GlimmerpadAccount") {
        return dataAnswer({{QStringLiteral("organization"),
                            QJsonObject{{QStringLiteral("id"), account.organizationID},
                                        {QStringLiteral("name"), account.organizationName}}},
                           {QStringLiteral("viewer"), QJsonObject{{QStringLiteral("id"), account.userID},
                                                                  {QStringLiteral("name"), account.userName}}}});
    }
    if (operation == u"GlimmerpadTeams") {
        QJsonArray all;
        for (const Team& team : teams)
            all.append(QJsonObject{{QStringLiteral("id"), team.id}, {QStringLiteral("name"), team.name},
                                   {QStringLiteral("key"), team.key}});
        QString why;
        QJsonObject result = page(all, QStringLiteral("teams"), v.value(QStringLiteral("after")), &why);
        if (!why.isEmpty()) return unexpectedAnswer(why);
        return dataAnswer({{QStringLiteral("teams"), result}});
    }
    if (operation == u"GlimmerpadProjects") {
        const QString teamID = str(v, "team");
        // An unknown team is an error and not an empty list, so the client can tell a removed team
        // from one without projects.
        if (std::none_of(teams.begin(), teams.end(), [&](const Team& t) { return t.id == teamID; }))
            return errorAnswer(QStringLiteral("ENTITY_NOT_FOUND"));
        QJsonArray all;
        for (const Project& project : projects)
            if (project.teamID == teamID)
                all.append(QJsonObject{{QStringLiteral("id"), project.id}, {QStringLiteral("name"), project.name}});
        QString why;
        QJsonObject result = page(all, QStringLiteral("projects/") + teamID, v.value(QStringLiteral("after")), &why);
        if (!why.isEmpty()) return unexpectedAnswer(why);
        return dataAnswer({{QStringLiteral("team"), QJsonObject{{QStringLiteral("projects"), result}}}});
    }
    if (operation == u"GlimmerpadIssue") {
        Issue* issue = findIssue(str(v, "id"));
        if (!issue) return errorAnswer(QStringLiteral("ENTITY_NOT_FOUND"));
        return dataAnswer({{QStringLiteral("issue"), issueJson(*issue)}});
    }
    if (operation == u"GlimmerpadComment") {
        Comment* comment = findComment(str(v, "id"));
        if (!comment) return errorAnswer(QStringLiteral("ENTITY_NOT_FOUND"));
        return dataAnswer({{QStringLiteral("comment"), commentJson(*comment)}});
    }
    if (operation == u"GlimmerpadUpload") {
        Upload upload;
        upload.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        upload.filename = str(v, "name");
        upload.size = v.value(QStringLiteral("size")).toInteger();
        // checkPut() recognises the PUT by this path and query. The new random id in it makes each
        // address distinct.
        upload.uploadUrl = QStringLiteral("https://") + uploadHost + QStringLiteral("/signed/") + upload.id +
                           QStringLiteral("?signature=fake");
        // Built on the fixed upload host even when `uploadHost` differs. The file name is
        // percent-encoded, so "a b.png" becomes "a%20b.png" and stays one path segment.
        upload.assetUrl = QStringLiteral("https://") + hosts.upload + u'/' + account.organizationID + u'/' + upload.id +
                          u'/' + QString::fromLatin1(QUrl::toPercentEncoding(upload.filename));
        QJsonArray headers;
        // checkPut() works out the same list again, so the default here and the one there must
        // stay alike.
        QList<QPair<QString, QString>> wanted =
            uploadHeaders.value_or(QList<QPair<QString, QString>>{{QStringLiteral("x-fake-upload"), upload.id}});
        for (const auto& [key, value] : wanted)
            headers.append(QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
        // When not applied, the client still gets an address, but a PUT to it is refused as never
        // signed.
        if (apply) uploads.push_back(upload);
        return dataAnswer({{QStringLiteral("fileUpload"),
                            QJsonObject{{QStringLiteral("success"), true},
                                        {QStringLiteral("uploadFile"),
                                         QJsonObject{{QStringLiteral("uploadUrl"), upload.uploadUrl},
                                                     {QStringLiteral("assetUrl"), upload.assetUrl},
                                                     {QStringLiteral("headers"), headers}}}}}});
    }
    if (operation == u"GlimmerpadIssueCreate") {
        QJsonObject input = v.value(QStringLiteral("input")).toObject();
        const QString id = str(input, "id");
        // The client chooses the id itself, so a malformed one is its own mistake and counts as
        // unexpected, not as a tracker error.
        if (!isCanonicalUuid(id)) return unexpectedAnswer(QStringLiteral("an issue id that is not a UUID"));
        // Sending the same create twice does not make a second issue: the repeat gets an error,
        // also when the id differs in case.
        if (findIssue(id)) return errorAnswer(QStringLiteral("INVALID_INPUT"));
        auto team = std::find_if(teams.begin(), teams.end(), [&](const Team& t) { return t.id == str(input, "teamId"); });
        if (team == teams.end()) return errorAnswer(QStringLiteral("ENTITY_NOT_FOUND"));
        const QString projectID = str(input, "projectId");
        // The project must exist and belong to the chosen team; one of another team gets the same
        // error as an unknown one.
        if (std::none_of(projects.begin(), projects.end(),
                         [&](const Project& p) { return p.id == projectID && p.teamID == team->id; }))
            return errorAnswer(QStringLiteral("INVALID_INPUT"));
        Issue issue;
        issue.id = lower(id);
        // A key not seen yet counts as 0, so the first issue of team "ENG" becomes "ENG-1".
        int number = issueNumbers.value(team->key) + 1;
        issue.identifier = team->key + u'-' + QString::number(number);
        issue.url = QStringLiteral("https://") + hosts.web + QStringLiteral("/fake/issue/") + issue.identifier;
        issue.title = str(input, "title");
        issue.description = str(input, "description");
        issue.teamID = team->id;
        issue.projectID = projectID;
        if (apply) {
            // Stored just when applied, so a create that was not carried out leaves its number for
            // the next one.
            issueNumbers[team->key] = number;
            issues.push_back(issue);
        }
        return dataAnswer({{QStringLiteral("issueCreate"),
                            QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("issue"), issueJson(issue)}}}});
    }
    if (operation == u"GlimmerpadIssueUpdate") {
        Issue* issue = findIssue(str(v, "id"));
        if (!issue) return errorAnswer(QStringLiteral("ENTITY_NOT_FOUND"));
        QJsonObject input = v.value(QStringLiteral("input")).toObject();
        // Edits a copy, so the answer shows the new title and description even if they are not
        // stored. The other fields stay as they were.
        Issue updated = *issue;
        updated.title = str(input, "title");
        updated.description = str(input, "description");
        if (apply) *issue = updated;
        return dataAnswer({{QStringLiteral("issueUpdate"),
                            QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("issue"), issueJson(updated)}}}});
    }
    if (operation == u"GlimmerpadCommentCreate") {
        QJsonObject input = v.value(QStringLiteral("input")).toObject();
        const QString id = str(input, "id");
        // The issue must be named by its UUID. An identifier such as "ENG-1" is refused here,
        // although findIssue() would accept it.
        if (!isCanonicalUuid(id) || !isCanonicalUuid(str(input, "issueId")))
            return unexpectedAnswer(QStringLiteral("a comment or issue id that is not a UUID"));
        if (findComment(id)) return errorAnswer(QStringLiteral("INVALID_INPUT"));
        Issue* parent = findIssue(str(input, "issueId"));
        if (!parent) return errorAnswer(QStringLiteral("ENTITY_NOT_FOUND"));
        // The address is the issue's own plus the first eight characters of the comment id, for
        // example "#comment-1a2b3c4d". The parent's stored id is kept, whatever case the client
        // used.
        Comment comment{lower(id), str(input, "body"), parent->url + QStringLiteral("#comment-") + lower(id).left(8),
                        parent->id};
        if (apply) comments.push_back(comment);
        // Built from the local comment, so it works whether or not the comment was stored.
        return dataAnswer({{QStringLiteral("commentCreate"),
                            QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("comment"), commentJson(comment)}}}});
    }
    // GlimmerpadCommentUpdate
    Comment* comment = findComment(str(v, "id"));
    // The last operation left: the variable checks let no other name come this far.
    if (!comment) return errorAnswer(QStringLiteral("ENTITY_NOT_FOUND"));
    Comment updated = *comment;
    updated.body = str(v.value(QStringLiteral("input")).toObject(), "body");
    if (apply) *comment = updated;
    return dataAnswer({{QStringLiteral("commentUpdate"),
                        QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("comment"), commentJson(updated)}}}});
}

// Reads nothing but the head, so serve() can call it before the body and once more after it.
// `*found` is set on success alone and points into `uploads`, valid while the mutex is held.
QString FakeLinearServer::State::checkPut(const Request& request, Upload** found) {
    for (Upload& upload : uploads) {
        QUrl url(upload.uploadUrl);
        // Rebuilt in encoded form, as it appears on a request line: "/signed/", the id, then
        // "?signature=fake".
        QByteArray target = url.path(QUrl::FullyEncoded).toUtf8() + '?' + url.query(QUrl::FullyEncoded).toUtf8();
        if (request.target != target) continue;
        // Both sides are without a port, since serve() cut it from the Host header.
        if (request.host != url.host().toUtf8()) return QStringLiteral("a PUT to another host");
        // The signed address is the permission here, so the API key and cookies must not travel to
        // the upload host.
        if (request.header("Authorization") || request.header("Cookie"))
            return QStringLiteral("a PUT carrying credentials");
        // Compared as text with the size announced when the upload was requested, so the length
        // has to be written in its plain decimal form.
        if (request.header("Content-Length") != QByteArray::number(upload.size))
            return QStringLiteral("a PUT of another size");
        QList<QPair<QString, QString>> wanted =
            uploadHeaders.value_or(QList<QPair<QString, QString>>{{QStringLiteral("x-fake-upload"), upload.id}});
        // These two headers are required even when the upload answer did not list them; a listed
        // value replaces the default.
        QByteArray contentType = "image/png";
        QByteArray cacheControl = "public, max-age=31536000";
        for (const auto& [key, value] : wanted) {
            // Names are compared in any case, values exactly. A listed Content-Length is passed
            // over, because the size was checked above.
            if (key.compare(u"Content-Type", Qt::CaseInsensitive) == 0) contentType = value.toUtf8();
            else if (key.compare(u"Cache-Control", Qt::CaseInsensitive) == 0) cacheControl = value.toUtf8();
            else if (key.compare(u"Content-Length", Qt::CaseInsensitive) != 0 &&
                     request.header(key.toUtf8()) != value.toUtf8())
                return QStringLiteral("a PUT without the header ") + key;
        }
        if (request.header("Content-Type") != contentType || request.header("Cache-Control") != cacheControl)
            return QStringLiteral("a PUT with other Content-Type or Cache-Control");
        *found = &upload;
        return {};
    }
    // The search looks at the path and query first, so a known address on a wrong host gets its
    // own message above, and this one means that no upload matched.
    return QStringLiteral("a PUT to an address the tracker never signed");
}

}  // namespace quillstone::testing
