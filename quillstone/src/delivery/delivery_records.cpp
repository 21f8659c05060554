/*
 * Turns delivery plans and upload lists into JSON text and back, and answers whether a stopped job
 * can go to change review. Writing appends directly to a byte array, which fixes the key order;
 * reading parses the text with Qt and takes the keys through typed helpers. These helpers throw
 * DeliveryJsonError at the first fault, so a caller gets a complete value or none. The review test
 * decodes the plan through the same reader but turns a decoding failure into a plain no.
 */
#include "delivery/delivery_records.h"

#include "delivery/delivery_error.h"
#include "util/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>

namespace quillstone {

namespace {

// Indexed by the numeric value of DeliveryKind, so the order must follow the enum. The names are
// written into stored plans, so renaming one would make existing plans fail to decode.
const char* const kKinds[] = {"createIssue", "createComment", "updateIssue", "updateComment"};

// ---- writing ----

void key(QByteArray& out, const char* name) {
    // The name is written without escaping, so it must not contain quotes, backslashes or control
    // characters; values go through appendJsonString instead.
    out += '"';
    out += name;
    out += "\":";
}

// Pass false for comma on the last field of an object, since JSON allows no trailing comma.
void stringField(QByteArray& out, const char* name, const QString& value, bool comma = true) {
    key(out, name);
    appendJsonString(out, value);
    if (comma) out += ',';
}

void writeDestination(QByteArray& out, const Destination& d) {
    out += '{';
    stringField(out, "connectionID", d.connectionID);
    stringField(out, "organizationID", d.organizationID);
    stringField(out, "teamID", d.teamID);
    stringField(out, "projectID", d.projectID);
    stringField(out, "policy", rawValue(d.policy), false);
    out += '}';
}

// ---- reading ----

[[noreturn]] void fail(const QString& detail) { throw DeliveryJsonError(detail); }

QJsonValue parse(const QString& json) {
    QJsonParseError error{};
    // Wrapped in a list so that any top-level value (a list of uploads too) parses.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json.toUtf8() + "]", &error);
    // The size test matters because of the wrapping: the text 1,2 becomes a valid list of two and
    // an empty text a valid list of none, and both must fail.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        fail(QStringLiteral("not JSON"));
    return document.array().at(0);
}

QJsonObject object(const QJsonValue& value, const char* what) {
    if (!value.isObject()) fail(QString::fromLatin1(what) + QStringLiteral(" is not an object"));
    return value.toObject();
}

// A missing key reads as undefined, which is not a string, so absent, null and wrongly typed
// values all fail here. An empty string passes.
QString string(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString()) fail(QString::fromLatin1(name) + QStringLiteral(" missing or not a string"));
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    // Absent and null both mean no value, while an empty string is kept as a value.
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) fail(QString::fromLatin1(name) + QStringLiteral(" is not a string"));
    return v.toString();
}

std::int64_t integer(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    // A value that is not a number yields 0 here, so the isDouble test is what rejects it. For
    // example, 3.0 is accepted as 3, but 1.5 fails because truncation gives 1.
    const double d = v.toDouble();
    // Whole numbers only, within the range a double holds exactly.
    if (!v.isDouble() || !std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        fail(QString::fromLatin1(name) + QStringLiteral(" missing or not an integer"));
    return static_cast<std::int64_t>(d);
}

Destination readDestination(const QJsonValue& value) {
    const QJsonObject o = object(value, "destination");
    Destination d;
    d.connectionID = string(o, "connectionID");
    d.organizationID = string(o, "organizationID");
    d.teamID = string(o, "teamID");
    d.projectID = string(o, "projectID");
    const auto policy = deliveryPolicyFromRaw(string(o, "policy"));
    if (!policy) fail(QStringLiteral("policy has an unknown value"));
    d.policy = *policy;
    return d;
}

}  // namespace

QString rawValue(DeliveryKind kind) { return QLatin1String(kKinds[static_cast<int>(kind)]); }

std::optional<DeliveryKind> deliveryKindFromRaw(const QString& text) {
    // The bound is the length of kKinds and must grow with it. Matching is case-sensitive, so
    // "CreateIssue" gives nullopt.
    for (int i = 0; i < 4; ++i)
        if (text == QLatin1String(kKinds[i])) return static_cast<DeliveryKind>(i);
    return std::nullopt;
}

bool isUpdate(DeliveryKind kind) { return kind == DeliveryKind::updateIssue || kind == DeliveryKind::updateComment; }
bool isComment(DeliveryKind kind) {
    return kind == DeliveryKind::createComment || kind == DeliveryKind::updateComment;
}

