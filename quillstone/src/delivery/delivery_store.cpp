#include "delivery/delivery_store.h"

#include "delivery/delivery_body.h"
#include "delivery/delivery_error.h"
#include "linear/linear_error.h"
#include "sharing/sharing_source.h"
#include "sharing/work_sharing_snapshot.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"
#include "util/json_text.h"
#include "util/text.h"

#include <QSet>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quillstone {

namespace {

constexpr const char* kRecordColumns =
    "jobID,planJSON,uploadsJSON,attemptCount,nextAttemptAt,errorCode,mutationStarted,remoteObjectID,remoteURL,"
    "remoteBodyHash,createdAt";
constexpr qsizetype kMaxItems = 500;
constexpr qsizetype kManualTitleLength = 200;
constexpr qsizetype kAutomaticTitleLength = 120;

DeliveryRecord readRecord(const db::Statement& row, int first) {
    DeliveryRecord r;
    r.jobID = row.text(first);
    r.planJSON = row.text(first + 1);
    r.uploadsJSON = row.text(first + 2);
    r.attemptCount = row.integer(first + 3);
    r.nextAttemptAt = row.optionalDate(first + 4);
    r.errorCode = row.optionalText(first + 5);
    r.mutationStarted = row.boolean(first + 6);
    r.remoteObjectID = row.optionalText(first + 7);
    r.remoteURL = row.optionalText(first + 8);
    r.remoteBodyHash = row.optionalText(first + 9);
    r.createdAt = row.date(first + 10);
    return r;
}

// A text column of a status row that holds the same bytes as an earlier column
// of that row shares the string read from it instead of allocating a copy.
QString textOrShared(const db::Statement& row, int column, int earlier, const QString& known) {
    sqlite3_stmt* stmt = row.handle();
    if (sqlite3_column_type(stmt, column) == SQLITE_TEXT && sqlite3_column_type(stmt, earlier) == SQLITE_TEXT) {
        const auto* a = sqlite3_column_text(stmt, column);
        const int size = sqlite3_column_bytes(stmt, column);
        const auto* b = sqlite3_column_text(stmt, earlier);
        if (size == sqlite3_column_bytes(stmt, earlier) && std::memcmp(a, b, static_cast<std::size_t>(size)) == 0)
            return known;
    }
    return row.text(column);
}

// The record of a status row (its columns from `first`, the job's before):
// its job id, a plan encoded as the job's snapshot, an issue id equal to the
// job's and the usual empty upload list share their strings.
DeliveryRecord readStatusRecord(const db::Statement& row, int first, const TransferJob& job) {
    static const QString kNoUploads = QStringLiteral("[]");
    DeliveryRecord r;
    r.jobID = textOrShared(row, first, 0, job.id);
    r.planJSON = textOrShared(row, first + 1, 4, job.snapshotJSON);
    sqlite3_stmt* stmt = row.handle();
    if (sqlite3_column_type(stmt, first + 2) == SQLITE_TEXT && sqlite3_column_bytes(stmt, first + 2) == 2 &&
        std::memcmp(sqlite3_column_text(stmt, first + 2), "[]", 2) == 0)
        r.uploadsJSON = kNoUploads;
    else
        r.uploadsJSON = row.text(first + 2);
    r.attemptCount = row.integer(first + 3);
    r.nextAttemptAt = row.optionalDate(first + 4);
    r.errorCode = row.optionalText(first + 5);
    r.mutationStarted = row.boolean(first + 6);
    if (!row.isNull(first + 7))
        r.remoteObjectID = job.remoteIssueID ? textOrShared(row, first + 7, 6, *job.remoteIssueID) : row.text(first + 7);
    r.remoteURL = row.optionalText(first + 8);
    r.remoteBodyHash = row.optionalText(first + 9);
    r.createdAt = row.date(first + 10);
    return r;
}

[[noreturn]] void refuse() { throw StoreError(StoreError::Code::invalidTransition); }

bool isUnclaimed(TransferState s) { return s == TransferState::preparing || s == TransferState::ready; }
bool isFinished(TransferState s) { return s == TransferState::completed || s == TransferState::cancelled; }

struct JobAndRecord {
    TransferJob job;
    DeliveryRecord record;
};

// The job and its record, or a refusal when either is missing.
JobAndRecord requireJobAndRecord(const QString& jobID, db::Transaction& db) {
    auto job = fetchJob(jobID, db);
    if (!job) refuse();
    auto record = DeliveryStore::fetchRecord(jobID, db);
    if (!record) refuse();
    return {std::move(*job), std::move(*record)};
}

// The first non-empty line of a note, split only at a lone line feed (a
// carriage return with its line feed is one character), cut to 120 characters.
QString automaticTitle(const QString& note) {
    qsizetype start = 0;
    for (qsizetype i = 0; i <= note.size(); ++i) {
        const bool end = i == note.size();
        if (!end && (note[i] != QLatin1Char('\n') || (i > 0 && note[i - 1] == QLatin1Char('\r')))) continue;
        if (i > start) return truncateGraphemes(note.mid(start, i - start), kAutomaticTitleLength);
        start = i + 1;
    }
    return truncateGraphemes(QStringLiteral("글리머패드"), kAutomaticTitleLength);
}

}  // namespace

