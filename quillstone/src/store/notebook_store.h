#pragma once

#include "db/database.h"
#include "store/records.h"
#include "store/store_error.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace quillstone {

namespace db {
class Migrator;
}

// The library database: one SQLite file behind one serialised connection,
// migrated to the current schema every time it is opened. Every operation is
// synchronous, runs one read or one write transaction, and throws StoreError
// for the store's rules or db::DatabaseError for SQLite failures. Static
// operations taking a db::Transaction run inside the caller's transaction, so
// other areas can combine them with their own writes on database().
class NotebookStore {
public:
    // Opens (creating when missing) the SQLite file at `path`, or a private
    // in-memory database for ":memory:", and runs every migration not yet applied.
    // With `options.readOnly` the file is only read, never written: nothing is
    // migrated (a file that needs a migration throws db::DatabaseError with
    // SQLITE_READONLY), every write fails with SQLITE_READONLY, and choosing a
    // project, work or item keeps the selection in memory instead of storing it.
    explicit NotebookStore(const QString& path, db::OpenOptions options = {});
    NotebookStore(const NotebookStore&) = delete;
    NotebookStore& operator=(const NotebookStore&) = delete;

    db::Database& database() { return *database_; }
    bool isReadOnly() const { return readOnly_; }

    // Search folding of notes, titles and recognised texts (and of queries).
    static QString searchable(const QString& text);

    // ---- Migrations, registered in this order by the constructor.
    static void registerMigrations(db::Migrator& migrator);  // all twelve
    static void registerCaptureMigration(db::Migrator& migrator);
    static void registerAnnotationMigration(db::Migrator& migrator);
    static void registerImportMigration(db::Migrator& migrator);
    static void registerLibraryMigration(db::Migrator& migrator);
    static void registerIdentityMigration(db::Migrator& migrator);
    static void registerLinearMigration(db::Migrator& migrator);
    static void registerDeliveryMigration(db::Migrator& migrator);
    static void registerOCRMigration(db::Migrator& migrator);
    static void registerProjectTrashMigration(db::Migrator& migrator);
    static void registerWorkOrganizationMigration(db::Migrator& migrator);

    // ---- Projects, works, items, notes and the selection.
    std::vector<Project> projects();
    Project createProject(const QString& name, const std::optional<Destination>& destination = std::nullopt);
    Work createWork(const QString& projectID, const QString& title);
    std::optional<Selection> selection();
    Selection selectProject(const QString& projectID, const std::optional<DraftUpdate>& saving, bool newWork);
    void selectWork(const QString& workID);
    static Selection selectWork(const QString& workID, db::Transaction& db);
    Selection selectItem(const QString& itemID);
    std::vector<Work> works(const QString& projectID);
    // The untrashed works of every untrashed project in one read: grouped by
    // project identifier, each project's works in the order of works().
    std::vector<Work> activeWorks();
    static std::vector<Work> orderedWorks(const QString& projectID, db::Transaction& db);
    std::vector<CaptureItem> items(const QString& workID);
    CaptureItem item(const QString& itemID);
    CaptureItem addItem(const QString& workID, SourceKind source, const QString& note,
                        const std::optional<QString>& assetID);
    void reorder(const QString& workID, const QStringList& itemIDs);
    void updateNote(const QString& itemID, const QString& note);
    // Several notes written as updateNote writes each, in one transaction
    // (all or none), and the items and their works' details as committed.
    struct WrittenNotes {
        std::vector<CaptureItem> items;
        std::vector<WorkDetails> workDetails;
    };
    WrittenNotes updateNotes(const std::vector<DraftUpdate>& updates);

    // ---- Review, finalisation and item trash.
    void changeRedaction(const QString& itemID, bool hasRedaction);
    void reviewSharedNote(const QString& itemID, std::int64_t revision, const QString& note);
    void finalize(const QString& itemID);
    static void finalize(const QString& itemID, db::Transaction& db);
    void finalizeWork(const QString& workID);
    void trashItem(const QString& itemID);

    // ---- Transfer jobs.
    std::vector<TransferJob> jobs();
    void markRendered(const QString& jobID, std::int64_t revision);
    TransferJob beginSending(const QString& jobID);
    void recordRemoteIssue(const QString& jobID, const QString& remoteID);
    void recoverInterruptedTransfers();
    void quarantineRestoredTransfers();

