#include "backup/delivery_json_reading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace quillstone {

namespace {

[[noreturn]] void fail(const QString& detail) { throw DeliveryJsonError(detail); }

QJsonValue parse(const QString& json) {
    QJsonParseError error{};
    // Wrapped in a list so that any top-level value (a list of uploads too) parses.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        fail(QStringLiteral("not JSON"));
    return document.array().at(0);
}

QJsonObject object(const QJsonValue& value, const char* what) {
    if (!value.isObject()) fail(QString::fromLatin1(what) + QStringLiteral(" is not an object"));
    return value.toObject();
}

QString string(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) fail(QString::fromLatin1(key) + QStringLiteral(" missing or not a string"));
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) fail(QString::fromLatin1(key) + QStringLiteral(" is not a string"));
    return v.toString();
}

void integer(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        fail(QString::fromLatin1(key) + QStringLiteral(" missing or not an integer"));
}

void oneOf(const QString& value, std::initializer_list<const char*> names, const char* key) {
    for (const char* name : names)
        if (value == QLatin1String(name)) return;
    fail(QString::fromLatin1(key) + QStringLiteral(" has an unknown value"));
}

void destination(const QJsonValue& value) {
    const QJsonObject o = object(value, "destination");
    string(o, "connectionID");
    string(o, "organizationID");
    string(o, "teamID");
    string(o, "projectID");
    oneOf(string(o, "policy"), {"manual", "onFinalization", "immediately"}, "policy");
}

}  // namespace

QString DeliveryJsonError::description() const { return QStringLiteral("전송 정보를 읽을 수 없습니다."); }

std::vector<DeliveryEntryReference> decodeDeliveryPlanEntries(const QString& json) {
    const QJsonObject plan = object(parse(json), "plan");
    oneOf(string(plan, "kind"), {"createIssue", "createComment", "updateIssue", "updateComment"}, "kind");
    destination(plan.value(QLatin1String("destination")));
    string(plan, "title");
    optionalString(plan, "parentIssueID");
    optionalString(plan, "targetObjectID");
    optionalString(plan, "ownerJobID");
    const QJsonValue entries = plan.value(QLatin1String("entries"));
    if (!entries.isArray()) fail(QStringLiteral("entries missing or not a list"));
    std::vector<DeliveryEntryReference> result;
    for (const QJsonValue& value : entries.toArray()) {
        const QJsonObject entry = object(value, "entry");
        DeliveryEntryReference reference{string(entry, "itemID"), optionalString(entry, "assetID")};
        integer(entry, "revision");
        string(entry, "note");
        result.push_back(std::move(reference));
    }
    return result;
}

void decodeDeliveryUploads(const QString& json) {
    const QJsonValue value = parse(json);
    if (!value.isArray()) fail(QStringLiteral("uploads is not a list"));
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject upload = object(item, "upload");
        string(upload, "itemID");
        integer(upload, "revision");
        string(upload, "sha256");
        string(upload, "assetURL");
    }
}

}  // namespace quillstone