DeliveryStore::DeliveryStore(NotebookStore& store, Clock clock, Identifiers identifiers)
    : store_(store), clock_(clock ? std::move(clock) : Clock(nowUtc)),
      identifiers_(identifiers ? std::move(identifiers) : Identifiers(newIdentifier)) {}

// ---- Records

std::optional<DeliveryRecord> DeliveryStore::fetchRecord(const QString& jobID, db::Transaction& db) {
    static const std::string sql = std::string("SELECT ") + kRecordColumns + " FROM delivery_records WHERE jobID=?";
    db::Statement s = db.prepare(sql);
    s.bindAll(jobID);
    if (!s.step()) return std::nullopt;
    return readRecord(s, 0);
}

void DeliveryStore::writeRecord(const DeliveryRecord& r, db::Transaction& db) {
    db.execute("INSERT INTO delivery_records (jobID,planJSON,uploadsJSON,attemptCount,nextAttemptAt,errorCode,"
               "mutationStarted,remoteObjectID,remoteURL,remoteBodyHash,createdAt) VALUES (?,?,?,?,?,?,?,?,?,?,?) "
               "ON CONFLICT(jobID) DO UPDATE SET planJSON=excluded.planJSON,uploadsJSON=excluded.uploadsJSON,"
               "attemptCount=excluded.attemptCount,nextAttemptAt=excluded.nextAttemptAt,errorCode=excluded.errorCode,"
               "mutationStarted=excluded.mutationStarted,remoteObjectID=excluded.remoteObjectID,"
               "remoteURL=excluded.remoteURL,remoteBodyHash=excluded.remoteBodyHash,createdAt=excluded.createdAt",
               r.jobID, r.planJSON, r.uploadsJSON, r.attemptCount, r.nextAttemptAt, r.errorCode, r.mutationStarted,
               r.remoteObjectID, r.remoteURL, r.remoteBodyHash, r.createdAt);
}

// ---- Queue

std::vector<DeliveryStatus> DeliveryStore::deliveryStatuses() {
    return store_.database().read([](db::Transaction& db) {
        static const std::string sql =
            std::string("SELECT j.id,j.itemID,j.intent,j.sourceRevision,j.snapshotJSON,j.state,j.remoteIssueID,"
                        "j.restored,d.") +
            QString::fromLatin1(kRecordColumns).replace(QLatin1String(","), QLatin1String(",d.")).toStdString() +
            " FROM transfer_jobs j LEFT JOIN delivery_records d ON d.jobID=j.id";
        // Counted first: growing a vector of this many rows costs more than the count.
        db::Statement count = db.prepare("SELECT count(*) FROM transfer_jobs");
        count.step();
        std::vector<DeliveryStatus> statuses;
        statuses.reserve(static_cast<std::size_t>(count.integer(0)));
        // Sorted by a precomputed key: a job without record counts as the distant past.
        std::vector<std::pair<qint64, std::size_t>> order;
        order.reserve(statuses.capacity());
        db::Statement s = db.prepare(sql);
        while (s.step()) {
            DeliveryStatus& status = statuses.emplace_back(DeliveryStatus{readJob(s, 0), std::nullopt});
            if (!s.isNull(8)) status.record = readStatusRecord(s, 8, status.job);
            order.emplace_back(status.record ? status.record->createdAt.toMSecsSinceEpoch()
                                             : std::numeric_limits<qint64>::min(),
                               order.size());
        }
        const auto earlier = [](const auto& a, const auto& b) { return a.first < b.first; };
        // Records are mostly created in table order: nothing to move then.
        if (std::is_sorted(order.begin(), order.end(), earlier)) return statuses;
        std::stable_sort(order.begin(), order.end(), earlier);
        std::vector<DeliveryStatus> sorted;
        sorted.reserve(statuses.size());
        for (const auto& [key, index] : order) sorted.push_back(std::move(statuses[index]));
        return sorted;
    });
}

