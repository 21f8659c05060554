// Renaming, restoring trashed items, moving and splitting.
#include "store/notebook_store.h"

#include "store/record_mapping.h"
#include "util/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace quillstone {

namespace {


// The identifiers as one JSON array parameter, read with json_each so that
// the statement text does not depend on the length of the list.
QString jsonList(const QStringList& ids) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

// The position after the last untrashed item. Positions 0, 1, 2 give 3; in an empty work MAX is
// NULL, which becomes -1 and so gives 0.
std::int64_t nextPosition(const QString& workID, db::Transaction& db) {
    db::Statement s = db.prepare("SELECT COALESCE(MAX(position),-1)+1 FROM items WHERE workID=? AND isTrashed=0");
    s.bindAll(workID);
    return s.step() ? s.integer(0) : 0;
}

}  // namespace

void NotebookStore::renameProject(const QString& projectID, const QString& name) {
    // Checked before the transaction opens, so an invalid name fails without starting a write.
    const QString trimmed = validNameOrThrow(name);
    database_->write([&](db::Transaction& db) {
        if (!activeProject(projectID, db)) throw StoreError::notFound(projectID);
        db.execute("UPDATE projects SET name = ? WHERE id = ?", trimmed, projectID);
    });
}

void NotebookStore::renameWork(const QString& workID, const QString& title) {
    const QString trimmed = validNameOrThrow(title);
    database_->write([&](db::Transaction& db) {
        std::optional<Work> work = activeWork(workID, db);
        if (!work) throw StoreError::notFound(workID);
        work->title = trimmed;
        // The folded title is stored separately and has to change together with the title, or
        // searches would go on matching the old one.
        work->searchTitle = searchable(trimmed);
        updateRecord(*work, db);
    });
}

std::vector<CaptureItem> NotebookStore::trashedItems(const QString& projectID) {
    return database_->read([&](db::Transaction& db) -> std::vector<CaptureItem> {
        // An inactive project yields an empty list here, where the writing operations throw
        // notFound.
        if (!activeProject(projectID, db)) return {};
        db::Statement s = db.prepare(
            // The project's works first, then their items through the work index: left to
            // itself the planner scans every item of the library.
            "SELECT i.* FROM works w CROSS JOIN items i ON i.workID=w.id WHERE w.projectID=? AND w.isTrashed=0 "
            "AND i.isTrashed=1 ORDER BY w.createdAt DESC, i.position");
        s.bindAll(projectID);
        return readAll(s, readItem);
    });
}

std::vector<TrashedItemPreview> NotebookStore::trashedItemPreviews(const QString& projectID,
                                                                    std::int64_t noteCodePoints) {
    // Zero and negative lengths count as 1.
    noteCodePoints = std::max<std::int64_t>(noteCodePoints, 1);
    return database_->read([&](db::Transaction& db) -> std::vector<TrashedItemPreview> {
        if (!activeProject(projectID, db)) return {};
        // One code point more than asked tells whether the note goes on.
        db::Statement s = db.prepare(
            "SELECT i.id, i.workID, i.assetID IS NOT NULL, substr(i.note, 1, ?) FROM works w CROSS JOIN items i "
            "ON i.workID=w.id WHERE w.projectID=? AND w.isTrashed=0 AND i.isTrashed=1 "
            "ORDER BY w.createdAt DESC, i.position");
        s.bindAll(noteCodePoints + 1, projectID);
        std::vector<TrashedItemPreview> previews;
        while (s.step()) {
            TrashedItemPreview preview;
            preview.id = s.text(0);
            preview.workID = s.text(1);
            preview.hasImage = s.boolean(2);
            preview.noteStart = s.text(3);
            // Counted in code points, as substr() counts.
            qsizetype units = 0;
            // QString counts UTF-16 units, so a surrogate pair advances by two units but one
            // point. For a limit of 3 and a note of a, b, an emoji, c, d, the query returns four
            // points in 5 units; the loop stops at unit 4, the note is marked as continuing and c
            // is cut off.
            for (std::int64_t points = 0; units < preview.noteStart.size() && points < noteCodePoints; ++points)
                units += preview.noteStart.at(units).isHighSurrogate() && units + 1 < preview.noteStart.size() ? 2 : 1;
            preview.noteContinues = units < preview.noteStart.size();
            preview.noteStart.truncate(units);
            previews.push_back(std::move(preview));
        }
        return previews;
    });
}

void NotebookStore::restoreItem(const QString& itemID) {
    database_->write([&](db::Transaction& db) {
        std::optional<CaptureItem> item = fetchItem(itemID, db);
        if (!item || !item->isTrashed || !activeWork(item->workID, db)) throw StoreError::notFound(itemID);
        // The item goes to the end of its work, since its old position may have been given to
        // another item when the rest were renumbered.
        item->position = nextPosition(item->workID, db);
        item->isTrashed = false;
        item->isFinalized = false;
        item->reviewedRevision.reset();
        // The new revision outdates jobs made before the item was trashed; it has to be finalised
        // again, and reviewed again if redacted, before it can be delivered.
        item->revision += 1;
        updateRecord(*item, db);
    });
}

