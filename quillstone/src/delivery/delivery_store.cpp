/*
 * Keeps the outgoing queue in SQLite: a job lives in transfer_jobs and its delivery state (plan,
 * uploads, retry time, remote result) in delivery_records. The normal path is beginDeliveryUpload,
 * recordDeliveryUpload, beginDeliveryMutation, then completeDelivery or failDelivery; each reads
 * job and record again in its own transaction and acts only from the states it accepts. The
 * mutationStarted flag is the turning point: before it a failed job can be sent again, after it
 * the job becomes outcomeUnknown until its result is settled. Whole-queue reads share a cache that
 * is valid only while the connection's change stamp stands still.
 */
#include "delivery/delivery_store.h"

#include "delivery/delivery_body.h"
#include "db/database_error.h"
#include "delivery/delivery_error.h"
#include "linear/linear_error.h"
#include "sharing/sharing_source.h"
#include "sharing/work_sharing_snapshot.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"
#include "util/json_text.h"
#include "util/text.h"

#include <QHash>
#include <QSet>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace quillstone {

namespace {

// readRecord and readStatusRecord pick these columns by position, jobID at 0 through createdAt at
// 10, so a change in the order here must be made in both of them.
constexpr const char* kRecordColumns =
    "jobID,planJSON,uploadsJSON,attemptCount,nextAttemptAt,errorCode,mutationStarted,remoteObjectID,remoteURL,"
    "remoteBodyHash,createdAt";
// enqueueDelivery accepts 500 ids and refuses 501, with the same error as for an empty selection.
constexpr qsizetype kMaxItems = 500;
constexpr qsizetype kManualTitleLength = 200;
constexpr qsizetype kAutomaticTitleLength = 120;

// `first` is the column that holds jobID, so a query may place other columns ahead of the
// record's; the remaining ten must follow in the order of kRecordColumns.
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

// Whether a text column holds exactly the characters of `known`.
bool holds(const db::Statement& row, int column, const QString& known) {
    sqlite3_stmt* stmt = row.handle();
    // The type is asked before the text is fetched, because SQLite leaves the type undefined after
    // a conversion. NULL and non-text values count as different.
    if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return false;
    // The text is fetched before its byte count, so that the count belongs to the UTF-8 form. The
    // pointer lasts only until the statement moves on, hence the comparison in place.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return utf8Equals(std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))), known);
}

// A text column that holds the same characters as one of `known` shares that
// string instead of allocating a copy.
QString textOrShared(const db::Statement& row, int column, std::initializer_list<const QString*> known) {
    // Candidates are tried in the order given and null pointers are passed over, so a caller can
    // list an earlier read that may not exist. Returning a candidate only raises its reference
    // count.
    for (const QString* candidate : known)
        if (candidate && holds(row, column, *candidate)) return *candidate;
    return row.text(column);
}

std::optional<QString> optionalTextOrShared(const db::Statement& row, int column,
                                            std::initializer_list<const std::optional<QString>*> known) {
    // NULL is settled first: a column that has become NULL gives none, even when the earlier read
    // held a text.
    if (row.isNull(column)) return std::nullopt;
    for (const std::optional<QString>* candidate : known)
        if (candidate && *candidate && holds(row, column, **candidate)) return *candidate;
    return row.text(column);
}

// The job of a status row (columns from 0), sharing the strings its previous
// read (`before`, the same job) holds unchanged.
TransferJob readStatusJob(const db::Statement& row, const TransferJob* before) {
    // Without an earlier read there is nothing to share, and the generic reader takes the same
    // eight columns in the same order.
    if (!before) return readJob(row, 0);
    TransferJob job;
    // The id is taken over without comparing column 0, so `before` must already have been matched
    // to this row, as positionOf does.
    job.id = before->id;
    job.itemID = textOrShared(row, 1, {&before->itemID});
    job.intent = textOrShared(row, 2, {&before->intent});
    job.sourceRevision = row.integer(3);
    job.snapshotJSON = textOrShared(row, 4, {&before->snapshotJSON});
    // An unchanged state is recognised from its raw text, which saves building a string for each
    // row. A text that names no state throws instead of falling back to some default.
    if (holds(row, 5, rawValue(before->state))) {
        job.state = before->state;
    } else {
        const auto state = transferStateFromRaw(row.text(5));
        if (!state) throw db::DecodingError(QStringLiteral("transfer_jobs.state"));
        job.state = *state;
    }
    job.remoteIssueID = optionalTextOrShared(row, 6, {&before->remoteIssueID});
    job.restored = row.boolean(7);
    return job;
}

// The record of a status row (columns from 0): its job id, a plan encoded as
// the job's snapshot, an object id equal to the job's issue id, the empty
// upload list and whatever its previous read (`before`) holds unchanged share
// their strings.
DeliveryRecord readStatusRecord(const db::Statement& row, const TransferJob& job, const DeliveryRecord* before) {
    static const QString kNoUploads = QStringLiteral("[]");
    // Gives the address of one field in the earlier record, or null when there is none, which
    // textOrShared and optionalTextOrShared skip.
    const auto earlier = [&](auto field) { return before ? &(before->*field) : nullptr; };
    DeliveryRecord r;
    r.jobID = job.id;
    // A job made by enqueueDelivery stores one encoded plan both as snapshot and as planJSON, so
    // the first candidate usually matches. After retryDelivery has written a newer plan the two
    // differ, and the earlier read is the one to share.
    r.planJSON = textOrShared(row, 1, {&job.snapshotJSON, earlier(&DeliveryRecord::planJSON)});
    r.uploadsJSON = textOrShared(row, 2, {&kNoUploads, earlier(&DeliveryRecord::uploadsJSON)});
    r.attemptCount = row.integer(3);
    r.nextAttemptAt = row.optionalDate(4);
    r.errorCode = optionalTextOrShared(row, 5, {earlier(&DeliveryRecord::errorCode)});
    r.mutationStarted = row.boolean(6);
    // completeDelivery writes the same id to job and record when the plan is not a comment; for a
    // comment only the earlier record can match.
    r.remoteObjectID = optionalTextOrShared(row, 7, {&job.remoteIssueID, earlier(&DeliveryRecord::remoteObjectID)});
    r.remoteURL = optionalTextOrShared(row, 8, {earlier(&DeliveryRecord::remoteURL)});
    r.remoteBodyHash = optionalTextOrShared(row, 9, {earlier(&DeliveryRecord::remoteBodyHash)});
    r.createdAt = row.date(10);
    return r;
}

// The text of column 0 as a key for a lookup: an ASCII identifier is widened
// into `buffer` without allocating.
QString lookupKey(const db::Statement& row, std::array<QChar, 64>& buffer) {
    sqlite3_stmt* stmt = row.handle();
    if (sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
        const auto* bytes = sqlite3_column_text(stmt, 0);
        const int size = sqlite3_column_bytes(stmt, 0);
        // Only ASCII can be widened byte by byte, as there one byte is one QChar. An id of 36
        // bytes fits the 64 places; one of 65 bytes, or with any byte from 0x80 up, goes through
        // row.text below.
        if (size <= static_cast<int>(buffer.size()) &&
            std::all_of(bytes, bytes + size, [](unsigned char c) { return c < 0x80; })) {
            for (int i = 0; i < size; ++i)
                buffer[static_cast<std::size_t>(i)] = QLatin1Char(static_cast<char>(bytes[i]));
            // This string points into `buffer` and owns nothing. It may serve only for a look-up
            // made before the buffer is filled again, and must not be stored.
            return QString::fromRawData(buffer.data(), size);
        }
    }
    return row.text(0);
}

// The queue in order, and where each job stands in it once a look-up needed it.
struct StatusList {
    std::vector<DeliveryStatus> statuses;
    // Indexes `statuses` by job id. Whoever reorders the vector must reset this, since positionOf
    // returns what it finds here without checking the id again.
    std::optional<QHash<QString, std::size_t>> positions;
};

// Where the job whose id is in column 0 of `row` stands in `list`: at `guess`
// when it is there (the usual case, as jobs and records are mostly read in
// the order they were made), else as the index built at the first miss says.
std::optional<std::size_t> positionOf(StatusList& list, const db::Statement& row, std::size_t guess,
                                      std::array<QChar, 64>& buffer) {
    // A guess past the end is simply a miss, as on the very first read, when the earlier list is
    // empty.
    if (guess < list.statuses.size() && holds(row, 0, list.statuses[guess].job.id)) return guess;
    // Built once per list, so a table read out of step with the list costs one pass over the ids
    // and then one hash look-up per row, not a search for each.
    if (!list.positions) {
        list.positions.emplace();
        list.positions->reserve(static_cast<qsizetype>(list.statuses.size()));
        for (std::size_t i = 0; i < list.statuses.size(); ++i) list.positions->emplace(list.statuses[i].job.id, i);
    }
    const auto found = list.positions->constFind(lookupKey(row, buffer));
    if (found == list.positions->cend()) return std::nullopt;
    return *found;
}

// Every job with its record, in queue order. The two tables are each read
// once in storage order and joined here: the same list as one LEFT JOIN,
// without a lookup in the record table's key per job. Strings that `before`
// (an earlier read) holds unchanged are shared rather than read again.
StatusList readStatuses(db::Transaction& db, StatusList& before) {
    static const std::string recordSql = std::string("SELECT ") + kRecordColumns + " FROM delivery_records";
    // Counted first: growing a vector of this many rows costs more than the count.
    db::Statement count = db.prepare("SELECT count(*) FROM transfer_jobs");
    count.step();
    StatusList list;
    std::vector<DeliveryStatus>& statuses = list.statuses;
    // The reservation also fixes the capacity used for `earlier` below.
    statuses.reserve(static_cast<std::size_t>(count.integer(0)));
    // Runs parallel to `statuses`: entry i points to job i's previous status inside `before`, or
    // is null. The statuses in `before` must therefore stay unmoved until the records have been
    // read.
    std::vector<const DeliveryStatus*> earlier;
    earlier.reserve(statuses.capacity());
    std::array<QChar, 64> buffer;
    {
        db::Statement jobs = db.prepare(
            "SELECT id,itemID,intent,sourceRevision,snapshotJSON,state,remoteIssueID,restored FROM transfer_jobs");
        while (jobs.step()) {
            // The guess is the place this row is about to get. It is right while the earlier list
            // is in table order and no earlier row has gone; otherwise the index of `before`
            // answers.
            const auto found = positionOf(before, jobs, statuses.size(), buffer);
            const DeliveryStatus* previous = found ? &before.statuses[*found] : nullptr;
            // The record stays none here and is filled by the second pass, so a job without a
            // record remains listed.
            statuses.push_back(DeliveryStatus{readStatusJob(jobs, previous ? &previous->job : nullptr), std::nullopt});
            earlier.push_back(previous);
        }
    }
    db::Statement records = db.prepare(recordSql);
    // `row` also counts records that have no job. After one of those the guesses are off by one
    // and the index takes over, with the same result.
    for (std::size_t row = 0; records.step(); ++row) {
        const auto found = positionOf(list, records, row, buffer);
        if (!found) continue; // a record without job is not listed, as in a LEFT JOIN from the jobs
        DeliveryStatus& status = statuses[*found];
        const DeliveryStatus* previous = earlier[*found];
        // The job is read already, so the record can share its strings; the earlier record is
        // offered only if the job had one at the previous read.
        status.record = readStatusRecord(records, status.job,
                                         previous && previous->record ? &*previous->record : nullptr);
    }

    // Sorted by a precomputed key: a job without record counts as the distant past.
    std::vector<std::pair<qint64, std::size_t>> order;
    order.reserve(statuses.size());
    // order.size() is taken before the pair is added, so it is the index of the status. Created at
    // 2000, no record, and 1000 give the keys (2000,0), (min,1), (1000,2), which sort to the
    // indices 1, 2, 0.
    for (const DeliveryStatus& status : statuses)
        order.emplace_back(status.record ? status.record->createdAt.toMSecsSinceEpoch()
                                         : std::numeric_limits<qint64>::min(),
                           order.size());
    // Compares the time alone. Jobs with equal times are then ties, which the stable sort leaves
    // in table order.
    const auto sooner = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Records are mostly created in table order: nothing to move then.
    if (std::is_sorted(order.begin(), order.end(), sooner)) return list;
    std::stable_sort(order.begin(), order.end(), sooner);
    std::vector<DeliveryStatus> sorted;
    sorted.reserve(statuses.size());
    // Each index occurs once in `order`, so no status is moved from twice.
    for (const auto& [key, index] : order) sorted.push_back(std::move(statuses[index]));
    statuses = std::move(sorted);
    // The index built while joining names the places before the sort. If it were kept, the next
    // read could pair a row with another job's status, and readStatusJob would copy that job's id.
    list.positions.reset();
    return list;
}

// What the outbox holds as this connection sees it: other connections'
// commits move data_version, this connection's own writes its change count.
std::pair<std::int64_t, std::int64_t> contentStamp(db::Transaction& db) {
    // The value has meaning only in comparison with an earlier one from the same connection.
    db::Statement version = db.prepare("PRAGMA data_version");
    version.step();
    // The change count covers every table, so writes that have nothing to do with the queue also
    // move the stamp. That costs a needless read of the queue but never leaves an old list in use.
    return {version.integer(0), sqlite3_total_changes64(db.handle())};
}

// Missing rows and wrong states end in the same error code, so a caller cannot tell them apart by
// it.
[[noreturn]] void refuse() { throw StoreError(StoreError::Code::invalidTransition); }

// The states from which beginDeliveryUpload may claim a job.
bool isUnclaimed(TransferState s) { return s == TransferState::preparing || s == TransferState::ready; }
// End states: failDelivery and cancelDelivery leave such a job as it is, and retryDelivery refuses
// it.
bool isFinished(TransferState s) { return s == TransferState::completed || s == TransferState::cancelled; }

// Holds copies of the rows. Changes reach the database only through updateRecord for the job and
// writeRecord for the record, and a method that alters both must call both.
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
    // Runs one step past the last character, so that a final line without a line feed is closed
    // too. For "\n\nBuy milk\nEggs" the empty lines move `start` to 2, and the line feed at 10
    // yields "Buy milk".
    for (qsizetype i = 0; i <= note.size(); ++i) {
        const bool end = i == note.size();
        // In "A\r\nB" the line feed follows a carriage return, so it does not end the line and the
        // whole text is taken as one.
        if (!end && (note[i] != QLatin1Char('\n') || (i > 0 && note[i - 1] == QLatin1Char('\r')))) continue;
        if (i > start) return truncateGraphemes(note.mid(start, i - start), kAutomaticTitleLength);
        start = i + 1;
    }
    // Reached when the note is empty or consists of lone line feeds.
    return truncateGraphemes(QStringLiteral("글리머패드"), kAutomaticTitleLength);
}

}  // namespace