std::optional<DeliveryRecord> DeliveryStore::deliveryRecord(const QString& jobID) {
    return store_.database().read([&](db::Transaction& db) { return fetchRecord(jobID, db); });
}

std::optional<DeliveryStatus> DeliveryStore::deliveryStatus(const QString& jobID) {
    return store_.database().read([&](db::Transaction& db) -> std::optional<DeliveryStatus> {
        auto job = fetchJob(jobID, db);
        if (!job) return std::nullopt;
        return DeliveryStatus{std::move(*job), fetchRecord(jobID, db)};
    });
}

QStringList DeliveryStore::dueJobs(const std::vector<DeliveryStatus>& statuses, const QDateTime& now) {
    QStringList due;
    for (const DeliveryStatus& status : statuses) {
        const TransferState state = status.job.state;
        if (!isUnclaimed(state) && state != TransferState::outcomeUnknown) continue;
        const auto& record = status.record;
        if (!record || (!record->nextAttemptAt && !record->errorCode) ||
            (record->nextAttemptAt && *record->nextAttemptAt <= now))
            due.push_back(status.job.id);
    }
    return due;
}

QStringList DeliveryStore::deliveryCandidates(const QDateTime& now) {
    // The list dueJobs(deliveryStatuses(), now) gives, reading only the jobs
    // that may be due and only the columns the choice needs.
    return store_.database().read([&](db::Transaction& db) {
        db::Statement s = db.prepare(
            "SELECT j.id,d.jobID IS NOT NULL,d.nextAttemptAt,d.errorCode IS NOT NULL,d.createdAt "
            "FROM transfer_jobs j LEFT JOIN delivery_records d ON d.jobID=j.id WHERE j.state IN (?,?,?)");
        s.bindAll(rawValue(TransferState::preparing), rawValue(TransferState::ready),
                  rawValue(TransferState::outcomeUnknown));
        std::vector<std::pair<qint64, QString>> due;
        while (s.step()) {
            if (!s.boolean(1)) {
                due.emplace_back(std::numeric_limits<qint64>::min(), s.text(0));
                continue;
            }
            const std::optional<QDateTime> next = s.optionalDate(2);
            if ((!next && !s.boolean(3)) || (next && *next <= now))
                due.emplace_back(s.date(4).toMSecsSinceEpoch(), s.text(0));
        }
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList ids;
        ids.reserve(static_cast<qsizetype>(due.size()));
        for (auto& entry : due) ids.push_back(std::move(entry.second));
        return ids;
    });
}

// ---- Static checks and writes

std::vector<DeliveryEntry> DeliveryStore::captureEntries(const QStringList& itemIDs, db::Transaction& db) {
    std::vector<DeliveryEntry> entries;
    entries.reserve(static_cast<std::size_t>(itemIDs.size()));
    for (const QString& itemID : itemIDs) {
        SharingSource source = readSharingSource(itemID, db);
        db::Statement pending =
            db.prepare("SELECT COUNT(*) FROM capture_tickets WHERE itemID=? AND status IN ('capturing','prepared')");
        pending.bindAll(itemID);
        pending.step();
        if (pending.integer(0) > 0) throw StoreError(StoreError::Code::pendingCapture);
        if (!source.item.isFinalized) {
            source.item.isFinalized = true;
            updateRecord(source.item, db);
        }
        entries.push_back({itemID, source.item.revision, source.item.assetID, source.note()});
    }
    return entries;
}

