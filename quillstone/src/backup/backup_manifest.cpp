/*
 * Converts the backup manifest to and from JSON and checks its contents. Checking has two stages:
 * decode tests only that the fields are present and of the right type, and reports failures as
 * ManifestDecodingError; validate then tests version, identifiers, entry count, duplicates and
 * paths, and reports BackupError. A decoded manifest must therefore pass validate before its paths
 * are used. encode performs no checks of its own.
 */
#include "backup/backup_manifest.h"

#include "util/backup_error.h"
#include "util/identifiers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillstone {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the manifest's reference date.
constexpr double kReferenceOffset = 978307200.0;

[[noreturn]] void decodingFailed(const QString& detail) { throw ManifestDecodingError(detail); }

// A JSON null counts as present here; the type checks in the callers then refuse it.
QJsonValue required(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isUndefined()) decodingFailed(QStringLiteral("missing ") + key);
    return *it;
}

QString requiredString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = required(object, key);
    if (!value.isString()) decodingFailed(key + QStringLiteral(" is not a string"));
    return value.toString();
}

// JSON has a single number type, so wholeness is tested by value: 5.0 and 1e3 are accepted, 5.5 is
// not.
std::int64_t requiredInteger(const QJsonObject& object, const QString& key) {
    const QJsonValue value = required(object, key);
    if (!value.isDouble()) decodingFailed(key + QStringLiteral(" is not a number"));
    const double number = value.toDouble();
    // Integers beyond 2^53 lose precision in a double; no valid value is that large.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9007199254740992.0)
        decodingFailed(key + QStringLiteral(" is not an integer"));
    // Reads the stored integer itself; the converted double serves only as the fallback.
    return value.toInteger(static_cast<qint64>(number));
}

// Compares code units with ASCII ranges instead of asking Qt for letters, so accented and Hangul
// letters are refused, as are slashes, spaces and control characters.
bool nameCharacterAllowed(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_'
        || u == '.';
}

}  // namespace

// One fixed sentence for every decoding failure; the detail passed to decodingFailed does not
// appear in it.
QString ManifestDecodingError::description() const {
    return QStringLiteral("백업 정보 파일(backup.json)을 해석하지 못했습니다.");
}

// Built once, on first use, and shared by reference. validatePath accepts exactly these folder
// names, so adding one here widens what a manifest may list.
const QStringList& BackupManifest::assetDirectories() {
    static const QStringList folders{QStringLiteral("originals"), QStringLiteral("imports"), QStringLiteral("pending"),
                                     QStringLiteral("quarantine")};
    return folders;
}

QByteArray BackupManifest::encode() const {
    QJsonObject root;
    // The cast picks the integer constructor of QJsonValue. On 64-bit Linux std::int64_t is `long`
    // while qint64 is `long long`, which would leave the choice of overload ambiguous.
    root.insert(QStringLiteral("formatVersion"), static_cast<qint64>(formatVersion));
    root.insert(QStringLiteral("backupID"), backupID);
    root.insert(QStringLiteral("sourceStoreID"), sourceStoreID);
    // Left out entirely when unset; decode treats a missing key and a null alike.
    if (projectID) root.insert(QStringLiteral("projectID"), *projectID);
    // Seconds since the reference date, with milliseconds as the fraction: half past the first
    // second of 2001 in UTC, 978307201500 ms, is written as 1.5. Earlier dates become negative.
    root.insert(QStringLiteral("createdAt"),
                static_cast<double>(createdAt.toMSecsSinceEpoch()) / 1000.0 - kReferenceOffset);
    QJsonArray list;
    for (const File& file : files) {
        QJsonObject entry;
        entry.insert(QStringLiteral("path"), file.path);
        entry.insert(QStringLiteral("byteCount"), static_cast<qint64>(file.byteCount));
        entry.insert(QStringLiteral("sha256"), file.sha256);
        list.append(entry);
    }
    root.insert(QStringLiteral("files"), list);
    // QJsonObject keeps its keys sorted. Outside strings the text holds no
    // "/", so escaping every slash escapes exactly those inside strings.
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // Qt ends indented output with a newline, which is not part of the encoded manifest.
    if (json.endsWith('\n')) json.chop(1);
    // "assets/imports" becomes "assets\/imports", which JSON parsers read back as a plain slash.
    return json.replace("/", "\\/");
}