// Moves the items to the end of the target work in the order of the list. They may come from
// several works, and all checks run before the first update.
void NotebookStore::moveItems(const QStringList& itemIDs, const QString& toWorkID, db::Transaction& db) {
    const QSet<QString> unique(itemIDs.begin(), itemIDs.end());
    // Duplicates are refused first because the count below sees each row once: the list a, a would
    // find one row for two entries.
    if (itemIDs.isEmpty() || unique.size() != itemIDs.size()) throw StoreError(StoreError::Code::invalidOrder);
    if (!activeWork(toWorkID, db)) throw StoreError(StoreError::Code::invalidOrder);

    const QString list = jsonList(itemIDs);
    QStringList sourceWorks;
    qsizetype found = 0;
    {
        db::Statement s =
            db.prepare("SELECT workID FROM items WHERE isTrashed=0 AND id IN (SELECT value FROM json_each(?))");
        s.bindAll(list);
        while (s.step()) {
            ++found;
            const QString workID = s.text(0);
            if (!sourceWorks.contains(workID)) sourceWorks << workID;
        }
    }
    // Missing and trashed items are not found by the query, so three identifiers with one trashed
    // give 2 instead of 3 and nothing is moved.
    if (found != itemIDs.size()) throw StoreError(StoreError::Code::invalidOrder);
    {
        db::Statement s = db.prepare("SELECT COUNT(*) FROM capture_tickets WHERE status IN ('capturing','prepared') "
                                     "AND itemID IN (SELECT value FROM json_each(?))");
        s.bindAll(list);
        if (s.step() && s.integer(0) > 0) throw StoreError(StoreError::Code::pendingCapture);
    }
    for (const QString& workID : sourceWorks)
        if (!activeWork(workID, db)) throw StoreError::notFound(workID);

    std::int64_t position = nextPosition(toWorkID, db);
    // Only the work and the position change. Revision, review and finalisation stay, so existing
    // jobs of the item still match it.
    for (const QString& id : itemIDs)
        db.execute("UPDATE items SET workID=?, position=? WHERE id=?", toWorkID, position++, id);
    // Closes the gaps left in the source works. The target is renumbered too, because items may
    // already belong to it: moving a within a, b, c gives b 1, c 2, a 3, and then b 0, c 1, a 2.
    for (const QString& workID : sourceWorks)
        if (workID != toWorkID) normalizeOrder(workID, db);
    normalizeOrder(toWorkID, db);
}

void NotebookStore::moveItems(const QStringList& itemIDs, const QString& toWorkID) {
    database_->write([&](db::Transaction& db) { moveItems(itemIDs, toWorkID, db); });
}

Selection NotebookStore::moveCapture(const QString& itemID, const QString& toProjectID) {
    return database_->write([&](db::Transaction& db) {
        const std::optional<Project> project = activeProject(toProjectID, db);
        if (!project) throw StoreError::notFound(toProjectID);
        std::optional<Work> target;
        // The project's last active work is reused only while it is active and still belongs to
        // this project; otherwise a new work with the default title receives the item.
        if (project->lastActiveWorkID) {
            target = activeWork(*project->lastActiveWorkID, db);
            if (target && target->projectID != toProjectID) target.reset();
        }
        if (!target) target = insertWork(toProjectID, defaultWorkTitle(), db);
        moveItems(QStringList{itemID}, target->id, db);
        // Selecting in the same transaction keeps the selection in step with the move.
        return selectWork(target->id, db);
    });
}

Work NotebookStore::splitItems(const QStringList& itemIDs, const QString& fromWorkID, const QString& title) {
    const QString trimmed = validNameOrThrow(title);
    return database_->write([&](db::Transaction& db) {
        const std::optional<Work> source = activeWork(fromWorkID, db);
        if (!source) throw StoreError::notFound(fromWorkID);
        // An empty list has to be caught separately, since its count of 0 would equal its size
        // below.
        if (itemIDs.isEmpty()) throw StoreError(StoreError::Code::invalidOrder);
        {
            db::Statement s = db.prepare(
                "SELECT COUNT(*) FROM items WHERE workID=? AND isTrashed=0 AND id IN (SELECT value FROM json_each(?))");
            s.bindAll(fromWorkID, jsonList(itemIDs));
            // Ties the items to the source work, which moveItems() alone would not do. An
            // identifier from another work, a trashed item or a duplicate makes the count smaller
            // than the list.
            if (!s.step() || s.integer(0) != itemIDs.size()) throw StoreError(StoreError::Code::invalidOrder);
        }
        // The new work has to exist before the move, as moveItems() requires an active target. It
        // takes the project of the source work.
        const Work work = insertWork(source->projectID, trimmed, db);
        moveItems(itemIDs, work.id, db);
        return work;
    });
}

}  // namespace quillstone