DeliveryRecord DeliveryStore::saveNewRecord(const TransferJob& job, const DeliveryPlan& plan, const QDateTime& now,
                                            db::Transaction& db) {
    DeliveryRecord record;
    record.jobID = job.id;
    record.planJSON = DeliveryBody::encode(plan);
    record.uploadsJSON = QStringLiteral("[]");
    record.remoteObjectID = job.remoteIssueID;
    record.createdAt = now;
    writeRecord(record, db);
    db.execute("DELETE FROM delivery_members WHERE jobID=?", job.id);
    for (const DeliveryEntry& entry : plan.entries)
        db.execute("INSERT INTO delivery_members(jobID,itemID) VALUES (?,?)", job.id, entry.itemID);
    return record;
}

void DeliveryStore::validateConnection(const Destination& destination, db::Transaction& db) {
    db::Statement s = db.prepare("SELECT organizationID,enabled FROM linear_connections WHERE id=?");
    s.bindAll(destination.connectionID);
    if (!s.step() || !s.boolean(1) || s.text(0) != destination.organizationID)
        throw LinearError(LinearError::Code::authentication);
}

void DeliveryStore::validateDelivery(const DeliveryPlan& plan, db::Transaction& db) {
    validateConnection(plan.destination, db);
    for (const DeliveryEntry& entry : plan.entries) {
        const SharingSource source = readSharingSource(entry.itemID, db);
        if (!source.item.isFinalized || source.item.revision != entry.revision ||
            source.item.assetID != entry.assetID || source.note() != entry.note)
            throw StoreError(StoreError::Code::staleRevision);
    }
}

void DeliveryStore::requireNoUnsettledJobs(const QStringList& itemIDs, const QString& exceptJobID,
                                           db::Transaction& db) {
    const QSet<QString> wanted(itemIDs.begin(), itemIDs.end());
    db::Statement unsettled = db.prepare(
        "SELECT j.id,j.itemID,m.itemID FROM transfer_jobs j LEFT JOIN delivery_members m ON m.jobID=j.id "
        "WHERE j.state IN (?,?)");
    unsettled.bindAll(rawValue(TransferState::outcomeUnknown), rawValue(TransferState::restoredReview));
    while (unsettled.step()) {
        if (unsettled.text(0) == exceptJobID) continue;
        if (wanted.contains(unsettled.text(1)) || (!unsettled.isNull(2) && wanted.contains(unsettled.text(2))))
            throw DeliveryError(DeliveryError::Code::resultUnconfirmed);
    }
}

std::vector<SharingSource> DeliveryStore::currentSources(const DeliveryPlan& plan, db::Transaction& db) {
    std::vector<SharingSource> sources;
    for (const DeliveryEntry& entry : plan.entries) sources.push_back(readSharingSource(entry.itemID, db));
    return sources;
}

// ---- Job creation

DeliveryRecord DeliveryStore::prepareDeliveryRecord(const QString& jobID) {
    return store_.database().write([&](db::Transaction& db) {
        const auto job = fetchJob(jobID, db);
        if (!job) throw StoreError::notFound(jobID);
        const auto record = fetchRecord(jobID, db);
        const bool automatic = job->intent == QLatin1String(TransferJob::automaticCreate);
        if (record) {
            if (!automatic || !isUnclaimed(job->state) || record->mutationStarted) return *record;
            const ItemSnapshot snapshot = ItemSnapshot::fromJson(job->snapshotJSON);
            const DeliveryPlan plan = record->plan();
            if (!plan.entries.empty() && plan.entries.front().revision == snapshot.revision &&
                plan.entries.front().note == snapshot.note)
                return *record;
        } else if (!automatic) {
            refuse();
        }
        const ItemSnapshot snapshot = ItemSnapshot::fromJson(job->snapshotJSON);
        DeliveryPlan plan;
        plan.kind = DeliveryKind::createIssue;
        plan.destination = snapshot.destination;
        plan.title = automaticTitle(snapshot.note);
        plan.entries = {{snapshot.itemID, snapshot.revision, snapshot.assetID, snapshot.note}};
        return saveNewRecord(*job, plan, clock_(), db);
    });
}

