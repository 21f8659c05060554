/*
 * Builds the tracker's records from parsed JSON with a few small readers, one for each JSON type
 * and for its required or optional form. The record functions call these readers field by field,
 * and the first mismatch throws out of the whole record, so a caller never receives a half-filled
 * one.
 */
#include "linear/linear_decoding.h"

#include "linear/linear_error.h"

namespace quillstone::linear_decoding {
namespace {

[[noreturn]] void fail() { throw LinearError(LinearError::Code::invalidResponse); }

}  // namespace

QString text(const QJsonObject& object, QLatin1StringView key) {
    // A missing key yields an undefined value, so the single type check also rejects missing and
    // null.
    QJsonValue value = object.value(key);
    if (!value.isString()) fail();
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& object, QLatin1StringView key) {
    QJsonValue value = object.value(key);
    // Only missing and null give none. An empty string stays a present, empty text, and a number
    // under the key still fails.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) fail();
    return value.toString();
}

bool boolean(const QJsonObject& object, QLatin1StringView key) {
    QJsonValue value = object.value(key);
    if (!value.isBool()) fail();
    return value.toBool();
}

QJsonObject object(const QJsonObject& object, QLatin1StringView key) {
    QJsonValue value = object.value(key);
    if (!value.isObject()) fail();
    return value.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1StringView key) {
    QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isObject()) fail();
    return value.toObject();
}

QJsonArray array(const QJsonObject& object, QLatin1StringView key) {
    QJsonValue value = object.value(key);
    if (!value.isArray()) fail();
    return value.toArray();
}

QJsonObject element(const QJsonValue& value) {
    if (!value.isObject()) fail();
    return value.toObject();
}

// The team is required along with its id. A null project leaves projectID unset, while a project
// object without an id fails the whole issue.
LinearIssue issue(const QJsonObject& o) {
    LinearIssue result;
    result.id = text(o, QLatin1StringView("id"));
    result.identifier = text(o, QLatin1StringView("identifier"));
    result.url = text(o, QLatin1StringView("url"));
    result.title = text(o, QLatin1StringView("title"));
    result.description = optionalText(o, QLatin1StringView("description"));
    result.teamID = text(object(o, QLatin1StringView("team")), QLatin1StringView("id"));
    if (auto project = optionalObject(o, QLatin1StringView("project")))
        result.projectID = text(*project, QLatin1StringView("id"));
    return result;
}

// A null or missing issue is accepted here and rejected only by value(), but an issue that is
// present must decode completely.
CommentRecord commentRecord(const QJsonObject& o) {
    CommentRecord result;
    result.id = text(o, QLatin1StringView("id"));
    result.body = optionalText(o, QLatin1StringView("body"));
    result.url = text(o, QLatin1StringView("url"));
    if (auto parent = optionalObject(o, QLatin1StringView("issue"))) result.issue = issue(*parent);
    return result;
}

LinearComment CommentRecord::value() const {
    if (!issue) fail();
    return {id, body.value_or(QString()), url, *issue};
}

LinearTeam team(const QJsonObject& o) {
    return {text(o, QLatin1StringView("id")), text(o, QLatin1StringView("name")), text(o, QLatin1StringView("key"))};
}

LinearProject project(const QJsonObject& o) {
    return {text(o, QLatin1StringView("id")), text(o, QLatin1StringView("name"))};
}

// Takes the object that contains pageInfo, not pageInfo itself. The two fields are read
// independently: hasNextPage true with a null endCursor decodes without error, so a caller that
// pages must handle that pair.
PageInfo pageInfo(const QJsonObject& page) {
    QJsonObject info = object(page, QLatin1StringView("pageInfo"));
    return {boolean(info, QLatin1StringView("hasNextPage")), optionalText(info, QLatin1StringView("endCursor"))};
}

}  // namespace quillstone::linear_decoding
