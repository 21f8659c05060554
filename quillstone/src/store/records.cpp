/*
 * Turns the store's enumerations into text and back, and its destination and snapshot values into
 * JSON and back. Writing appends the JSON by hand to one QString, which keeps the keys in a fixed
 * order where a QJsonObject would sort them. Reading goes through Qt's parser and then through
 * helpers that check the kind of a value and throw db::DecodingError with the key's name. One name
 * table per enumeration serves both directions, so a policy inside a destination passes through
 * the same table as one on its own.
 */
#include "store/records.h"

#include "db/database_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace quillstone {

namespace {

// The index of the matching name is cast to the enumerator, so a table must follow its enum's
// declaration order, and the enum must count up from zero without gaps. The match is exact and
// case-sensitive: "note" sits at index 2 of kSourceKinds and gives SourceKind::note, while "Note"
// gives nothing.
template <class E, std::size_t N>
std::optional<E> fromTable(const QString& text, const char* const (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == QLatin1String(names[i])) return static_cast<E>(i);
    return std::nullopt;
}

// The text is what gets written, not the index. Changing a name makes text already written with it
// unreadable, whereas a new case may go anywhere as long as table and enum change together.
const char* const kSourceKinds[] = {"capture", "importedImage", "note"};
const char* const kPolicies[] = {"manual", "onFinalization", "immediately"};
const char* const kStates[] = {"preparing", "ready",     "pausedForEdit", "needsReview",   "sending",
                               "outcomeUnknown", "completed", "cancelled", "restoredReview"};

// A JSON string literal: quotes, backslashes and control characters escaped,
// everything else written as it is (UTF-8 once the text is encoded).
void appendString(QString& out, const QString& text) {
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

// The key is not escaped and is read as Latin-1, so it must be a plain literal without quotes or
// backslashes.
void appendKey(QString& out, const char* key) {
    out += QLatin1Char('"');
    out += QLatin1String(key);
    out += QLatin1String("\":");
}

// Shared by Destination::toJson and ItemSnapshot::toJson, so a destination has the same form alone
// and nested.
void appendDestination(QString& out, const Destination& d) {
    out += QLatin1Char('{');
    appendKey(out, "connectionID");
    appendString(out, d.connectionID);
    out += QLatin1Char(',');
    appendKey(out, "organizationID");
    appendString(out, d.organizationID);
    out += QLatin1Char(',');
    appendKey(out, "teamID");
    appendString(out, d.teamID);
    out += QLatin1Char(',');
    appendKey(out, "projectID");
    appendString(out, d.projectID);
    out += QLatin1Char(',');
    appendKey(out, "policy");
    appendString(out, rawValue(d.policy));
    out += QLatin1Char('}');
}

[[noreturn]] void fail(const char* what) { throw db::DecodingError(QString::fromLatin1(what)); }

// Text that parses but holds an array at the top fails just like malformed text; `what` becomes
// the error's text.
QJsonObject parseObject(const QString& json, const char* what) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) fail(what);
    return document.object();
}

// A missing key gives an undefined value, which is no string either, so absence and a wrong kind
// fail alike. An empty string passes.
QString requiredString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) fail(key);
    return value.toString();
}

// Both 3 and 3.0 give 3, and negative whole numbers pass; 3.5 fails because its truncation, 3,
// differs from it. The checks come before the cast, which would be undefined for a number outside
// the integer's range.
std::int64_t requiredInteger(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) fail(key);
    const double number = value.toDouble();
    // Whole numbers only, within the range a double holds exactly.
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0) fail(key);
    return static_cast<std::int64_t>(number);
}

Destination destinationFrom(const QJsonObject& object) {
    Destination d;
    d.connectionID = requiredString(object, "connectionID");
    d.organizationID = requiredString(object, "organizationID");
    d.teamID = requiredString(object, "teamID");
    d.projectID = requiredString(object, "projectID");
    // An unknown policy is an error and does not fall back to the struct's default, manual.
    const auto policy = deliveryPolicyFromRaw(requiredString(object, "policy"));
    if (!policy) fail("policy");
    d.policy = *policy;
    return d;
}

}  // namespace

// The three lookups index their table without a bounds check, so the value must be a declared
// enumerator.
QString rawValue(SourceKind value) { return QLatin1String(kSourceKinds[static_cast<int>(value)]); }
QString rawValue(DeliveryPolicy value) { return QLatin1String(kPolicies[static_cast<int>(value)]); }
QString rawValue(TransferState value) { return QLatin1String(kStates[static_cast<int>(value)]); }

std::optional<SourceKind> sourceKindFromRaw(const QString& text) { return fromTable<SourceKind>(text, kSourceKinds); }
std::optional<DeliveryPolicy> deliveryPolicyFromRaw(const QString& text) {
    return fromTable<DeliveryPolicy>(text, kPolicies);
}
std::optional<TransferState> transferStateFromRaw(const QString& text) {
    return fromTable<TransferState>(text, kStates);
}

QString Destination::toJson() const {
    QString out;
    appendDestination(out, *this);
    return out;
}

Destination Destination::fromJson(const QString& json) {
    return destinationFrom(parseObject(json, "destination"));
}

QString ItemSnapshot::toJson() const {
    QString out;
    out += QLatin1Char('{');
    appendKey(out, "itemID");
    appendString(out, itemID);
    out += QLatin1Char(',');
    appendKey(out, "revision");
    out += QString::number(revision);
    out += QLatin1Char(',');
    // The comma belongs to the optional member, so leaving out assetID leaves no stray comma
    // behind.
    if (assetID) {
        appendKey(out, "assetID");
        appendString(out, *assetID);
        out += QLatin1Char(',');
    }
    appendKey(out, "note");
    appendString(out, note);
    out += QLatin1Char(',');
    appendKey(out, "destination");
    appendDestination(out, destination);
    out += QLatin1Char('}');
    return out;
}

ItemSnapshot ItemSnapshot::fromJson(const QString& json) {
    const QJsonObject object = parseObject(json, "snapshot");
    ItemSnapshot snapshot;
    snapshot.itemID = requiredString(object, "itemID");
    snapshot.revision = requiredInteger(object, "revision");
    // Absent and null both leave assetID unset, an empty string counts as set, and any other kind,
    // such as a number, fails.
    const QJsonValue asset = object.value(QLatin1String("assetID"));
    if (asset.isString())
        snapshot.assetID = asset.toString();
    else if (!asset.isNull() && !asset.isUndefined())
        fail("assetID");
    snapshot.note = requiredString(object, "note");
    const QJsonValue destination = object.value(QLatin1String("destination"));
    // Without this check toObject() would turn a wrong kind into an empty object, and the error
    // would name "connectionID" instead of "destination".
    if (!destination.isObject()) fail("destination");
    snapshot.destination = destinationFrom(destination.toObject());
    return snapshot;
}

// Parses the text again on each call. An absent and an undecodable destination look the same to
// the caller; only destinationJSON tells them apart.
std::optional<Destination> Project::destination() const {
    if (!destinationJSON) return std::nullopt;
    try {
        return Destination::fromJson(*destinationJSON);
    } catch (const db::DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace quillstone