// `stamp` describes the moment `list` was read and is none before the first read. Both are used
// only inside read transactions, where the current stamp can be compared with the stored one.
struct DeliveryStore::StatusCache {
    std::optional<std::pair<std::int64_t, std::int64_t>> stamp;
    StatusList list;
};

// An empty clock or identifier function is replaced by the real one, so the methods call both
// without checking. The notebook store is held by reference and must outlive this object.
DeliveryStore::DeliveryStore(NotebookStore& store, Clock clock, Identifiers identifiers)
    : store_(store), clock_(clock ? std::move(clock) : Clock(nowUtc)),
      identifiers_(identifiers ? std::move(identifiers) : Identifiers(newIdentifier)),
      cache_(std::make_shared<StatusCache>()) {}

// ---- Records

std::optional<DeliveryRecord> DeliveryStore::fetchRecord(const QString& jobID, db::Transaction& db) {
    static const std::string sql = std::string("SELECT ") + kRecordColumns + " FROM delivery_records WHERE jobID=?";
    db::Statement s = db.prepare(sql);
    s.bindAll(jobID);
    // No row is an ordinary answer here. What it means is up to the caller: requireJobAndRecord
    // refuses, while failDelivery just returns.
    if (!s.step()) return std::nullopt;
    return readRecord(s, 0);
}

