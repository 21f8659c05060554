#pragma once

#include "util/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace quillstone {

// "backup.json" is not a manifest: not JSON, a missing key or a value of the
// wrong type. `detail` names what failed (for tests; never shown).
class ManifestDecodingError : public Error {
public:
    explicit ManifestDecodingError(QString detail) : detail_(std::move(detail)) {}
    const QString& detail() const { return detail_; }
    QString description() const override;

private:
    QString detail_;
};

// The manifest "backup.json" of a backup folder: every other file of the
// backup with its size and SHA-256, sorted by path.
struct BackupManifest {
    struct File {
        QString path;            // relative, "/"-separated
        std::int64_t byteCount = 0;
        QString sha256;          // 64 lower-case hexadecimal digits
        friend bool operator==(const File&, const File&) = default;
    };

    static constexpr std::int64_t currentFormatVersion = 1;
    static constexpr std::int64_t maxManifestBytes = 16 * 1024 * 1024;
    static constexpr qsizetype maxEntries = 100000;
    static constexpr std::int64_t maxFileBytes = 512 * 1024 * 1024;
    static inline const QString databasePath = QStringLiteral("notebook.sqlite");
    static inline const QString manifestName = QStringLiteral("backup.json");

    // The asset folders a backup carries, in this order; the preview cache is not one.
    static const QStringList& assetDirectories();

    std::int64_t formatVersion = currentFormatVersion;
    QString backupID;
    QString sourceStoreID;
    std::optional<QString> projectID;  // a one-project backup
    QDateTime createdAt;
    QList<File> files;

    // Pretty-printed UTF-8 JSON with sorted keys; `createdAt` as seconds since
    // 2001-01-01 00:00:00 UTC, "/" escaped in strings, "projectID" left out
    // when there is none.
    QByteArray encode() const;

    // Reads a manifest; unknown keys are ignored, "projectID" may be absent or
    // null. Fails with ManifestDecodingError.
    static BackupManifest decode(const QByteArray& json);

    // A path is "notebook.sqlite", or "assets"/<asset folder>/<name> where the
    // name has 1 to 255 characters of a-z A-Z 0-9 "-" "_" "." and is neither
    // "." nor "..". Anything else fails with BackupError::unsafePath.
    static void validatePath(const QString& path);

    // The size of "backup.json" as reported: unknown or over 16 MiB fails with
    // BackupError::invalidArchive.
    static void validateManifestSize(std::optional<std::int64_t> size);

    // What restore checks of a decoded manifest before any listed file is
    // read: the format version (unsupportedVersion), both identifiers as UUIDs,
    // 1 to 100,000 entries, an entry for the database, no path twice
    // (invalidArchive), then every path (unsafePath).
    void validate() const;
};

}  // namespace quillstone