TransferJob DeliveryStore::enqueueDelivery(const QStringList& itemIDs, const Destination& destination,
                                           const QString& title, const std::optional<QString>& parentIssueID,
                                           const std::optional<WorkSharingSnapshot>& reviewedSnapshot) {
    const QSet<QString> selected(itemIDs.begin(), itemIDs.end());
    if (itemIDs.isEmpty() || itemIDs.size() > kMaxItems || selected.size() != itemIDs.size())
        throw DeliveryError(DeliveryError::Code::emptySelection);
    return store_.database().write([&](db::Transaction& db) {
        if (reviewedSnapshot) {
            QStringList reviewedItems;
            for (const SharingSource& source : reviewedSnapshot->sources) reviewedItems.push_back(source.item.id);
            if (reviewedItems != itemIDs) throw StoreError(StoreError::Code::staleRevision);
            if (readSharingSnapshot(reviewedSnapshot->workID, db) != *reviewedSnapshot)
                throw StoreError(StoreError::Code::staleRevision);
        }
        validateConnection(destination, db);
        if (parentIssueID && !isCanonicalUuid(*parentIssueID)) throw StoreError(StoreError::Code::invalidDestination);

        requireNoUnsettledJobs(itemIDs, QString(), db);

        const std::vector<DeliveryEntry> entries = captureEntries(itemIDs, db);
        QByteArray listed = "[";
        for (const QString& itemID : itemIDs) {
            if (listed.size() > 1) listed += ',';
            appendJsonString(listed, itemID);
        }
        listed += ']';
        db::Statement restored = db.prepare(
            "SELECT COUNT(*) FROM items WHERE restoredFromBackup=1 AND id IN (SELECT value FROM json_each(?))");
        restored.bindAll(QString::fromUtf8(listed));
        restored.step();
        const bool anyRestored = restored.integer(0) > 0;

        TransferJob job;
        job.id = identifiers_();
        DeliveryPlan plan;
        plan.kind = parentIssueID ? DeliveryKind::createComment : DeliveryKind::createIssue;
        plan.destination = destination;
        plan.title = truncateGraphemes(title.trimmed(), kManualTitleLength);
        plan.entries = entries;
        plan.parentIssueID = parentIssueID;
        job.itemID = entries.front().itemID;
        job.intent = QStringLiteral("manual:") + job.id;
        job.sourceRevision = entries.front().revision;
        job.snapshotJSON = DeliveryBody::encode(plan);
        job.state = anyRestored ? TransferState::restoredReview : TransferState::preparing;
        job.restored = anyRestored;
        insertRecord(job, db);
        saveNewRecord(job, plan, clock_(), db);
        return job;
    });
}

TransferJob DeliveryStore::enqueueDeliveryUpdate(const QString& ownerJobID) {
    return store_.database().write([&](db::Transaction& db) {
        const auto owner = fetchJob(ownerJobID, db);
        const auto ownerRecord = owner ? fetchRecord(ownerJobID, db) : std::nullopt;
        if (!owner || owner->state != TransferState::completed || !ownerRecord || !ownerRecord->remoteObjectID ||
            !ownerRecord->remoteBodyHash)
            throw DeliveryError(DeliveryError::Code::notOwned);
        const DeliveryPlan ownerPlan = ownerRecord->plan();
        if (isUpdate(ownerPlan.kind)) throw DeliveryError(DeliveryError::Code::notOwned);

        db::Statement live = db.prepare(
            "SELECT COUNT(*) FROM delivery_records d JOIN transfer_jobs j ON j.id=d.jobID "
            "WHERE json_extract(d.planJSON,'$.ownerJobID')=? AND j.state NOT IN (?,?)");
        live.bindAll(ownerJobID, rawValue(TransferState::completed), rawValue(TransferState::cancelled));
        live.step();
        if (live.integer(0) > 0) refuse();

        QStringList itemIDs;
        for (const DeliveryEntry& entry : ownerPlan.entries) itemIDs.push_back(entry.itemID);
        const std::vector<DeliveryEntry> entries = captureEntries(itemIDs, db);
        if (entries.empty()) throw DeliveryError(DeliveryError::Code::notOwned);

        DeliveryPlan plan;
        plan.kind = isComment(ownerPlan.kind) ? DeliveryKind::updateComment : DeliveryKind::updateIssue;
        plan.destination = ownerPlan.destination;
        plan.title = ownerPlan.title;
        plan.entries = entries;
        plan.parentIssueID = ownerPlan.parentIssueID;
        plan.targetObjectID = ownerRecord->remoteObjectID;
        plan.ownerJobID = ownerJobID;

        TransferJob job;
        job.id = identifiers_();
        job.itemID = entries.front().itemID;
        job.intent = QStringLiteral("update:") + job.id;
        job.sourceRevision = entries.front().revision;
        job.snapshotJSON = DeliveryBody::encode(plan);
        job.state = TransferState::preparing;
        insertRecord(job, db);
        saveNewRecord(job, plan, clock_(), db);
        return job;
    });
}