// Inserts the record or overwrites every column of the existing one. Callers should read, change
// and write a record within one transaction, or they would put back old values over a change made
// in between.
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
    return store_.database().read([&](db::Transaction& db) {
        // Taken in the same transaction as the rows, so the stamp belongs to exactly the content
        // that is read.
        const auto stamp = contentStamp(db);
        if (!cache_->stamp || *cache_->stamp != stamp) {
            // Built apart from the cache because readStatuses still draws on the old list. If it
            // throws, the old list and its stamp stay together.
            StatusList fresh = readStatuses(db, cache_->list);
            cache_->list = std::move(fresh);
            cache_->stamp = stamp;
        }
        // The caller gets its own vector; the strings in it are shared with the cache.
        return cache_->list.statuses;
    });
}

std::optional<DeliveryRecord> DeliveryStore::deliveryRecord(const QString& jobID) {
    return store_.database().read([&](db::Transaction& db) { return fetchRecord(jobID, db); });
}

// Reads job and record in one transaction, so the two belong to the same moment. None means there
// is no such job; a job without a record comes back with an empty record.
std::optional<DeliveryStatus> DeliveryStore::deliveryStatus(const QString& jobID) {
    return store_.database().read([&](db::Transaction& db) -> std::optional<DeliveryStatus> {
        auto job = fetchJob(jobID, db);
        if (!job) return std::nullopt;
        return DeliveryStatus{std::move(*job), fetchRecord(jobID, db)};
    });
}