    // ---- Search. Pages hold 1 to 500 hits.
    std::vector<SearchHit> searchItems(const std::optional<QString>& projectID, const QString& query,
                                       std::optional<SourceKind> source, std::optional<bool> finalized,
                                       std::int64_t limit, std::int64_t offset);

    // ---- Renaming, moving and splitting.
    void renameProject(const QString& projectID, const QString& name);
    void renameWork(const QString& workID, const QString& title);
    std::vector<CaptureItem> trashedItems(const QString& projectID);
    // The same items in the same order, each with only the first
    // `noteCodePoints` (at least 1) code points of its note: SQLite reads
    // no more of a note into the result than that, and sorts only that.
    std::vector<TrashedItemPreview> trashedItemPreviews(const QString& projectID, std::int64_t noteCodePoints);
    void restoreItem(const QString& itemID);
    void moveItems(const QStringList& itemIDs, const QString& toWorkID);
    Selection moveCapture(const QString& itemID, const QString& toProjectID);
    Work splitItems(const QStringList& itemIDs, const QString& fromWorkID, const QString& title);

    // ---- Project trash.
    std::vector<Project> trashedProjects();
    Selection trashProject(const QString& projectID);
    void restoreProject(const QString& projectID);
    // Settles the jobs of content that went to the trash: possibly sent jobs
    // become outcomeUnknown, the others cancelled; their delivery records get
    // `errorCode` and lose their retry time.
    static void cancelDeletedContentJobs(const std::vector<TransferJob>& jobs, const QString& errorCode,
                                         db::Transaction& db);

    // ---- Store identity.
    StoreIdentity identity();
    void markRestored(const QString& backupID, const QString& sourceStoreID);

    // ---- Work organisation.
    std::vector<WorkDetails> workDetails(const QString& projectID);
    void setWorkPinned(const QString& workID, bool pinned);
    void reorderWorks(const QString& projectID, const QStringList& workIDs);
    std::vector<Work> trashedWorks(const QString& projectID);
    Selection trashWork(const QString& workID);
    void restoreWork(const QString& workID);

    // ---- Active records, item order and unsent jobs (inside a transaction).
    // Not active is the absence of a record, never an error.
    static std::optional<Project> activeProject(const QString& projectID, db::Transaction& db);
    static std::optional<Work> activeWork(const QString& workID, db::Transaction& db);
    static std::optional<CaptureItem> activeItem(const QString& itemID, db::Transaction& db);
    // Renumbers the untrashed items of a work to 0, 1, 2 ... by position, then identifier.
    static void normalizeOrder(const QString& workID, db::Transaction& db);
    // Pauses the preparing, ready and needsReview jobs that carry the item.
    static void pauseUnsent(const QString& itemID, db::Transaction& db);

    // A new untrashed work "새 작업" (or `title`) of the project, created now.
    static Work insertWork(const QString& projectID, const QString& title, db::Transaction& db);
    // The default title of a new work.
    static QString defaultWorkTitle();

private:
    static void editNote(const DraftUpdate& update, db::Transaction& db);
    static void moveItems(const QStringList& itemIDs, const QString& toWorkID, db::Transaction& db);

    // A read-only library's selection, chosen in memory.
    Selection remember(const Selection& selection);

    // What earlier searches learnt of one search's matches while the library
    // stayed as it was: how many matching items come before each group of
    // works scanned (works created at the same moment form one group). A page
    // further on starts at the last group before its offset instead of testing
    // every item before it again. Memory only, and only for the content
    // version it was counted at; guarded by the database's lock (read and
    // written inside its transactions).
    struct SearchCheckpoints {
        std::optional<QString> projectID;
        QString query;
        std::optional<QString> source;
        std::optional<bool> finalized;
        db::ContentVersion version;
        std::vector<std::int64_t> matchesBefore;  // index: group
    };
    std::vector<SearchCheckpoints> searchCheckpoints_;  // most recent last

    std::unique_ptr<db::Database> database_;
    bool readOnly_ = false;
    std::optional<Selection> shownSelection_;
};

}  // namespace quillstone