// ---- Transitions

void DeliveryStore::suspendMalformedDelivery(const QString& jobID) {
    store_.database().write([&](db::Transaction& db) {
        db.execute("UPDATE transfer_jobs SET state=? WHERE id=? AND state IN (?,?) AND NOT EXISTS "
                   "(SELECT 1 FROM delivery_records WHERE jobID=?)",
                   rawValue(TransferState::needsReview), jobID, rawValue(TransferState::preparing),
                   rawValue(TransferState::ready), jobID);
    });
}

DeliveryRecord DeliveryStore::beginDeliveryUpload(const QString& jobID) {
    return store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (!isUnclaimed(job.state) || job.restored || record.mutationStarted) refuse();
        validateDelivery(record.plan(), db);
        job.state = TransferState::sending;
        record.attemptCount += 1;
        record.errorCode.reset();
        record.nextAttemptAt.reset();
        updateRecord(job, db);
        writeRecord(record, db);
        return record;
    });
}

void DeliveryStore::beginDeliveryReconciliation(const QString& jobID) {
    store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (job.state != TransferState::outcomeUnknown && job.state != TransferState::restoredReview) refuse();
        record.attemptCount += 1;
        writeRecord(record, db);
    });
}

void DeliveryStore::validateDeliveryEffect(const QString& jobID) {
    store_.database().read([&](db::Transaction& db) {
        const auto [job, record] = requireJobAndRecord(jobID, db);
        if (job.state != TransferState::sending || job.restored || record.mutationStarted) refuse();
        validateDelivery(record.plan(), db);
    });
}

void DeliveryStore::recordDeliveryUpload(const QString& jobID, const DeliveryUpload& upload) {
    store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (job.state != TransferState::sending || record.mutationStarted) refuse();
        std::vector<DeliveryUpload> uploads = record.uploads();
        std::erase_if(uploads, [&](const DeliveryUpload& u) { return u.itemID == upload.itemID; });
        uploads.push_back(upload);
        record.uploadsJSON = DeliveryBody::encode(uploads);
        writeRecord(record, db);
    });
}

void DeliveryStore::beginDeliveryMutation(const QString& jobID) {
    store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (job.state != TransferState::sending || job.restored || record.mutationStarted) refuse();
        validateDelivery(record.plan(), db);
        record.mutationStarted = true;
        writeRecord(record, db);
    });
}

void DeliveryStore::completeDelivery(const QString& jobID, const QString& remoteID, const QString& remoteURL,
                                     const QString& remoteBody) {
    store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (job.state != TransferState::sending && job.state != TransferState::outcomeUnknown &&
            job.state != TransferState::restoredReview)
            refuse();
        const DeliveryPlan plan = record.plan();
        const QString digest = DeliveryBody::hash(remoteBody.toUtf8());
        record.remoteObjectID = remoteID;
        record.remoteURL = remoteURL;
        record.remoteBodyHash = digest;
        record.errorCode.reset();
        record.nextAttemptAt.reset();
        job.state = TransferState::completed;
        job.restored = false;
        if (!isComment(plan.kind)) job.remoteIssueID = remoteID;
        writeRecord(record, db);
        updateRecord(job, db);
        if (plan.ownerJobID) {
            if (auto owner = fetchRecord(*plan.ownerJobID, db)) {
                owner->remoteBodyHash = digest;
                owner->remoteURL = remoteURL;
                writeRecord(*owner, db);
            }
        }
    });
}