// Keeps the order of `statuses`. Jobs in sending, in restoredReview or in an end state are never
// due, whatever their record says.
QStringList DeliveryStore::dueJobs(const std::vector<DeliveryStatus>& statuses, const QDateTime& now) {
    QStringList due;
    for (const DeliveryStatus& status : statuses) {
        const TransferState state = status.job.state;
        if (!isUnclaimed(state) && state != TransferState::outcomeUnknown) continue;
        const auto& record = status.record;
        // Due are a job without a record, one with neither retry time nor error, and one whose
        // time has come. At 12:00 a retry time of 12:00 is due and one of 12:05 is not; an error
        // without a time waits until something clears it, such as retryDelivery.
        if (!record || (!record->nextAttemptAt && !record->errorCode) ||
            (record->nextAttemptAt && *record->nextAttemptAt <= now))
            due.push_back(status.job.id);
    }
    return due;
}

// Chooses from the cached list while the stamp still matches, and otherwise queries directly
// without refreshing the cache. The rule for what is due is thus written twice, here and in
// dueJobs, and both must change together.
QStringList DeliveryStore::deliveryCandidates(const QDateTime& now) {
    return store_.database().read([&](db::Transaction& db) {
        // Nothing changed since the queue was last read: choose from it.
        if (cache_->stamp && *cache_->stamp == contentStamp(db)) return dueJobs(cache_->list.statuses, now);
        // Otherwise the list dueJobs(deliveryStatuses(), now) gives, reading
        // only the jobs that may be due and only the columns the choice needs.
        db::Statement s = db.prepare(
            "SELECT j.id,d.jobID IS NOT NULL,d.nextAttemptAt,d.errorCode IS NOT NULL,d.createdAt "
            "FROM transfer_jobs j LEFT JOIN delivery_records d ON d.jobID=j.id WHERE j.state IN (?,?,?)");
        s.bindAll(rawValue(TransferState::preparing), rawValue(TransferState::ready),
                  rawValue(TransferState::outcomeUnknown));
        std::vector<std::pair<qint64, QString>> due;
        while (s.step()) {
            // Column 1 tells whether the joined record exists. Without one the job is due at once
            // and gets the smallest key, ahead of all dated jobs.
            if (!s.boolean(1)) {
                due.emplace_back(std::numeric_limits<qint64>::min(), s.text(0));
                continue;
            }
            const std::optional<QDateTime> next = s.optionalDate(2);
            // The same test as in dueJobs; column 3 says only whether an error code is set.
            if ((!next && !s.boolean(3)) || (next && *next <= now))
                due.emplace_back(s.date(4).toMSecsSinceEpoch(), s.text(0));
        }
        // Orders by the record's creation time, as readStatuses does; jobs with equal times stay
        // in the order the query returned them.
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList ids;
        ids.reserve(static_cast<qsizetype>(due.size()));
        for (auto& entry : due) ids.push_back(std::move(entry.second));
        return ids;
    });
}

