/*
 * Keeps the library's tracker accounts as database rows and lets a project point at a destination
 * only if its account row allows it. Each public method runs as one transaction, and the checks
 * share it with the write that follows, so the row cannot change in between. An account must be
 * saved before a destination can name it, and disabling it blocks new destinations until it is
 * saved again. No request is sent to the tracker from here.
 */
#include "linear/linear_connections.h"

#include "db/statement.h"
#include "linear/linear_error.h"
#include "util/identifiers.h"

namespace quillstone {
namespace {

// The order is a contract: readConnection() reads by position 0 to 6 and the INSERT binds its
// seven values in the same order. A new column must be added in all three places and in the
// UPDATE.
constexpr const char* kColumns = "id, organizationID, organizationName, userID, userName, verifiedAt, enabled";

LinearConnection readConnection(const db::Statement& s) {
    return {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.date(5), s.boolean(6)};
}

// Takes the caller's open transaction, so what it finds still holds when the caller writes.
std::optional<LinearConnection> fetchConnection(const QString& id, db::Transaction& db) {
    db::Statement s = db.prepare(std::string("SELECT ") + kColumns + " FROM linear_connections WHERE id = ?");
    s.bindAll(id);
    if (!s.step()) return std::nullopt;
    return readConnection(s);
}

}  // namespace

// Without a clock the current UTC time is used. The store is held by reference and must outlive
// this object.
LinearConnections::LinearConnections(NotebookStore& store, std::function<QDateTime()> now)
    : store_(store), now_(now ? std::move(now) : std::function<QDateTime()>(nowUtc)) {}

std::vector<LinearConnection> LinearConnections::linearConnections() {
    return store_.database().read([](db::Transaction& db) {
        std::vector<LinearConnection> rows;
        db::Statement s =
            db.prepare(std::string("SELECT ") + kColumns + " FROM linear_connections ORDER BY organizationName");
        while (s.step()) rows.push_back(readConnection(s));
        return rows;
    });
}

LinearConnection LinearConnections::saveLinearConnection(const QString& id, const LinearAccount& account) {
    if (!isCanonicalUuid(id)) throw StoreError(StoreError::Code::invalidDestination);
    return store_.database().write([&](db::Transaction& db) {
        std::optional<LinearConnection> existing = fetchConnection(id, db);
        // An id stays tied to one organisation and user, because stored destinations refer to it;
        // reusing it for another account would silently redirect them.
        if (existing && (existing->organizationID != account.organizationID || existing->userID != account.userID))
            throw LinearError(LinearError::Code::destinationMismatch);
        // Enabled is set to true even for an existing row, so saving a disabled connection again
        // turns it back on.
        LinearConnection row{id,          account.organizationID, account.organizationName, account.userID,
                             account.userName, now_(),            true};
        if (existing) {
            db.execute("UPDATE linear_connections SET organizationID = ?, organizationName = ?, userID = ?, "
                       "userName = ?, verifiedAt = ?, enabled = ? WHERE id = ?",
                       row.organizationID, row.organizationName, row.userID, row.userName, row.verifiedAt,
                       row.enabled, row.id);
        } else {
            db.execute(std::string("INSERT INTO linear_connections (") + kColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?)",
                       row.id, row.organizationID, row.organizationName, row.userID, row.userName, row.verifiedAt,
                       row.enabled);
        }
        return row;
    });
}

void LinearConnections::disableLinearConnection(const QString& id) {
    store_.database().write([&](db::Transaction& db) {
        // An UPDATE that matches no row succeeds silently, so the missing row has to be found
        // first. Disabling twice is no error.
        if (!fetchConnection(id, db)) throw StoreError::notFound(id);
        db.execute("UPDATE linear_connections SET enabled = 0 WHERE id = ?", id);
    });
}

void LinearConnections::setProjectDestination(const QString& projectID, const std::optional<Destination>& destination) {
    store_.database().write([&](db::Transaction& db) {
        // Applies to clearing too: a missing or trashed project cannot have its destination
        // removed.
        if (!NotebookStore::activeProject(projectID, db)) throw StoreError::notFound(projectID);
        // Stays without a value when the destination is being cleared.
        std::optional<QString> json;
        if (destination) {
            std::optional<LinearConnection> connection = fetchConnection(destination->connectionID, db);
            // Team and project are only tested for being non-empty. Whether they exist at the
            // tracker is what LinearClient::verifyDestination() finds out.
            if (!connection || !connection->enabled || connection->organizationID != destination->organizationID ||
                destination->teamID.isEmpty() || destination->projectID.isEmpty())
                throw StoreError(StoreError::Code::invalidDestination);
            json = destination->toJson();
        }
        db.execute("UPDATE projects SET destinationJSON = ? WHERE id = ?", json, projectID);
    });
}

}  // namespace quillstone
