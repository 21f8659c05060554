#pragma once

#include "store/records.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillstone {

// What a transfer job does on the tracker. Stored by case name.
enum class DeliveryKind { createIssue, createComment, updateIssue, updateComment };

QString rawValue(DeliveryKind kind);
std::optional<DeliveryKind> deliveryKindFromRaw(const QString& text);
// True for the kinds that rewrite an object an earlier job created.
bool isUpdate(DeliveryKind kind);
// True for the kinds whose object is a comment.
bool isComment(DeliveryKind kind);

// One capture item as it is to be sent.
struct DeliveryEntry {
    QString itemID;
    std::int64_t revision = 0;
    std::optional<QString> assetID; // none: the section has no image line
    QString note;

    bool operator==(const DeliveryEntry&) const = default;
};

// What one transfer job sends and where.
struct DeliveryPlan {
    DeliveryKind kind = DeliveryKind::createIssue;
    Destination destination;
    QString title;
    std::vector<DeliveryEntry> entries;
    std::optional<QString> parentIssueID;  // comment kinds: the issue commented on
    std::optional<QString> targetObjectID; // update kinds: the remote object rewritten
    std::optional<QString> ownerJobID;     // update kinds: the job that created it

    bool operator==(const DeliveryPlan&) const = default;

    // Compact JSON in field order, absent optionals left out.
    QString toJson() const;
    // Strict: required keys present with values of their exact JSON type
    // (integers whole), optionals absent or null, kind and policy known
    // names; unknown keys are ignored. Throws DeliveryJsonError.
    static DeliveryPlan fromJson(const QString& json);
};

// One PNG already uploaded for a job.
struct DeliveryUpload {
    QString itemID;
    std::int64_t revision = 0;
    QString sha256;   // lower-case hex of the uploaded bytes
    QString assetURL; // the address the tracker gave the file

    bool operator==(const DeliveryUpload&) const = default;
};

QString encodeDeliveryUploads(const std::vector<DeliveryUpload>& uploads);
// A JSON array, possibly empty, of upload objects with all four keys.
// Throws DeliveryJsonError.
std::vector<DeliveryUpload> decodeDeliveryUploadList(const QString& json);

// The engine's row of one transfer job (table delivery_records).
struct DeliveryRecord {
    static constexpr const char* databaseTableName = "delivery_records";

    QString jobID;
    QString planJSON;
    QString uploadsJSON = QStringLiteral("[]");
    std::int64_t attemptCount = 0;
    std::optional<QDateTime> nextAttemptAt;
    std::optional<QString> errorCode;
    bool mutationStarted = false;
    std::optional<QString> remoteObjectID;
    std::optional<QString> remoteURL;
    std::optional<QString> remoteBodyHash;
    QDateTime createdAt;

    bool operator==(const DeliveryRecord&) const = default;

    DeliveryPlan plan() const { return DeliveryPlan::fromJson(planJSON); }
    std::vector<DeliveryUpload> uploads() const { return decodeDeliveryUploadList(uploadsJSON); }

    // A stopped update that may be reviewed against the tracker: no request
    // started, the plan decodes as an update, and the last code is one the
    // worker gives a remote object it may not rewrite.
    bool requiresChangeReview() const;
};

// One row of the delivery queue.
struct DeliveryStatus {
    TransferJob job;
    std::optional<DeliveryRecord> record; // none before an automatic job's first preparation

    bool operator==(const DeliveryStatus&) const = default;

    const QString& id() const { return job.id; }
    bool canReviewChanges() const;
};

}  // namespace quillstone
