#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace quillstone {

// Enumerations are stored by their case name ("raw value"). Reading a text
// that is not one of the raw values gives nothing.

enum class SourceKind { capture, importedImage, note };
enum class DeliveryPolicy { manual, onFinalization, immediately };
enum class TransferState {
    preparing,
    ready,
    pausedForEdit,
    needsReview,
    sending,
    outcomeUnknown,
    completed,
    cancelled,
    restoredReview,
};

QString rawValue(SourceKind value);
QString rawValue(DeliveryPolicy value);
QString rawValue(TransferState value);
std::optional<SourceKind> sourceKindFromRaw(const QString& text);
std::optional<DeliveryPolicy> deliveryPolicyFromRaw(const QString& text);
std::optional<TransferState> transferStateFromRaw(const QString& text);

// Where and when a project's or item's captures are delivered. Stored only as
// JSON text.
struct Destination {
    QString connectionID;
    QString organizationID;
    QString teamID;
    QString projectID;
    DeliveryPolicy policy = DeliveryPolicy::manual;

    bool operator==(const Destination&) const = default;

    // One compact JSON object with all five keys, in field order.
    QString toJson() const;
    // Accepts the keys in any order and ignores unknown keys; every key is
    // required with a value of its exact kind. Throws db::DecodingError.
    static Destination fromJson(const QString& json);
};

// What finalisation recorded for delivery, stored in transfer_jobs.snapshotJSON
// of an "automaticCreate" job.
struct ItemSnapshot {
    QString itemID;
    std::int64_t revision = 0;
    std::optional<QString> assetID;
    QString note;
    Destination destination;

    bool operator==(const ItemSnapshot&) const = default;

    // Compact JSON in field order; "assetID" is left out when there is none.
    QString toJson() const;
    // "assetID" may be missing or null; the other keys are required. Throws
    // db::DecodingError.
    static ItemSnapshot fromJson(const QString& json);
};

// A pending note edit handed to the store.
struct DraftUpdate {
    QString itemID;
    QString note;

    bool operator==(const DraftUpdate&) const = default;
};

struct Project {
    static constexpr const char* databaseTableName = "projects";

    QString id;
    QString name;
    std::optional<QString> lastActiveWorkID;
    std::optional<QString> destinationJSON;

    bool operator==(const Project&) const = default;

    // The decoded destination; none when absent or when the text does not decode.
    std::optional<Destination> destination() const;
};

struct Work {
    static constexpr const char* databaseTableName = "works";

    QString id;
    QString projectID;
    QString title;
    QDateTime createdAt;
    bool isTrashed = false;
    QString searchTitle;

    bool operator==(const Work&) const = default;
};

struct CaptureItem {
    static constexpr const char* databaseTableName = "items";

    QString id;
    QString workID;
    std::int64_t position = 0;
    SourceKind source = SourceKind::capture;
    QString note;
    std::optional<QString> assetID;
    std::int64_t revision = 1;
    bool isFinalized = false;
    bool isTrashed = false;
    bool hasRedaction = false;
    std::optional<std::int64_t> reviewedRevision;
    std::optional<QString> sharedNote;
    std::optional<QString> destinationJSON;
    QString searchText;
    bool restoredFromBackup = false;

    bool operator==(const CaptureItem&) const = default;
};

struct TransferJob {
    static constexpr const char* databaseTableName = "transfer_jobs";
    // The intent of the one automatic job that finalisation creates.
    static constexpr const char* automaticCreate = "automaticCreate";

    QString id;
    QString itemID;
    QString intent;
    std::int64_t sourceRevision = 0;
    QString snapshotJSON;
    TransferState state = TransferState::preparing;
    std::optional<QString> remoteIssueID;
    bool restored = false;

    bool operator==(const TransferJob&) const = default;
};

struct Selection {
    static constexpr const char* databaseTableName = "selection";

    std::int64_t id = 1;
    QString projectID;
    QString workID;

    bool operator==(const Selection&) const = default;
};

// The one row naming a library database.
struct StoreIdentity {
    static constexpr const char* databaseTableName = "store_identity";

    std::int64_t id = 1;
    QString storeID;
    std::optional<QString> restoredFromBackupID;
    std::optional<QString> sourceStoreID;

    bool operator==(const StoreIdentity&) const = default;
};

// Per-work order, pin and modification time.
struct WorkDetails {
    static constexpr const char* databaseTableName = "work_details";

    QString workID;
    QDateTime modifiedAt;
    bool isPinned = false;
    std::int64_t position = 0;

    bool operator==(const WorkDetails&) const = default;
};

// One search result. Its identity is the item's identifier.
struct SearchHit {
    CaptureItem item;
    QString workTitle;
    QString projectID;
    QString projectName;
    // The first 500 code points of the recognised text, only when a non-empty
    // query was found in that text.
    std::optional<QString> ocrText;

    const QString& id() const { return item.id; }
    bool operator==(const SearchHit&) const = default;
};

// What the trash lists of a trashed item: the start of its note, never the
// whole of it (a note may hold megabytes), so it is no record to write back.
struct TrashedItemPreview {
    QString id;
    QString workID;
    bool hasImage = false;
    // The note's first code points, as many as were asked for.
    QString noteStart;
    // The note goes on past noteStart.
    bool noteContinues = false;

    bool operator==(const TrashedItemPreview&) const = default;
};

}  // namespace quillstone