// ---- Static checks and writes

std::vector<DeliveryEntry> DeliveryStore::captureEntries(const QStringList& itemIDs, db::Transaction& db) {
    // Entries come out in the order of `itemIDs`, one for each. The callers rely on this when they
    // take the first entry as the job's own item.
    std::vector<DeliveryEntry> entries;
    entries.reserve(static_cast<std::size_t>(itemIDs.size()));
    for (const QString& itemID : itemIDs) {
        SharingSource source = readSharingSource(itemID, db);
        db::Statement pending =
            db.prepare("SELECT COUNT(*) FROM capture_tickets WHERE itemID=? AND status IN ('capturing','prepared')");
        pending.bindAll(itemID);
        pending.step();
        // An item with a capture still in progress would be sent incomplete, so a single such item
        // stops the whole selection.
        if (pending.integer(0) > 0) throw StoreError(StoreError::Code::pendingCapture);
        // validateDelivery accepts only finalized items, so an item that is still open is closed
        // here, in the transaction that records its revision.
        if (!source.item.isFinalized) {
            source.item.isFinalized = true;
            updateRecord(source.item, db);
        }
        // Freezes what is to be sent: revision, asset and note are the values validateDelivery
        // later compares with the item.
        entries.push_back({itemID, source.item.revision, source.item.assetID, source.note()});
    }
    return entries;
}

// Starts the job's delivery state afresh, replacing any record it had, with an empty upload list
// and `now` as its creation time, which also decides its place in the queue.
DeliveryRecord DeliveryStore::saveNewRecord(const TransferJob& job, const DeliveryPlan& plan, const QDateTime& now,
                                            db::Transaction& db) {
    DeliveryRecord record;
    record.jobID = job.id;
    record.planJSON = DeliveryBody::encode(plan);
    record.uploadsJSON = QStringLiteral("[]");
    record.remoteObjectID = job.remoteIssueID;
    record.createdAt = now;
    writeRecord(record, db);
    // prepareDeliveryRecord can come here again for a job that already has member rows, so the old
    // ones go before the plan's entries are added.
    db.execute("DELETE FROM delivery_members WHERE jobID=?", job.id);
    // requireNoUnsettledJobs reads these rows; through them an item is found in a job even when it
    // is not the job's first.
    for (const DeliveryEntry& entry : plan.entries)
        db.execute("INSERT INTO delivery_members(jobID,itemID) VALUES (?,?)", job.id, entry.itemID);
    return record;
}

// An unknown connection, a disabled one and one that now belongs to another organization all give
// the same authentication error.
void DeliveryStore::validateConnection(const Destination& destination, db::Transaction& db) {
    db::Statement s = db.prepare("SELECT organizationID,enabled FROM linear_connections WHERE id=?");
    s.bindAll(destination.connectionID);
    // The step comes first because the columns can be read only once there is a row.
    if (!s.step() || !s.boolean(1) || s.text(0) != destination.organizationID)
        throw LinearError(LinearError::Code::authentication);
}

// Holds the frozen plan against the present state. It runs at the claim, in validateDeliveryEffect
// and right before the mutation, so an edit made during the upload is still noticed before
// anything is created remotely.
void DeliveryStore::validateDelivery(const DeliveryPlan& plan, db::Transaction& db) {
    validateConnection(plan.destination, db);
    for (const DeliveryEntry& entry : plan.entries) {
        const SharingSource source = readSharingSource(entry.itemID, db);
        // All four must agree; a note that differs counts as stale even under an unchanged
        // revision number.
        if (!source.item.isFinalized || source.item.revision != entry.revision ||
            source.item.assetID != entry.assetID || source.note() != entry.note)
            throw StoreError(StoreError::Code::staleRevision);
    }
}

// Refuses a new send of an item while an earlier job may already have created something for it;
// sending again could leave a duplicate on the tracker.
void DeliveryStore::requireNoUnsettledJobs(const QStringList& itemIDs, const QString& exceptJobID,
                                           db::Transaction& db) {
    const QSet<QString> wanted(itemIDs.begin(), itemIDs.end());
    db::Statement unsettled = db.prepare(
        "SELECT j.id,j.itemID,m.itemID FROM transfer_jobs j LEFT JOIN delivery_members m ON m.jobID=j.id "
        "WHERE j.state IN (?,?)");
    unsettled.bindAll(rawValue(TransferState::outcomeUnknown), rawValue(TransferState::restoredReview));
    while (unsettled.step()) {
        if (unsettled.text(0) == exceptJobID) continue;
        // The join gives one row per member. A job for A, B and C yields three rows, and a wish to
        // send C matches on the third. The job's own item is compared as well, which covers a job
        // without member rows.
        if (wanted.contains(unsettled.text(1)) || (!unsettled.isNull(2) && wanted.contains(unsettled.text(2))))
            throw DeliveryError(DeliveryError::Code::resultUnconfirmed);
    }
}

