/*
 * Turns database rows into library records and back, by column position and not by name. The fetch
 * functions prepare and step a statement, then hand its row to a reader, which takes each field at
 * a fixed offset; callers with their own SQL use the same readers. Column lists, table column
 * order and reader offsets therefore have to change together. Everything runs in the transaction
 * the caller passes in, so several reads and writes can form one change. Enumerations are stored
 * as text and checked on reading, while names are checked by validNameOrThrow and cut to the
 * limits when read.
 */
#include "store/record_mapping.h"

#include "store/store_error.h"
#include "util/text.h"

#include "db/database_error.h"

namespace quillstone {

namespace {

// An unknown text throws instead of falling back to a default value. `what` names the table and
// column for the error.
template <class E>
E decodeEnum(const db::Statement& row, int column, std::optional<E> (*parse)(const QString&), const char* what) {
    const auto value = parse(row.text(column));
    if (!value) throw db::DecodingError(QString::fromLatin1(what));
    return *value;
}

// The order in these lists is the order in which the readers count their offsets, so a column
// cannot be moved here alone.
constexpr std::string_view kProjectColumns = "id,name,lastActiveWorkID,destinationJSON";
constexpr std::string_view kWorkColumns = "id,projectID,title,createdAt,isTrashed,searchTitle";
// These are 15 columns, read at offsets 0 to 14. The search query selects i.* followed by its own
// columns and reads those from 15 on, so a column added to items shifts them too.
constexpr std::string_view kItemColumns =
    "id,workID,position,source,note,assetID,revision,isFinalized,isTrashed,hasRedaction,reviewedRevision,"
    "sharedNote,destinationJSON,searchText,restoredFromBackup";
constexpr std::string_view kJobColumns = "id,itemID,intent,sourceRevision,snapshotJSON,state,remoteIssueID,restored";

// Columns, table and key become part of the SQL text, so they must be constants from the code;
// only the key's value is bound. For "works" and "id" the text ends in "FROM works WHERE id=?".
std::string selectByKey(std::string_view columns, std::string_view table, std::string_view key) {
    return "SELECT " + std::string(columns) + " FROM " + std::string(table) + " WHERE " + std::string(key) + "=?";
}

}  // namespace

namespace {

// Every name the store writes passed validNameOrThrow; a longer one was
// written by an earlier version or by something else. Its row is read with the
// name cut to the limits (as shown), so that it hides nothing else and costs
// no window more than a name within them; the stored name is left as it is
// (updateRecord never writes a project's name back).
QString storedName(const db::Statement& row, int column) { return boundedName(row.text(column)); }

}  // namespace

// The last two columns may be NULL and then become empty optionals, which is how a project without
// a last active work is told apart.
Project readProject(const db::Statement& row, int first) {
    return Project{row.text(first), storedName(row, first + 1), row.optionalText(first + 2),
                   row.optionalText(first + 3)};
}

Work readWork(const db::Statement& row, int first) {
    return Work{row.text(first),         row.text(first + 1),    storedName(row, first + 2),
                row.date(first + 3),     row.boolean(first + 4), row.text(first + 5)};
}

// `first` lets an item be read from a joined row whose item columns start further along. The
// fields are assigned one by one with their offsets, which must follow kItemColumns.
CaptureItem readItem(const db::Statement& row, int first) {
    CaptureItem item;
    item.id = row.text(first);
    item.workID = row.text(first + 1);
    item.position = row.integer(first + 2);
    item.source = decodeEnum<SourceKind>(row, first + 3, sourceKindFromRaw, "items.source");
    item.note = row.text(first + 4);
    item.assetID = row.optionalText(first + 5);
    item.revision = row.integer(first + 6);
    item.isFinalized = row.boolean(first + 7);
    item.isTrashed = row.boolean(first + 8);
    item.hasRedaction = row.boolean(first + 9);
    // NULL stays an empty optional here, distinct from revision 0.
    item.reviewedRevision = row.optionalInteger(first + 10);
    item.sharedNote = row.optionalText(first + 11);
    item.destinationJSON = row.optionalText(first + 12);
    item.searchText = row.text(first + 13);
    item.restoredFromBackup = row.boolean(first + 14);
    return item;
}

TransferJob readJob(const db::Statement& row, int first) {
    TransferJob job;
    job.id = row.text(first);
    job.itemID = row.text(first + 1);
    job.intent = row.text(first + 2);
    job.sourceRevision = row.integer(first + 3);
    job.snapshotJSON = row.text(first + 4);
    // One row with an unknown state throws, and so ends the whole readAll it is part of.
    job.state = decodeEnum<TransferState>(row, first + 5, transferStateFromRaw, "transfer_jobs.state");
    job.remoteIssueID = row.optionalText(first + 6);
    job.restored = row.boolean(first + 7);
    return job;
}

Selection readSelection(const db::Statement& row, int first) {
    return Selection{row.integer(first), row.text(first + 1), row.text(first + 2)};
}

StoreIdentity readIdentity(const db::Statement& row, int first) {
    return StoreIdentity{row.integer(first), row.text(first + 1), row.optionalText(first + 2),
                         row.optionalText(first + 3)};
}

WorkDetails readWorkDetails(const db::Statement& row, int first) {
    return WorkDetails{row.text(first), row.date(first + 1), row.boolean(first + 2), row.integer(first + 3)};
}

// Finds a project whether or not it is in the trash, as project_trash is not consulted.
// restoreProject relies on this.
std::optional<Project> fetchProject(const QString& id, db::Transaction& db) {
    // The text is built on the first call and reused by later ones.
    static const std::string sql = selectByKey(kProjectColumns, "projects", "id");
    db::Statement s = db.prepare(sql);
    s.bindAll(id);
    if (!s.step()) return std::nullopt;
    return readProject(s);
}

// Trashed works are returned as well, with isTrashed set; a caller that wants only active ones
// must test it.
std::optional<Work> fetchWork(const QString& id, db::Transaction& db) {
    static const std::string sql = selectByKey(kWorkColumns, "works", "id");
    db::Statement s = db.prepare(sql);
    s.bindAll(id);
    if (!s.step()) return std::nullopt;
    return readWork(s);
}

std::optional<CaptureItem> fetchItem(const QString& id, db::Transaction& db) {
    static const std::string sql = selectByKey(kItemColumns, "items", "id");
    db::Statement s = db.prepare(sql);
    s.bindAll(id);
    if (!s.step()) return std::nullopt;
    return readItem(s);
}

std::optional<TransferJob> fetchJob(const QString& id, db::Transaction& db) {
    static const std::string sql = selectByKey(kJobColumns, "transfer_jobs", "id");
    db::Statement s = db.prepare(sql);
    s.bindAll(id);
    if (!s.step()) return std::nullopt;
    return readJob(s);
}

// Only row 1 is ever read, so a selection saved under another id would not be found.
std::optional<Selection> fetchSelection(db::Transaction& db) {
    db::Statement s = db.prepare("SELECT id,projectID,workID FROM selection WHERE id=1");
    if (!s.step()) return std::nullopt;
    return readSelection(s);
}

std::optional<StoreIdentity> fetchIdentity(db::Transaction& db) {
    db::Statement s = db.prepare("SELECT id,storeID,restoredFromBackupID,sourceStoreID FROM store_identity WHERE id=1");
    if (!s.step()) return std::nullopt;
    return readIdentity(s);
}

// Columns are named in the order readWorkDetails reads them: workID, modifiedAt, isPinned,
// position.
std::optional<WorkDetails> fetchWorkDetails(const QString& workID, db::Transaction& db) {
    db::Statement s = db.prepare("SELECT workID,modifiedAt,isPinned,position FROM work_details WHERE workID=?");
    s.bindAll(workID);
    if (!s.step()) return std::nullopt;
    return readWorkDetails(s);
}

void insertRecord(const Project& r, db::Transaction& db) {
    db.execute("INSERT INTO projects (id,name,lastActiveWorkID,destinationJSON) VALUES (?,?,?,?)", r.id, r.name,
               r.lastActiveWorkID, r.destinationJSON);
}

// searchTitle is stored as given and not worked out from the title. Search tests only searchTitle,
// so whoever sets a title must set both.
void insertRecord(const Work& r, db::Transaction& db) {
    db.execute("INSERT INTO works (id,projectID,title,createdAt,isTrashed,searchTitle) VALUES (?,?,?,?,?,?)", r.id,
               r.projectID, r.title, r.createdAt, r.isTrashed, r.searchTitle);
}

// Values are bound by position: the 15 placeholders, the column names and the arguments must stay
// in the same order.
void insertRecord(const CaptureItem& r, db::Transaction& db) {
    db.execute("INSERT INTO items (id,workID,position,source,note,assetID,revision,isFinalized,isTrashed,"
               "hasRedaction,reviewedRevision,sharedNote,destinationJSON,searchText,restoredFromBackup) "
               "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
               r.id, r.workID, r.position, rawValue(r.source), r.note, r.assetID, r.revision, r.isFinalized,
               r.isTrashed, r.hasRedaction, r.reviewedRevision, r.sharedNote, r.destinationJSON, r.searchText,
               r.restoredFromBackup);
}

// rawValue writes the text that decodeEnum must recognise when the job is read again.
void insertRecord(const TransferJob& r, db::Transaction& db) {
    db.execute("INSERT INTO transfer_jobs (id,itemID,intent,sourceRevision,snapshotJSON,state,remoteIssueID,restored) "
               "VALUES (?,?,?,?,?,?,?,?)",
               r.id, r.itemID, r.intent, r.sourceRevision, r.snapshotJSON, rawValue(r.state), r.remoteIssueID,
               r.restored);
}

// A project's name changes only by renameProject: what was read of it may be
// cut (storedName).
void updateRecord(const Project& r, db::Transaction& db) {
    // An empty optional writes NULL, so a project built without its destinationJSON would lose the
    // stored one.
    db.execute("UPDATE projects SET lastActiveWorkID=?,destinationJSON=? WHERE id=?", r.lastActiveWorkID,
               r.destinationJSON, r.id);
}

void updateRecord(const Work& r, db::Transaction& db) {
    db.execute("UPDATE works SET projectID=?,title=?,createdAt=?,isTrashed=?,searchTitle=? WHERE id=?", r.projectID,
               r.title, r.createdAt, r.isTrashed, r.searchTitle, r.id);
}

// Every column but the key is rewritten, so the record should come from the current row with only
// the wanted fields changed. searchText is written as given, and must be renewed along with the
// note it is searched by.
void updateRecord(const CaptureItem& r, db::Transaction& db) {
    db.execute("UPDATE items SET workID=?,position=?,source=?,note=?,assetID=?,revision=?,isFinalized=?,isTrashed=?,"
               "hasRedaction=?,reviewedRevision=?,sharedNote=?,destinationJSON=?,searchText=?,restoredFromBackup=? "
               "WHERE id=?",
               r.workID, r.position, rawValue(r.source), r.note, r.assetID, r.revision, r.isFinalized, r.isTrashed,
               r.hasRedaction, r.reviewedRevision, r.sharedNote, r.destinationJSON, r.searchText,
               r.restoredFromBackup, r.id);
}

// Expects a complete job too: cancelDeletedContentJobs, for instance, changes the state on a full
// copy and passes the rest back unchanged.
void updateRecord(const TransferJob& r, db::Transaction& db) {
    db.execute("UPDATE transfer_jobs SET itemID=?,intent=?,sourceRevision=?,snapshotJSON=?,state=?,remoteIssueID=?,"
               "restored=? WHERE id=?",
               r.itemID, r.intent, r.sourceRevision, r.snapshotJSON, rawValue(r.state), r.remoteIssueID, r.restored,
               r.id);
}

// Changes an existing row only; if no row has this id, nothing is written.
void updateRecord(const StoreIdentity& r, db::Transaction& db) {
    db.execute("UPDATE store_identity SET storeID=?,restoredFromBackupID=?,sourceStoreID=? WHERE id=?", r.storeID,
               r.restoredFromBackupID, r.sourceStoreID, r.id);
}

void saveSelection(const Selection& r, db::Transaction& db) {
    // The count is of rows matched, not of values that differ, so saving the same selection again
    // does not lead to the INSERT. That runs only when no row has the id.
    if (db.execute("UPDATE selection SET projectID=?,workID=? WHERE id=?", r.projectID, r.workID, r.id) == 0)
        db.execute("INSERT INTO selection (id,projectID,workID) VALUES (?,?,?)", r.id, r.projectID, r.workID);
}

// Lone surrogates are removed first, so both the check and the returned name work on well-formed
// text.
QString validNameOrThrow(const QString& text) {
    const QString clean = withoutLoneSurrogates(text);
    if (const std::optional<QString> name = validName(clean)) return *name;
    // Refused within the characters: it was the UTF-16 bound, which a
    // sentence about characters would not explain.
    const qsizetype length = nameLength(clean);
    // For example, 100 emoji of 11 UTF-16 units each are within the 200 characters but make 1,100
    // units, over the bound of 1,000, and give nameTooLong.
    if (length >= 1 && length <= kMaxNameGraphemes) throw StoreError(StoreError::Code::nameTooLong);
    // What remains is a name with no characters or with more than kMaxNameGraphemes.
    throw StoreError(StoreError::Code::invalidName);
}

}  // namespace quillstone
