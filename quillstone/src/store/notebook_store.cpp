// Opening, migrations, the active-record guards and the operations on
// projects, works, items, notes and the selection.
#include "store/notebook_store.h"

#include "db/database_error.h"
#include "db/migrator.h"
#include "store/migrations/library_migrations.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <QSet>
#include <sqlite3.h>

namespace quillstone {

// A writable store is migrated before anything else can use it. A read-only one is accepted only
// when its schema is already current, so the queries below can rely on the tables and triggers of
// every migration in both modes.
NotebookStore::NotebookStore(const QString& path, db::OpenOptions options)
    : database_(std::make_unique<db::Database>(path, options)), readOnly_(options.readOnly) {
    db::Migrator migrator;
    registerMigrations(migrator);
    if (readOnly_) {
        // Bringing an older file up to date would write it.
        if (!migrator.isCurrent(*database_))
            throw db::DatabaseError(SQLITE_READONLY, SQLITE_READONLY, QStringLiteral("the schema needs a migration"));
    } else {
        migrator.migrate(*database_);
    }
    // Not waiting for locks applies to opening and migrating only; once the store is open, waiting
    // is turned on.
    if (!options.waitForLocksWhileOpening) database_->waitForLocks();
}

namespace {

// Carries the same SQLite codes as the constructor's refusal of an old schema, so only the message
// tells the two apart.
[[noreturn]] void refuseWrite() {
    throw db::DatabaseError(SQLITE_READONLY, SQLITE_READONLY, QStringLiteral("the library is open for reading"));
}

}  // namespace

// A read-only store can't save to the selection table, so the choice is kept in memory, where
// selection() looks first. It is gone when the store is.
Selection NotebookStore::remember(const Selection& selection) {
    shownSelection_ = selection;
    return selection;
}

// Has to stay the same folding that migration v5 applied to existing rows, or old and new rows
// would be searched in different forms.
QString NotebookStore::searchable(const QString& text) { return searchFold(text); }

QString NotebookStore::defaultWorkTitle() { return QStringLiteral("새 작업"); }

void NotebookStore::registerMigrations(db::Migrator& migrator) { registerLibraryMigrations(migrator); }
// The quillstone:: prefix matters here and below: without it the name would find this member first
// and the function would call itself.
void NotebookStore::registerCaptureMigration(db::Migrator& m) { quillstone::registerCaptureMigration(m); }
void NotebookStore::registerAnnotationMigration(db::Migrator& m) { quillstone::registerAnnotationMigration(m); }
void NotebookStore::registerImportMigration(db::Migrator& m) { quillstone::registerImportMigration(m); }
void NotebookStore::registerLibraryMigration(db::Migrator& m) { quillstone::registerLibraryMigration(m); }
void NotebookStore::registerIdentityMigration(db::Migrator& m) { quillstone::registerIdentityMigration(m); }
void NotebookStore::registerLinearMigration(db::Migrator& m) { quillstone::registerLinearMigration(m); }
void NotebookStore::registerDeliveryMigration(db::Migrator& m) { quillstone::registerDeliveryMigration(m); }
void NotebookStore::registerOCRMigration(db::Migrator& m) { quillstone::registerOCRMigration(m); }
void NotebookStore::registerProjectTrashMigration(db::Migrator& m) { quillstone::registerProjectTrashMigration(m); }
void NotebookStore::registerWorkOrganizationMigration(db::Migrator& m) {
    quillstone::registerWorkOrganizationMigration(m);
}

// ---- Active records, item order and unsent jobs.

std::optional<Project> NotebookStore::activeProject(const QString& projectID, db::Transaction& db) {
    // The trash test is part of the query, so a trashed project and an unknown id look the same to
    // callers: both give nothing.
    db::Statement s = db.prepare(
        "SELECT p.* FROM projects p WHERE p.id=? AND NOT EXISTS (SELECT 1 FROM project_trash t WHERE "
        "t.projectID=p.id)");
    s.bindAll(projectID);
    if (!s.step()) return std::nullopt;
    return readProject(s);
}

// A work is active only while its project is. Trashing a project therefore hides its works without
// touching their rows.
std::optional<Work> NotebookStore::activeWork(const QString& workID, db::Transaction& db) {
    std::optional<Work> work = fetchWork(workID, db);
    if (!work || work->isTrashed || !activeProject(work->projectID, db)) return std::nullopt;
    return work;
}

// Extends the chain by one step: the item, its work and its project must all be out of the trash.
std::optional<CaptureItem> NotebookStore::activeItem(const QString& itemID, db::Transaction& db) {
    std::optional<CaptureItem> item = fetchItem(itemID, db);
    if (!item || item->isTrashed || !activeWork(item->workID, db)) return std::nullopt;
    return item;
}

// Closes gaps among the items that are not trashed, so positions 0, 2, 5 become 0, 1, 2, with the
// id settling equal positions. Trashed items keep their old numbers, which may then equal those of
// visible ones. The ids are collected before the updates, so the query is finished when its table
// changes.
void NotebookStore::normalizeOrder(const QString& workID, db::Transaction& db) {
    QStringList ids;
    {
        db::Statement s = db.prepare("SELECT id FROM items WHERE workID=? AND isTrashed=0 ORDER BY position, id");
        s.bindAll(workID);
        while (s.step()) ids << s.text(0);
    }
    for (qsizetype i = 0; i < ids.size(); ++i)
        db.execute("UPDATE items SET position=? WHERE id=?", static_cast<std::int64_t>(i), ids.at(i));
}

// Reaches jobs made for the item itself and jobs that carry it as one of several members. Only the
// three listed states are paused; a job in another state is left alone. The item id is bound
// twice, once for each way of finding a job.
void NotebookStore::pauseUnsent(const QString& itemID, db::Transaction& db) {
    db.execute("UPDATE transfer_jobs SET state = ? WHERE (itemID = ? OR id IN (SELECT jobID FROM delivery_members "
               "WHERE itemID = ?)) AND state IN (?, ?, ?)",
               rawValue(TransferState::pausedForEdit), itemID, itemID, rawValue(TransferState::preparing),
               rawValue(TransferState::ready), rawValue(TransferState::needsReview));
}

// Checks neither the project nor the title; callers do that first. The insert trigger of v11 adds
// the details row, which places the new work ahead of the project's others.
Work NotebookStore::insertWork(const QString& projectID, const QString& title, db::Transaction& db) {
    Work work{newIdentifier(), projectID, title, nowUtc(), false, searchable(title)};
    insertRecord(work, db);
    return work;
}

// ---- Projects, works, items, notes and the selection.

std::vector<Project> NotebookStore::projects() {
    return database_->read([](db::Transaction& db) {
        db::Statement s = db.prepare(
            "SELECT p.* FROM projects p WHERE NOT EXISTS (SELECT 1 FROM project_trash t WHERE t.projectID=p.id) "
            "ORDER BY p.name,p.id");
        return readAll(s, readProject);
    });
}

// The name and destination are checked before the transaction starts, so a refused call writes
// nothing. No destination is allowed and stored as NULL, but one with any of its four ids empty is
// refused.
Project NotebookStore::createProject(const QString& name, const std::optional<Destination>& destination) {
    const QString trimmed = validNameOrThrow(name);
    std::optional<QString> destinationJSON;
    if (destination) {
        if (destination->connectionID.isEmpty() || destination->organizationID.isEmpty() ||
            destination->teamID.isEmpty() || destination->projectID.isEmpty())
            throw StoreError(StoreError::Code::invalidDestination);
        destinationJSON = destination->toJson();
    }
    Project project{newIdentifier(), trimmed, std::nullopt, destinationJSON};
    database_->write([&](db::Transaction& db) { insertRecord(project, db); });
    return project;
}

Work NotebookStore::createWork(const QString& projectID, const QString& title) {
    const QString trimmed = validNameOrThrow(title);
    return database_->write([&](db::Transaction& db) {
        // Checked inside the writing transaction, so the project can't be trashed between the
        // check and the insert.
        if (!activeProject(projectID, db)) throw StoreError::notFound(projectID);
        return insertWork(projectID, trimmed, db);
    });
}

std::optional<Selection> NotebookStore::selection() {
    // Set only by a read-only store; there it takes precedence over the saved selection for as
    // long as the store lives.
    if (shownSelection_) return shownSelection_;
    return database_->read([](db::Transaction& db) { return fetchSelection(db); });
}

// Returns to the work last used in the project when it can. Failing that, the two modes differ: a
// read-only store falls back to the first work in list order, while a writable one creates a new
// work even if the project has others.
Selection NotebookStore::selectProject(const QString& projectID, const std::optional<DraftUpdate>& saving,
                                       bool newWork) {
    if (readOnly_) {
        // Both requests need a write, so they are refused before anything is read or remembered.
        if (saving || newWork) refuseWrite();
        return remember(database_->read([&](db::Transaction& db) {
            const std::optional<Project> project = activeProject(projectID, db);
            if (!project) throw StoreError::notFound(projectID);
            std::optional<Work> chosen;
            if (project->lastActiveWorkID) {
                const std::optional<Work> last = fetchWork(*project->lastActiveWorkID, db);
                // lastActiveWorkID has no foreign key, so the work it names may be gone, trashed
                // or in another project.
                if (last && last->projectID == projectID && !last->isTrashed) chosen = last;
            }
            if (!chosen) {
                const std::vector<Work> works = orderedWorks(projectID, db);
                if (works.empty()) refuseWrite();  // a new work would have to be written
                chosen = works.front();
            }
            return Selection{1, projectID, chosen->id};
        }));
    }
    return database_->write([&](db::Transaction& db) {
        // The draft is saved in the same transaction as the switch. If the project then turns out
        // to be missing, the exception takes the note edit back too, and the caller still holds
        // the unsaved draft.
        if (saving) editNote(*saving, db);
        std::optional<Project> project = activeProject(projectID, db);
        if (!project) throw StoreError::notFound(projectID);
        std::optional<Work> chosen;
        if (!newWork && project->lastActiveWorkID) {
            std::optional<Work> last = fetchWork(*project->lastActiveWorkID, db);
            if (last && last->projectID == projectID && !last->isTrashed) chosen = last;
        }
        if (!chosen) chosen = insertWork(projectID, defaultWorkTitle(), db);
        // Recorded on the project as well as in the selection, so that coming back to this project
        // later finds the same work.
        project->lastActiveWorkID = chosen->id;
        updateRecord(*project, db);
        // The 1 is the row id, the only one the selection table's CHECK allows.
        const Selection selection{1, projectID, chosen->id};
        saveSelection(selection, db);
        return selection;
    });
}

// Runs inside the caller's transaction, which lets selectItem look up the item and switch to its
// work as one step.
Selection NotebookStore::selectWork(const QString& workID, db::Transaction& db) {
    const std::optional<Work> work = activeWork(workID, db);
    if (!work) throw StoreError::notFound(workID);
    // activeWork has already checked the project; it is read again because its whole record is
    // written back below.
    std::optional<Project> project = activeProject(work->projectID, db);
    if (!project) throw StoreError::notFound(workID);
    project->lastActiveWorkID = workID;
    updateRecord(*project, db);
    const Selection selection{1, project->id, workID};
    saveSelection(selection, db);
    return selection;
}

namespace {

// The read-only counterpart of selectWork: the same check and result, but the project's
// lastActiveWorkID stays unchanged.
Selection readSelectionOfWork(const QString& workID, db::Transaction& db) {
    const std::optional<Work> work = NotebookStore::activeWork(workID, db);
    if (!work) throw StoreError::notFound(workID);
    return Selection{1, work->projectID, workID};
}

}  // namespace

void NotebookStore::selectWork(const QString& workID) {
    if (readOnly_) {
        remember(database_->read([&](db::Transaction& db) { return readSelectionOfWork(workID, db); }));
        return;
    }
    database_->write([&](db::Transaction& db) { selectWork(workID, db); });
}

// Selects the work that holds the item. The selection has no place for the item itself, so two
// items of one work give the same result.
Selection NotebookStore::selectItem(const QString& itemID) {
    if (readOnly_)
        return remember(database_->read([&](db::Transaction& db) {
            const std::optional<CaptureItem> item = activeItem(itemID, db);
            if (!item) throw StoreError::notFound(itemID);
            return readSelectionOfWork(item->workID, db);
        }));
    return database_->write([&](db::Transaction& db) {
        const std::optional<CaptureItem> item = activeItem(itemID, db);
        if (!item) throw StoreError::notFound(itemID);
        return selectWork(item->workID, db);
    });
}

// Pinned works come first, since DESC puts 1 before 0, then the lowest position, then the id. A
// trashed or unknown project gives an empty list, not an error.
std::vector<Work> NotebookStore::orderedWorks(const QString& projectID, db::Transaction& db) {
    if (!activeProject(projectID, db)) return {};
    db::Statement s = db.prepare(
        "SELECT w.* FROM works w JOIN work_details d ON d.workID=w.id WHERE w.projectID=? AND w.isTrashed=0 ORDER "
        "BY d.isPinned DESC,d.position,w.id");
    s.bindAll(projectID);
    return readAll(s, readWork);
}

std::vector<Work> NotebookStore::works(const QString& projectID) {
    return database_->read([&](db::Transaction& db) { return orderedWorks(projectID, db); });
}

std::vector<Work> NotebookStore::activeWorks() {
    return database_->read([](db::Transaction& db) {
        // Tests for trashed projects in the query itself instead of once per work. Works are
        // grouped by project id, not by project name, and ordered within a group as in
        // orderedWorks.
        db::Statement s = db.prepare(
            "SELECT w.* FROM works w JOIN work_details d ON d.workID=w.id WHERE w.isTrashed=0 AND NOT EXISTS "
            "(SELECT 1 FROM project_trash t WHERE t.projectID=w.projectID) ORDER BY w.projectID,d.isPinned DESC,"
            "d.position,w.id");
        return readAll(s, readWork);
    });
}

std::vector<CaptureItem> NotebookStore::items(const QString& workID) {
    return database_->read([&](db::Transaction& db) -> std::vector<CaptureItem> {
        // A work that is unknown, trashed or in a trashed project gives an empty list, where the
        // writing operations throw.
        if (!activeWork(workID, db)) return {};
        db::Statement s = db.prepare("SELECT * FROM items WHERE workID=? AND isTrashed=0 ORDER BY position");
        s.bindAll(workID);
        return readAll(s, readItem);
    });
}

// Unlike the list of items, this also returns an item that is trashed or lies in a trashed work;
// only an unknown id throws.
CaptureItem NotebookStore::item(const QString& itemID) {
    return database_->read([&](db::Transaction& db) {
        std::optional<CaptureItem> item = fetchItem(itemID, db);
        if (!item) throw StoreError::notFound(itemID);
        return *item;
    });
}

CaptureItem NotebookStore::addItem(const QString& workID, SourceKind source, const QString& note,
                                   const std::optional<QString>& assetID) {
    return database_->write([&](db::Transaction& db) {
        const std::optional<Work> work = activeWork(workID, db);
        if (!work) throw StoreError::notFound(workID);
        const std::optional<Project> project = activeProject(work->projectID, db);
        if (!project) throw StoreError::notFound(workID);
        std::int64_t position = 0;
        {
            // Trashed items count too, so the new item can't take a number one of them still
            // holds. Positions 0, 1, 4 give 5, and a work without items gives -1 + 1 = 0.
            db::Statement s = db.prepare("SELECT COALESCE(MAX(position), -1) + 1 FROM items WHERE workID = ?");
            s.bindAll(workID);
            if (s.step()) position = s.integer(0);
        }
        CaptureItem item;
        item.id = newIdentifier();
        item.workID = workID;
        item.position = position;
        item.source = source;
        // Cleaned before the search text is made from it, so both columns describe the same text.
        item.note = withoutLoneSurrogates(note);
        item.assetID = assetID;
        // Only captures take over the project's destination, as a copy made now: changing the
        // project later does not change this item.
        item.destinationJSON = source == SourceKind::capture ? project->destinationJSON : std::nullopt;
        item.searchText = searchable(item.note);
        insertRecord(item, db);
        return item;
    });
}

void NotebookStore::reorder(const QString& workID, const QStringList& itemIDs) {
    database_->write([&](db::Transaction& db) {
        if (!activeWork(workID, db)) throw StoreError::notFound(workID);
        QSet<QString> current;
        {
            db::Statement s = db.prepare("SELECT id FROM items WHERE workID=? AND isTrashed=0");
            s.bindAll(workID);
            while (s.step()) current.insert(s.text(0));
        }
        const QSet<QString> given(itemIDs.begin(), itemIDs.end());
        // The sets catch missing and foreign ids, the sizes catch repeats: for items a and b, the
        // list a, b, a has an equal set but 3 entries against 2. Trashed items are not in the
        // comparison, so naming one is refused.
        if (given != current || itemIDs.size() != current.size()) throw StoreError(StoreError::Code::invalidOrder);
        for (qsizetype i = 0; i < itemIDs.size(); ++i)
            db.execute("UPDATE items SET position = ? WHERE id = ?", static_cast<std::int64_t>(i), itemIDs.at(i));
    });
}

// Changes a note and withdraws whatever depended on the old text, all in the caller's transaction.
// An item that is trashed, or whose work or project is, can't be edited.
void NotebookStore::editNote(const DraftUpdate& update, db::Transaction& db) {
    std::optional<CaptureItem> item = activeItem(update.itemID, db);
    if (!item) throw StoreError::notFound(update.itemID);
    // Canonically equivalent texts are the same note. A lone surrogate is
    // stored as U+FFFD, so the text is compared in that form: an unchanged
    // note that holds one stays unchanged.
    const QString note = withoutLoneSurrogates(update.note);
    // Leaving here keeps the revision, the finalized and reviewed marks and the waiting jobs, so
    // saving an untouched draft has no effect.
    if (canonicallyEqual(item->note, note)) return;
    item->note = note;
    item->searchText = searchable(note);
    // The new revision sets this text apart from the one that was finalized or reviewed, so both
    // marks are cleared with it.
    item->revision += 1;
    item->isFinalized = false;
    item->reviewedRevision.reset();
    updateRecord(*item, db);
    // Without this, a job prepared from the old note could stay ready to send after the edit.
    pauseUnsent(item->id, db);
}

void NotebookStore::updateNote(const QString& itemID, const QString& note) {
    database_->write([&](db::Transaction& db) { editNote(DraftUpdate{itemID, note}, db); });
}

// Saves all notes in one transaction, so one missing item undoes the whole batch. The results are
// read in a second pass, after the last edit: an item named twice appears twice in the result,
// both times with its final text.
NotebookStore::WrittenNotes NotebookStore::updateNotes(const std::vector<DraftUpdate>& updates) {
    return database_->write([&](db::Transaction& db) {
        WrittenNotes written;
        for (const DraftUpdate& update : updates) editNote(update, db);
        QSet<QString> works;
        for (const DraftUpdate& update : updates) {
            std::optional<CaptureItem> item = fetchItem(update.itemID, db);
            if (!item) throw StoreError::notFound(update.itemID);
            // Details are returned once per work: three different items from two works give three
            // items and two details. They are read from the database because the triggers, not
            // this code, set modifiedAt.
            if (!works.contains(item->workID)) {
                works.insert(item->workID);
                if (std::optional<WorkDetails> details = fetchWorkDetails(item->workID, db))
                    written.workDetails.push_back(std::move(*details));
            }
            written.items.push_back(std::move(*item));
        }
        return written;
    });
}

}  // namespace quillstone