BackupManifest BackupManifest::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) decodingFailed(error.errorString());
    if (!document.isObject()) decodingFailed(QStringLiteral("not an object"));
    const QJsonObject root = document.object();

    BackupManifest manifest;
    manifest.formatVersion = requiredInteger(root, QStringLiteral("formatVersion"));
    manifest.backupID = requiredString(root, QStringLiteral("backupID"));
    manifest.sourceStoreID = requiredString(root, QStringLiteral("sourceStoreID"));
    const QJsonValue project = root.value(QStringLiteral("projectID"));
    // Absent and null both leave the field unset; any other type is an error, so a malformed
    // identifier is not silently lost.
    if (project.isString()) manifest.projectID = project.toString();
    else if (!project.isUndefined() && !project.isNull()) decodingFailed(QStringLiteral("projectID is not a string"));

    const QJsonValue created = required(root, QStringLiteral("createdAt"));
    if (!created.isDouble()) decodingFailed(QStringLiteral("createdAt is not a number"));
    const double seconds = created.toDouble();
    // About ±3,000 years around the reference date; further is no date this program wrote.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) decodingFailed(QStringLiteral("createdAt out of range"));
    // Rounds because the fraction is rarely exact in binary; cutting it off could lose a
    // millisecond between encode and decode. The range check above keeps the product near 1e14,
    // well within 64 bits.
    manifest.createdAt =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround((seconds + kReferenceOffset) * 1000.0)), Qt::UTC);

    const QJsonValue files = required(root, QStringLiteral("files"));
    if (!files.isArray()) decodingFailed(QStringLiteral("files is not a list"));
    const QJsonArray list = files.toArray();
    manifest.files.reserve(list.size());
    // Entries keep their order, and duplicates are kept too; validate is what refuses them.
    for (const QJsonValue& value : list) {
        if (!value.isObject()) decodingFailed(QStringLiteral("a file entry is not an object"));
        const QJsonObject entry = value.toObject();
        File file;
        file.path = requiredString(entry, QStringLiteral("path"));
        file.byteCount = requiredInteger(entry, QStringLiteral("byteCount"));
        file.sha256 = requiredString(entry, QStringLiteral("sha256"));
        manifest.files.append(file);
    }
    return manifest;
}

void BackupManifest::validatePath(const QString& path) {
    if (path == databasePath) return;
    // Empty parts are kept so that they count: "assets//a.png" has three parts but an empty folder
    // name, and "assets/imports/x/a.png" has four. Both are refused, while
    // "assets/imports/a-1.png" passes.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    bool allowed = parts.size() == 3 && parts[0] == QLatin1String("assets") && assetDirectories().contains(parts[1]);
    if (allowed) {
        const QString& name = parts[2];
        // "." and ".." consist of allowed characters, so they need their own test. As the
        // characters are all ASCII, 255 of them are also 255 bytes, the usual limit for a file
        // name on Linux.
        allowed = !name.isEmpty() && name.size() <= 255 && name != QLatin1String(".") && name != QLatin1String("..")
            && std::all_of(name.begin(), name.end(), nameCharacterAllowed);
    }
    if (!allowed) throw BackupError(BackupError::Code::unsafePath);
}

void BackupManifest::validateManifestSize(std::optional<std::int64_t> size) {
    // An unknown size is refused like a negative or excessive one; a size of exactly
    // maxManifestBytes passes.
    if (!size || *size < 0 || *size > maxManifestBytes) throw BackupError(BackupError::Code::invalidArchive);
}

void BackupManifest::validate() const {
    // Tested first, so a manifest in another format is reported as unsupported and not as damaged
    // by rules that may not apply to it.
    if (formatVersion != currentFormatVersion) throw BackupError(BackupError::Code::unsupportedVersion);
    if (!isCanonicalUuid(backupID) || !isCanonicalUuid(sourceStoreID))
        throw BackupError(BackupError::Code::invalidArchive);
    if (files.isEmpty() || files.size() > maxEntries) throw BackupError(BackupError::Code::invalidArchive);
    QSet<QString> seen;
    seen.reserve(files.size());
    bool hasDatabase = false;
    for (const File& file : files) {
        if (file.path == databasePath) hasDatabase = true;
        // Paths are compared exactly, including case. Two records for one path could disagree
        // about its size or digest.
        if (seen.contains(file.path)) throw BackupError(BackupError::Code::invalidArchive);
        seen.insert(file.path);
    }
    if (!hasDatabase) throw BackupError(BackupError::Code::invalidArchive);
    // Runs last, so an unsafe path is reported only for a manifest that is otherwise well formed;
    // a duplicated unsafe path yields invalidArchive.
    for (const File& file : files) validatePath(file.path);
}

}  // namespace quillstone
