/*
 * Gathers into one set the asset IDs that the selected work, unfinished works, pinned items and
 * transfer jobs refer to. The sources are only added together, so an asset stays in the set if a
 * single one names it. It runs inside the caller's transaction and only reads.
 */
#include "backup/preview_protection.h"

#include "backup/delivery_json_reading.h"
#include "store/records.h"

#include <optional>

namespace quillstone {

namespace {

// None both for an unknown item and for one without an asset, so callers add nothing in either
// case.
std::optional<QString> currentAsset(db::Transaction& db, const QString& itemID) {
    db::Statement statement = db.prepare("SELECT assetID FROM items WHERE id = ?");
    statement.bindAll(itemID);
    if (!statement.step()) return std::nullopt;
    return statement.optionalText(0);
}

// If a plan names asset A and its item now holds B, both are added.
void addPlanEntries(db::Transaction& db, const std::vector<DeliveryEntryReference>& entries, QSet<QString>& result) {
    for (const DeliveryEntryReference& entry : entries)
        if (entry.assetID) result.insert(*entry.assetID);
    for (const DeliveryEntryReference& entry : entries)
        if (const auto asset = currentAsset(db, entry.itemID)) result.insert(*asset);
}

}  // namespace

QSet<QString> protectedPreviewAssets(db::Transaction& db, const QSet<QString>& pinnedItemIDs) {
    QSet<QString> result;
    {
        // The selected work counts even when trashed. Another work needs one unfinalized,
        // untrashed item, and then all its items' assets count, finalized or trashed ones too.
        db::Statement statement = db.prepare(
            "SELECT DISTINCT i.assetID FROM items i JOIN works w ON w.id=i.workID\n"
            "WHERE i.assetID IS NOT NULL AND (\n"
            "  w.id=(SELECT workID FROM selection WHERE id=1) OR\n"
            "  (w.isTrashed=0 AND NOT EXISTS(SELECT 1 FROM project_trash p WHERE p.projectID=w.projectID)\n"
            "    AND w.id IN (SELECT workID FROM items WHERE isFinalized=0 AND isTrashed=0)))");
        while (statement.step()) result.insert(statement.text(0));
    }
    for (const QString& itemID : pinnedItemIDs)
        if (const auto asset = currentAsset(db, itemID)) result.insert(*asset);

    struct JobRow {
        QString id;
        QString itemID;
        QString snapshot;
    };
    std::vector<JobRow> jobs;
    {
        db::Statement statement = db.prepare("SELECT id, itemID, snapshotJSON FROM transfer_jobs");
        while (statement.step()) jobs.push_back({statement.text(0), statement.text(1), statement.text(2)});
    }
    for (const JobRow& job : jobs) {
        if (const auto asset = currentAsset(db, job.itemID)) result.insert(*asset);
        // A snapshot that does not decode as a plan is read as a single item's snapshot; if that
        // throws too, the whole call fails.
        try {
            addPlanEntries(db, decodeDeliveryPlanEntries(job.snapshot), result);
        } catch (const DeliveryJsonError&) {
            if (const auto asset = ItemSnapshot::fromJson(job.snapshot).assetID) result.insert(*asset);
        }
        db::Statement record = db.prepare("SELECT planJSON FROM delivery_records WHERE jobID = ?");
        record.bindAll(job.id);
        if (record.step()) {
            const QString plan = record.text(0);
            // Not caught here: an undecodable recorded plan ends the call instead of yielding a
            // smaller set.
            addPlanEntries(db, decodeDeliveryPlanEntries(plan), result);
        }
    }
    return result;
}

}  // namespace quillstone