void DeliveryStore::failDelivery(const QString& jobID, const QString& errorCode,
                                 const std::optional<QDateTime>& retryAt, bool contentChanged, bool onlyIfUnclaimed) {
    store_.database().write([&](db::Transaction& db) {
        auto job = fetchJob(jobID, db);
        if (!job || isFinished(job->state)) return;
        auto record = fetchRecord(jobID, db);
        if (!record) return;
        if (onlyIfUnclaimed && !isUnclaimed(job->state)) return;
        if (record->mutationStarted)
            job->state = job->restored ? TransferState::restoredReview : TransferState::outcomeUnknown;
        else if (job->restored)
            job->state = TransferState::restoredReview;
        else if (job->state == TransferState::outcomeUnknown)
            ;
        else if (contentChanged)
            job->state = TransferState::pausedForEdit;
        else if (job->state == TransferState::sending || isUnclaimed(job->state))
            job->state = TransferState::preparing;
        record->errorCode = errorCode;
        record->nextAttemptAt = retryAt;
        updateRecord(*job, db);
        writeRecord(*record, db);
    });
}

void DeliveryStore::cancelDelivery(const QString& jobID) {
    store_.database().write([&](db::Transaction& db) {
        auto job = fetchJob(jobID, db);
        if (!job || isFinished(job->state)) return;
        auto record = fetchRecord(jobID, db);
        const bool maySent = (record && record->mutationStarted) || job->state == TransferState::outcomeUnknown ||
                             job->restored;
        if (maySent) {
            job->state = TransferState::outcomeUnknown;
            if (record) {
                record->errorCode = QStringLiteral("cancelledAfterStart");
                record->nextAttemptAt.reset();
                writeRecord(*record, db);
            }
        } else {
            job->state = TransferState::cancelled;
        }
        updateRecord(*job, db);
    });
}

void DeliveryStore::retryDelivery(const QString& jobID) {
    store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (isFinished(job.state)) refuse();
        // A job the worker has claimed but not yet sent is still in its hands:
        // its next checkpoint would turn the retry into a pause.
        if (job.state == TransferState::sending && !record.mutationStarted && !job.restored) refuse();
        if (record.requiresChangeReview() && !job.restored) throw DeliveryError(DeliveryError::Code::remoteChanged);
        const bool resend = !job.restored && !record.mutationStarted && job.state != TransferState::outcomeUnknown &&
                            job.state != TransferState::restoredReview;
        if (resend) {
            DeliveryPlan plan = record.plan();
            QStringList itemIDs;
            for (const DeliveryEntry& entry : plan.entries) itemIDs.push_back(entry.itemID);
            plan.entries = captureEntries(itemIDs, db);
            std::vector<DeliveryUpload> uploads;
            try {
                uploads = record.uploads();
            } catch (const DeliveryJsonError&) {
                uploads.clear();
            }
            std::erase_if(uploads, [&](const DeliveryUpload& u) {
                return std::none_of(plan.entries.begin(), plan.entries.end(), [&](const DeliveryEntry& e) {
                    return e.itemID == u.itemID && e.revision == u.revision;
                });
            });
            record.planJSON = DeliveryBody::encode(plan);
            record.uploadsJSON = DeliveryBody::encode(uploads);
            job.state = TransferState::preparing;
        } else {
            job.state = TransferState::outcomeUnknown;
        }
        const bool waiting = record.errorCode == QLatin1String("rateLimited") && record.nextAttemptAt &&
                             *record.nextAttemptAt > clock_();
        if (!waiting) {
            record.errorCode.reset();
            record.nextAttemptAt.reset();
        }
        writeRecord(record, db);
        updateRecord(job, db);
    });
}

void DeliveryStore::resumeAuthenticatedDeliveries(const QString& connectionID) {
    store_.database().write([&](db::Transaction& db) {
        std::vector<DeliveryRecord> blocked;
        {
            static const std::string sql = std::string("SELECT ") + kRecordColumns +
                                           " FROM delivery_records WHERE errorCode IN ('authentication','permission')";
            db::Statement s = db.prepare(sql);
            while (s.step()) blocked.push_back(readRecord(s, 0));
        }
        for (DeliveryRecord& record : blocked) {
            // A plan that does not decode keeps only its own job blocked.
            std::optional<DeliveryPlan> plan;
            try {
                plan = record.plan();
            } catch (const DeliveryJsonError&) {
                continue;
            }
            if (plan->destination.connectionID != connectionID) continue;
            const auto job = fetchJob(record.jobID, db);
            if (!job || job->restored) continue;
            if (!isUnclaimed(job->state) && job->state != TransferState::outcomeUnknown) continue;
            record.errorCode.reset();
            record.nextAttemptAt.reset();
            writeRecord(record, db);
        }
    });
}

}  // namespace quillstone