// Returns the items as they are now, in plan order, without comparing them with the revisions in
// the plan.
std::vector<SharingSource> DeliveryStore::currentSources(const DeliveryPlan& plan, db::Transaction& db) {
    std::vector<SharingSource> sources;
    for (const DeliveryEntry& entry : plan.entries) sources.push_back(readSharingSource(entry.itemID, db));
    return sources;
}

// ---- Job creation

DeliveryRecord DeliveryStore::prepareDeliveryRecord(const QString& jobID) {
    // Can be called repeatedly: a record that still fits is returned as it stands. Only an
    // automatic job may get its record built here, because the other jobs are stored together with
    // theirs.
    return store_.database().write([&](db::Transaction& db) {
        const auto job = fetchJob(jobID, db);
        if (!job) throw StoreError::notFound(jobID);
        const auto record = fetchRecord(jobID, db);
        const bool automatic = job->intent == QLatin1String(TransferJob::automaticCreate);
        if (record) {
            // A record is left alone once its job is claimed or its mutation has begun, since the
            // plan must then keep describing what was sent.
            if (!automatic || !isUnclaimed(job->state) || record->mutationStarted) return *record;
            const ItemSnapshot snapshot = ItemSnapshot::fromJson(job->snapshotJSON);
            const DeliveryPlan plan = record->plan();
            // The plan fits while its first entry has the revision and note of the job's snapshot.
            // If the snapshot has moved on, say from revision 3 to 4, the code below builds a new
            // plan.
            if (!plan.entries.empty() && plan.entries.front().revision == snapshot.revision &&
                plan.entries.front().note == snapshot.note)
                return *record;
        } else if (!automatic) {
            // A job that is not automatic has no snapshot from which a plan could be rebuilt, as
            // its snapshot is the plan itself.
            refuse();
        }
        const ItemSnapshot snapshot = ItemSnapshot::fromJson(job->snapshotJSON);
        DeliveryPlan plan;
        plan.kind = DeliveryKind::createIssue;
        plan.destination = snapshot.destination;
        plan.title = automaticTitle(snapshot.note);
        plan.entries = {{snapshot.itemID, snapshot.revision, snapshot.assetID, snapshot.note}};
        // When this replaces an older record, the uploads listed there are dropped and the job
        // moves to a later place in the queue.
        return saveNewRecord(*job, plan, clock_(), db);
    });
}

// Creates a job the user asked for, with all checks, the job and its record in one transaction, so
// the job does not become visible without its plan.
TransferJob DeliveryStore::enqueueDelivery(const QStringList& itemIDs, const Destination& destination,
                                           const QString& title, const std::optional<QString>& parentIssueID,
                                           const std::optional<WorkSharingSnapshot>& reviewedSnapshot) {
    const QSet<QString> selected(itemIDs.begin(), itemIDs.end());
    // The set exposes duplicates: the ids a, b, a make a set of two for a list of three. Empty,
    // oversized and repeating selections are refused alike.
    if (itemIDs.isEmpty() || itemIDs.size() > kMaxItems || selected.size() != itemIDs.size())
        throw DeliveryError(DeliveryError::Code::emptySelection);
    return store_.database().write([&](db::Transaction& db) {
        if (reviewedSnapshot) {
            QStringList reviewedItems;
            for (const SharingSource& source : reviewedSnapshot->sources) reviewedItems.push_back(source.item.id);
            // The order counts too: a snapshot that showed A, B does not cover a selection of B,
            // A.
            if (reviewedItems != itemIDs) throw StoreError(StoreError::Code::staleRevision);
            // The snapshot is read again and compared in full, so whatever changed in it since it
            // was shown stops the send.
            if (readSharingSnapshot(reviewedSnapshot->workID, db) != *reviewedSnapshot)
                throw StoreError(StoreError::Code::staleRevision);
        }
        validateConnection(destination, db);
        if (parentIssueID && !isCanonicalUuid(*parentIssueID)) throw StoreError(StoreError::Code::invalidDestination);

        // Comes before captureEntries, which already writes to the items.
        requireNoUnsettledJobs(itemIDs, QString(), db);

        const std::vector<DeliveryEntry> entries = captureEntries(itemIDs, db);
        // The ids travel as one JSON array in a single parameter, so the statement text is the
        // same for any number of items. A size above 1 means that something follows the bracket
        // and a comma is due.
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
        // A parent issue turns the delivery into a comment on it; without one a new issue is
        // created.
        plan.kind = parentIssueID ? DeliveryKind::createComment : DeliveryKind::createIssue;
        plan.destination = destination;
        plan.title = truncateGraphemes(title.trimmed(), kManualTitleLength);
        plan.entries = entries;
        plan.parentIssueID = parentIssueID;
        job.itemID = entries.front().itemID;
        job.intent = QStringLiteral("manual:") + job.id;
        job.sourceRevision = entries.front().revision;
        job.snapshotJSON = DeliveryBody::encode(plan);
        // One item restored from a backup is enough to hold back the whole job:
        // beginDeliveryUpload claims nothing in restoredReview, and dueJobs does not offer it.
        job.state = anyRestored ? TransferState::restoredReview : TransferState::preparing;
        job.restored = anyRestored;
        insertRecord(job, db);
        saveNewRecord(job, plan, clock_(), db);
        return job;
    });
}