// The key order is part of the contract: plans are also compared as text, so the same plan must
// give the same text each time.
QString DeliveryPlan::toJson() const {
    QByteArray out;
    out += '{';
    stringField(out, "kind", rawValue(kind));
    key(out, "destination");
    writeDestination(out, destination);
    out += ',';
    stringField(out, "title", title);
    key(out, "entries");
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DeliveryEntry& e = entries[i];
        if (i) out += ',';
        out += '{';
        stringField(out, "itemID", e.itemID);
        key(out, "revision");
        out += QByteArray::number(static_cast<qlonglong>(e.revision));
        out += ',';
        // The optional field brings its own trailing comma and note is written last, so the object
        // is well formed with or without an asset.
        if (e.assetID) stringField(out, "assetID", *e.assetID);
        stringField(out, "note", e.note, false);
        out += '}';
    }
    out += ']';
    // Each optional brings a leading comma, which works because the entries list is always written
    // before it. The comma operator keeps both steps under the one condition.
    if (parentIssueID) out += ',', stringField(out, "parentIssueID", *parentIssueID, false);
    if (targetObjectID) out += ',', stringField(out, "targetObjectID", *targetObjectID, false);
    if (ownerJobID) out += ',', stringField(out, "ownerJobID", *ownerJobID, false);
    out += '}';
    return QString::fromUtf8(out);
}

// Fills a local plan and returns it at the end, so a fault in a late entry discards everything
// read before it.
DeliveryPlan DeliveryPlan::fromJson(const QString& json) {
    const QJsonObject o = object(parse(json), "plan");
    DeliveryPlan plan;
    const auto kind = deliveryKindFromRaw(string(o, "kind"));
    if (!kind) fail(QStringLiteral("kind has an unknown value"));
    plan.kind = *kind;
    plan.destination = readDestination(o.value(QLatin1String("destination")));
    plan.title = string(o, "title");
    const QJsonValue entries = o.value(QLatin1String("entries"));
    // The list has to be there, but an empty one is accepted.
    if (!entries.isArray()) fail(QStringLiteral("entries missing or not a list"));
    for (const QJsonValue& value : entries.toArray()) {
        const QJsonObject e = object(value, "entry");
        DeliveryEntry entry;
        entry.itemID = string(e, "itemID");
        entry.revision = integer(e, "revision");
        entry.assetID = optionalString(e, "assetID");
        entry.note = string(e, "note");
        plan.entries.push_back(std::move(entry));
    }
    plan.parentIssueID = optionalString(o, "parentIssueID");
    plan.targetObjectID = optionalString(o, "targetObjectID");
    plan.ownerJobID = optionalString(o, "ownerJobID");
    return plan;
}

// No uploads gives [], the same text a new DeliveryRecord starts with.
QString encodeDeliveryUploads(const std::vector<DeliveryUpload>& uploads) {
    QByteArray out;
    out += '[';
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        const DeliveryUpload& u = uploads[i];
        if (i) out += ',';
        out += '{';
        stringField(out, "itemID", u.itemID);
        key(out, "revision");
        out += QByteArray::number(static_cast<qlonglong>(u.revision));
        out += ',';
        stringField(out, "sha256", u.sha256);
        stringField(out, "assetURL", u.assetURL, false);
        out += '}';
    }
    out += ']';
    return QString::fromUtf8(out);
}

// One malformed upload rejects the whole list; the valid ones before it are not returned.
std::vector<DeliveryUpload> decodeDeliveryUploadList(const QString& json) {
    const QJsonValue value = parse(json);
    if (!value.isArray()) fail(QStringLiteral("uploads is not a list"));
    std::vector<DeliveryUpload> result;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject u = object(item, "upload");
        DeliveryUpload upload;
        upload.itemID = string(u, "itemID");
        upload.revision = integer(u, "revision");
        upload.sha256 = string(u, "sha256");
        upload.assetURL = string(u, "assetURL");
        result.push_back(std::move(upload));
    }
    return result;
}

bool DeliveryRecord::requiresChangeReview() const {
    // Tested first, so a record whose request has started is refused without decoding its plan.
    if (mutationStarted) return false;
    // plan() decodes the stored text on each call and can throw. Catching that here lets a caller
    // ask about a damaged record without handling an exception.
    try {
        if (!isUpdate(plan().kind)) return false;
    } catch (const DeliveryJsonError&) {
        return false;
    }
    // A record without an error code becomes an empty string, which matches none of the names
    // below.
    const QString code = errorCode.value_or(QString());
    return code == QLatin1String("remoteChanged") || code == QLatin1String("notOwned") ||
           code == QLatin1String("resultUnconfirmed") || code == QLatin1String("permission");
}

// Restored jobs and jobs without a record are refused whatever their state. In the listed states
// the record decides; in the others the answer is no even if the record would qualify.
bool DeliveryStatus::canReviewChanges() const {
    if (job.restored || !record) return false;
    switch (job.state) {
    case TransferState::preparing:
    case TransferState::ready:
    case TransferState::pausedForEdit:
    case TransferState::needsReview: return record->requiresChangeReview();
    default: return false;
    }
}

}  // namespace quillstone
