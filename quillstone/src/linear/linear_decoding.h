#pragma once

#include "linear/linear_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <optional>

// Strict readers of the tracker's answers. A required key that is missing,
// null or of another JSON type throws LinearError::invalidResponse; an
// optional key that is missing or null gives none; unknown keys are ignored.
namespace quillstone::linear_decoding {

QString text(const QJsonObject& object, QLatin1StringView key);
std::optional<QString> optionalText(const QJsonObject& object, QLatin1StringView key);
bool boolean(const QJsonObject& object, QLatin1StringView key);
QJsonObject object(const QJsonObject& object, QLatin1StringView key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1StringView key);
QJsonArray array(const QJsonObject& object, QLatin1StringView key);
// An array element that must be an object.
QJsonObject element(const QJsonValue& value);

// The issue selection: id, identifier, url, title, description?, team{id}, project?{id}.
LinearIssue issue(const QJsonObject& object);
// A comment as the tracker sends it: id, body?, url, issue?.
struct CommentRecord {
    QString id;
    std::optional<QString> body;
    QString url;
    std::optional<LinearIssue> issue;

    // The public comment: fails with invalidResponse when the issue is absent;
    // an absent body becomes empty text.
    LinearComment value() const;
};
CommentRecord commentRecord(const QJsonObject& object);
LinearTeam team(const QJsonObject& object);
LinearProject project(const QJsonObject& object);

// A page's pageInfo.
struct PageInfo {
    bool hasNextPage = false;
    std::optional<QString> endCursor;
};
PageInfo pageInfo(const QJsonObject& page);

}  // namespace quillstone::linear_decoding