// Queues the present content of a delivered job's items as an update of the object that job
// created. The new job points back to its owner, and completeDelivery uses that link to refresh
// the owner's record.
TransferJob DeliveryStore::enqueueDeliveryUpdate(const QString& ownerJobID) {
    return store_.database().write([&](db::Transaction& db) {
        const auto owner = fetchJob(ownerJobID, db);
        const auto ownerRecord = owner ? fetchRecord(ownerJobID, db) : std::nullopt;
        // Only a completed job with a known object and a stored body hash can own an update.
        if (!owner || owner->state != TransferState::completed || !ownerRecord || !ownerRecord->remoteObjectID ||
            !ownerRecord->remoteBodyHash)
            throw DeliveryError(DeliveryError::Code::notOwned);
        const DeliveryPlan ownerPlan = ownerRecord->plan();
        // An update cannot own another one, so later updates also hang on the job that created the
        // object.
        if (isUpdate(ownerPlan.kind)) throw DeliveryError(DeliveryError::Code::notOwned);

        db::Statement live = db.prepare(
            "SELECT COUNT(*) FROM delivery_records d JOIN transfer_jobs j ON j.id=d.jobID "
            "WHERE json_extract(d.planJSON,'$.ownerJobID')=? AND j.state NOT IN (?,?)");
        // Completed and cancelled updates do not count, so an owner has at most one update under
        // way. One that is outcomeUnknown still blocks the next.
        live.bindAll(ownerJobID, rawValue(TransferState::completed), rawValue(TransferState::cancelled));
        live.step();
        if (live.integer(0) > 0) refuse();

        QStringList itemIDs;
        for (const DeliveryEntry& entry : ownerPlan.entries) itemIDs.push_back(entry.itemID);
        const std::vector<DeliveryEntry> entries = captureEntries(itemIDs, db);
        // The first entry is read below, so an owner plan without entries has to end here.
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
    // Moves an unclaimed job without a record out of the queue; dueJobs would otherwise offer it
    // again each time. The conditions are part of the statement, so a job that has meanwhile got
    // its record or been claimed stays unchanged.
    store_.database().write([&](db::Transaction& db) {
        db.execute("UPDATE transfer_jobs SET state=? WHERE id=? AND state IN (?,?) AND NOT EXISTS "
                   "(SELECT 1 FROM delivery_records WHERE jobID=?)",
                   rawValue(TransferState::needsReview), jobID, rawValue(TransferState::preparing),
                   rawValue(TransferState::ready), jobID);
    });
}

// Claims a job for sending. Of two callers only the first succeeds, as the second finds the state
// sending. The returned record already carries the raised attempt count.
DeliveryRecord DeliveryStore::beginDeliveryUpload(const QString& jobID) {
    return store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (!isUnclaimed(job.state) || job.restored || record.mutationStarted) refuse();
        // The check precedes every change, so a stale plan neither claims the job nor counts as an
        // attempt.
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

// Counts an attempt to find out what became of a job. The state is not changed here;
// completeDelivery or failDelivery does that afterwards.
void DeliveryStore::beginDeliveryReconciliation(const QString& jobID) {
    store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (job.state != TransferState::outcomeUnknown && job.state != TransferState::restoredReview) refuse();
        record.attemptCount += 1;
        writeRecord(record, db);
    });
}

// Lets a claimed job be checked again between its steps. It writes nothing and throws when the job
// has left sending, the connection is no longer usable or an item has changed.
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
        // After the mutation has begun the list is fixed, since the body may already refer to the
        // uploads in it.
        if (job.state != TransferState::sending || record.mutationStarted) refuse();
        std::vector<DeliveryUpload> uploads = record.uploads();
        // Keeps one upload per item: a second upload of A replaces the first, while that of B
        // remains.
        std::erase_if(uploads, [&](const DeliveryUpload& u) { return u.itemID == upload.itemID; });
        uploads.push_back(upload);
        record.uploadsJSON = DeliveryBody::encode(uploads);
        writeRecord(record, db);
    });
}

// Must be committed before the remote request goes out. If the program stops in between, the flag
// makes the job count as possibly sent; set afterwards, it would let an object that exists be
// created a second time.
void DeliveryStore::beginDeliveryMutation(const QString& jobID) {
    store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (job.state != TransferState::sending || job.restored || record.mutationStarted) refuse();
        validateDelivery(record.plan(), db);
        record.mutationStarted = true;
        writeRecord(record, db);
    });
}

