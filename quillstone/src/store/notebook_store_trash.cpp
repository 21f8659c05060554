// Project trash, work trash and work organisation.
#include "store/notebook_store.h"

#include "store/record_mapping.h"
#include "util/identifiers.h"

#include <QSet>

namespace quillstone {

namespace {

// Both SQL texts passed here hold two placeholders for the same id, one for jobs of a single item
// and one for jobs that reach an item through delivery_members, hence the double bind. The two
// tests are joined by OR in one WHERE, so a job that meets both is returned once.
std::vector<TransferJob> jobsOf(const char* sql, const QString& id, db::Transaction& db) {
    db::Statement s = db.prepare(sql);
    s.bindAll(id, id);
    return readAll(s, readJob);
}

std::int64_t pendingTickets(const char* sql, const QString& id, db::Transaction& db) {
    db::Statement s = db.prepare(sql);
    s.bindAll(id);
    return s.step() ? s.integer(0) : 0;
}

}  // namespace

// ---- Project trash.

std::vector<Project> NotebookStore::trashedProjects() {
    return database_->read([](db::Transaction& db) {
        // p.* is read by position, so the column order of the projects table must be the one
        // readProject expects. The identifier settles the order of projects deleted at the same
        // moment.
        db::Statement s = db.prepare(
            "SELECT p.* FROM projects p JOIN project_trash t ON t.projectID=p.id ORDER BY t.deletedAt DESC,p.id");
        return readAll(s, readProject);
    });
}

// Trashing adds a row to project_trash and leaves the project's works and items in place.
// Unfinished captures are refused before the first write. The method then returns the selection to
// show next: the current one if it still stands, otherwise a work in another project, creating the
// project or the work when there is none.
Selection NotebookStore::trashProject(const QString& projectID) {
    return database_->write([&](db::Transaction& db) {
        if (!activeProject(projectID, db)) throw StoreError::notFound(projectID);
        if (pendingTickets("SELECT COUNT(*) FROM capture_tickets c JOIN works w ON w.id=c.workID WHERE "
                           "w.projectID=? AND c.status IN ('capturing','prepared')",
                           projectID, db) > 0)
            throw StoreError(StoreError::Code::pendingCapture);
        db.execute("INSERT INTO project_trash(projectID,deletedAt) VALUES (?,?)", projectID, nowUtc());
        const std::vector<TransferJob> jobs =
            jobsOf("SELECT j.* FROM transfer_jobs j WHERE j.itemID IN\n"
                   "(SELECT i.id FROM items i JOIN works w ON w.id=i.workID WHERE w.projectID=?)\n"
                   "OR j.id IN (SELECT m.jobID FROM delivery_members m JOIN items i ON i.id=m.itemID JOIN works w "
                   "ON w.id=i.workID WHERE w.projectID=?)",
                   projectID, db);
        cancelDeletedContentJobs(jobs, QStringLiteral("projectTrashed"), db);
        db.execute("DELETE FROM ocr_results WHERE itemID IN (SELECT i.id FROM items i JOIN works w ON "
                   "w.id=i.workID WHERE w.projectID=?)",
                   projectID);

        // The selection is kept only if its work is still active and still belongs to the project
        // the selection names. A work that has since moved to another project fails the second
        // test.
        if (const std::optional<Selection> current = fetchSelection(db)) {
            const std::optional<Work> work = activeWork(current->workID, db);
            if (work && work->projectID == current->projectID) return *current;
        }
        std::optional<Project> project;
        {
            // The trash row was inserted above in the same transaction, so this query already
            // passes over the project being trashed.
            db::Statement s = db.prepare(
                "SELECT p.* FROM projects p WHERE NOT EXISTS (SELECT 1 FROM project_trash t WHERE "
                "t.projectID=p.id) ORDER BY p.name,p.id LIMIT 1");
            if (s.step()) project = readProject(s);
        }
        // With no project left, a new one is inserted first, because the updateRecord below only
        // changes a row that exists.
        if (!project) {
            project = Project{newIdentifier(), QStringLiteral("개인"), std::nullopt, std::nullopt};
            insertRecord(*project, db);
        }
        std::optional<Work> work;
        if (project->lastActiveWorkID) {
            work = activeWork(*project->lastActiveWorkID, db);
            // The remembered work may have moved to another project. Using it would save a
            // selection whose project and work do not belong together.
            if (work && work->projectID != project->id) work.reset();
        }
        if (!work) work = insertWork(project->id, defaultWorkTitle(), db);
        project->lastActiveWorkID = work->id;
        updateRecord(*project, db);
        // The selection is a single row with id 1, the one fetchSelection reads.
        const Selection selection{1, project->id, work->id};
        saveSelection(selection, db);
        return selection;
    });
}

void NotebookStore::restoreProject(const QString& projectID) {
    database_->write([&](db::Transaction& db) {
        if (!fetchProject(projectID, db)) throw StoreError::notFound(projectID);
        {
            // Without this check, restoring a project that is not in the trash would delete no row
            // and look like a success. Restoring removes the trash row only: works trashed on
            // their own stay trashed, and the jobs cancelled and recognised texts deleted by
            // trashProject do not come back.
            db::Statement s = db.prepare("SELECT projectID FROM project_trash WHERE projectID=?");
            s.bindAll(projectID);
            if (!s.step()) throw StoreError::notFound(projectID);
        }
        db.execute("DELETE FROM project_trash WHERE projectID=?", projectID);
    });
}

// Ends the open jobs of trashed content, keeping apart those that surely sent nothing and those
// that may have. The jobs are copied in the loop because their state is changed before being
// written back.
void NotebookStore::cancelDeletedContentJobs(const std::vector<TransferJob>& jobs, const QString& errorCode,
                                             db::Transaction& db) {
    for (TransferJob job : jobs) {
        if (job.state == TransferState::completed || job.state == TransferState::cancelled) continue;
        // Three cases matter below: no delivery record, a record whose mutation has not started,
        // and one whose mutation has.
        std::optional<bool> mutationStarted;
        {
            db::Statement s = db.prepare("SELECT mutationStarted FROM delivery_records WHERE jobID=?");
            s.bindAll(job.id);
            if (s.step()) mutationStarted = s.boolean(0);
        }
        // A job in state sending with a record saying mutationStarted=0 becomes cancelled. The
        // same job without a record becomes outcomeUnknown, since nothing shows that it had not
        // begun. A restored job becomes outcomeUnknown whatever its record says.
        const bool maybeSent = mutationStarted.value_or(false) || job.restored ||
                               job.state == TransferState::outcomeUnknown ||
                               job.state == TransferState::restoredReview ||
                               (job.state == TransferState::sending && !mutationStarted);
        job.state = maybeSent ? TransferState::outcomeUnknown : TransferState::cancelled;
        updateRecord(job, db);
        // Clearing nextAttemptAt leaves no retry time on the record. A job without a record has no
        // row to mark.
        if (mutationStarted)
            db.execute("UPDATE delivery_records SET nextAttemptAt=NULL, errorCode=? WHERE jobID=?", errorCode,
                       job.id);
    }
}

// ---- Work organisation and work trash.

std::vector<WorkDetails> NotebookStore::workDetails(const QString& projectID) {
    return database_->read([&](db::Transaction& db) -> std::vector<WorkDetails> {
        if (!activeProject(projectID, db)) return {};
        // The rows come in no set order; a caller that needs one must sort by the pinned flag and
        // position it receives.
        db::Statement s =
            db.prepare("SELECT d.* FROM work_details d JOIN works w ON w.id=d.workID WHERE w.projectID=?");
        s.bindAll(projectID);
        return readAll(s, readWorkDetails);
    });
}

void NotebookStore::setWorkPinned(const QString& workID, bool pinned) {
    database_->write([&](db::Transaction& db) {
        if (!activeWork(workID, db)) throw StoreError::notFound(workID);
        db.execute("UPDATE work_details SET isPinned=? WHERE workID=?", pinned, workID);
    });
}

void NotebookStore::reorderWorks(const QString& projectID, const QStringList& workIDs) {
    database_->write([&](db::Transaction& db) {
        const std::vector<Work> ordered = orderedWorks(projectID, db);
        QSet<QString> current;
        for (const Work& work : ordered) current.insert(work.id);
        // Both tests are needed to refuse duplicates. For works A and B, the list A, B, A gives
        // the same set but the wrong size, while A, A has the right size but gives the set {A}.
        if (ordered.empty() || static_cast<qsizetype>(ordered.size()) != workIDs.size() ||
            current != QSet<QString>(workIDs.begin(), workIDs.end()))
            throw StoreError(StoreError::Code::invalidOrder);
        // Starting at true lets the first work be pinned or not. For pinned, unpinned, pinned, the
        // third finds previousPinned false and the order is refused.
        bool previousPinned = true;
        for (qsizetype i = 0; i < workIDs.size(); ++i) {
            const std::optional<WorkDetails> details = fetchWorkDetails(workIDs.at(i), db);
            if (!details) throw StoreError::notFound(workIDs.at(i));
            // Pinned works must form the head of the list.
            if (details->isPinned && !previousPinned) throw StoreError(StoreError::Code::invalidOrder);
            previousPinned = details->isPinned;
            db.execute("UPDATE work_details SET position=? WHERE workID=?", static_cast<std::int64_t>(i),
                       workIDs.at(i));
        }
    });
}

std::vector<Work> NotebookStore::trashedWorks(const QString& projectID) {
    return database_->read([&](db::Transaction& db) -> std::vector<Work> {
        if (!activeProject(projectID, db)) return {};
        // The inner join supplies modifiedAt for the order, and leaves out a work that has no
        // work_details row.
        db::Statement s = db.prepare(
            "SELECT w.* FROM works w JOIN work_details d ON d.workID=w.id WHERE w.projectID=? AND w.isTrashed=1 "
            "ORDER BY d.modifiedAt DESC,w.id");
        s.bindAll(projectID);
        return readAll(s, readWork);
    });
}

// Trashes one work, then repairs the two places that may still name it: the project's
// lastActiveWorkID and the selection. Each is changed only if needed, and the selection in force
// afterwards is returned.
Selection NotebookStore::trashWork(const QString& workID) {
    return database_->write([&](db::Transaction& db) {
        const std::optional<Work> work = activeWork(workID, db);
        if (!work) throw StoreError::notFound(workID);
        std::optional<Project> project = activeProject(work->projectID, db);
        if (!project) throw StoreError::notFound(workID);
        if (pendingTickets("SELECT COUNT(*) FROM capture_tickets WHERE workID=? AND status IN "
                           "('capturing','prepared')",
                           workID, db) > 0)
            throw StoreError(StoreError::Code::pendingCapture);
        // The flag is set before orderedWorks is read below, so that call sees the work as already
        // trashed.
        db.execute("UPDATE works SET isTrashed=1 WHERE id=?", workID);
        const std::vector<TransferJob> jobs =
            jobsOf("SELECT j.* FROM transfer_jobs j WHERE j.itemID IN (SELECT id FROM items WHERE workID=?) OR j.id "
                   "IN (SELECT m.jobID FROM delivery_members m JOIN items i ON i.id=m.itemID WHERE i.workID=?)",
                   workID, db);
        cancelDeletedContentJobs(jobs, QStringLiteral("workTrashed"), db);

        const std::optional<Selection> current = fetchSelection(db);
        const bool selectionNamesWork = current && current->workID == workID;
        // Nothing names the trashed work, so neither the project nor the selection has to change.
        if (project->lastActiveWorkID != workID && current && !selectionNamesWork) return *current;

        const std::vector<Work> remaining = orderedWorks(project->id, db);
        const Work replacement =
            remaining.empty() ? insertWork(project->id, defaultWorkTitle(), db) : remaining.front();
        project->lastActiveWorkID = replacement.id;
        updateRecord(*project, db);
        // The work was only its project's last active one while the selection is elsewhere. The
        // project now remembers the replacement, but the user stays where they are.
        if (current && !selectionNamesWork) return *current;
        return selectWork(replacement.id, db);
    });
}

void NotebookStore::restoreWork(const QString& workID) {
    database_->write([&](db::Transaction& db) {
        const std::optional<Work> work = fetchWork(workID, db);
        // An unknown work, one that is not trashed and one whose project is not active are all
        // refused alike. fetchWork is used because it also finds trashed works.
        if (!work || !work->isTrashed || !activeProject(work->projectID, db)) throw StoreError::notFound(workID);
        db.execute("UPDATE works SET isTrashed=0 WHERE id=?", workID);
    });
}

}  // namespace quillstone