// Settles a job from its own send or from a later look-up that found the object, which is why
// outcomeUnknown and restoredReview are accepted besides sending.
void DeliveryStore::completeDelivery(const QString& jobID, const QString& remoteID, const QString& remoteURL,
                                     const QString& remoteBody) {
    store_.database().write([&](db::Transaction& db) {
        auto [job, record] = requireJobAndRecord(jobID, db);
        if (job.state != TransferState::sending && job.state != TransferState::outcomeUnknown &&
            job.state != TransferState::restoredReview)
            refuse();
        const DeliveryPlan plan = record.plan();
        // Hashes the body handed in as the remote one, not the text of the plan, so the stored
        // digest stands for what the tracker holds.
        const QString digest = DeliveryBody::hash(remoteBody.toUtf8());
        record.remoteObjectID = remoteID;
        record.remoteURL = remoteURL;
        record.remoteBodyHash = digest;
        record.errorCode.reset();
        record.nextAttemptAt.reset();
        job.state = TransferState::completed;
        job.restored = false;
        // A comment's id is kept only in the record; in the job it would pass for an issue.
        if (!isComment(plan.kind)) job.remoteIssueID = remoteID;
        writeRecord(record, db);
        updateRecord(job, db);
        // An update changes the object its owner created. Without this step the owner would go on
        // describing the body before the update. An owner whose record is gone is passed over.
        if (plan.ownerJobID) {
            if (auto owner = fetchRecord(*plan.ownerJobID, db)) {
                owner->remoteBodyHash = digest;
                owner->remoteURL = remoteURL;
                writeRecord(*owner, db);
            }
        }
    });
}

// Records an error and chooses the state to go on from. Unlike the checkpoints it returns quietly
// for a finished job or a missing row, so a late report of a failure does no harm to a job already
// settled.
void DeliveryStore::failDelivery(const QString& jobID, const QString& errorCode,
                                 const std::optional<QDateTime>& retryAt, bool contentChanged, bool onlyIfUnclaimed) {
    store_.database().write([&](db::Transaction& db) {
        auto job = fetchJob(jobID, db);
        if (!job || isFinished(job->state)) return;
        auto record = fetchRecord(jobID, db);
        if (!record) return;
        // Lets a caller report a problem found before the claim without disturbing a job that has
        // been claimed in the meantime.
        if (onlyIfUnclaimed && !isUnclaimed(job->state)) return;
        // The order of the cases matters. A started mutation comes first, because the object may
        // exist: a network error in sending leads back to preparing before the flag is set, but to
        // outcomeUnknown after it. A job already in outcomeUnknown keeps that state even when its
        // content has changed.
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
        // Without a retry time the error holds the job back from dueJobs; with one the job is due
        // again when the time comes.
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
        // Any of these means that a remote object may exist, so the job cannot simply be called
        // cancelled.
        const bool maySent = (record && record->mutationStarted) || job->state == TransferState::outcomeUnknown ||
                             job->restored;
        if (maySent) {
            // The job stays unsettled and requireNoUnsettledJobs keeps blocking its items. The
            // error code without a retry time also keeps it from being picked up on its own.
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

// Either prepares the job to be sent again with its items' present content or, if something may
// have been created, sets it to outcomeUnknown so that the result is looked up instead.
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
            // Takes the items as they are now, so an edit that paused the job goes into the new
            // plan. The job's snapshotJSON keeps the earlier content.
            plan.entries = captureEntries(itemIDs, db);
            std::vector<DeliveryUpload> uploads;
            // An upload list that does not decode counts as empty: the files are then uploaded
            // again and the retry is not lost.
            try {
                uploads = record.uploads();
            } catch (const DeliveryJsonError&) {
                uploads.clear();
            }
            // An upload is reused only for the same item at the same revision. With A uploaded at
            // 3 and now at 4, and B still at 2, only B's upload is kept.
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
        // A rate limit still running outlasts the retry: at 12:03 a time of 12:05 is kept and the
        // job becomes due then. From 12:05 on, or with any other error, both fields are cleared
        // and the job is due at once.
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

// Frees the jobs of one connection that stopped on an authentication or permission error, for use
// once the connection works again.
void DeliveryStore::resumeAuthenticatedDeliveries(const QString& connectionID) {
    store_.database().write([&](db::Transaction& db) {
        // The rows are collected before any is changed, because updating a table while a SELECT is
        // still stepping through it leaves open which rows it will yet return.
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
            // The connection is stored only inside the plan, so the filter comes after decoding
            // instead of in the query.
            if (plan->destination.connectionID != connectionID) continue;
            const auto job = fetchJob(record.jobID, db);
            if (!job || job->restored) continue;
            // These are the states dueJobs considers; in any other one clearing the error would
            // erase its reason without setting the job going.
            if (!isUnclaimed(job->state) && job->state != TransferState::outcomeUnknown) continue;
            // With neither error nor retry time left, the job is due at the next look at the
            // queue.
            record.errorCode.reset();
            record.nextAttemptAt.reset();
            writeRecord(record, db);
        }
    });
}

}  // namespace quillstone
