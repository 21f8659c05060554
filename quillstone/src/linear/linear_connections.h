#pragma once

#include "linear/linear_records.h"
#include "store/notebook_store.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quillstone {

// One connected tracker account of a library (table linear_connections). Its
// API key lives in the credential store under the same id, never here. Rows
// are never deleted: disconnecting clears `enabled`.
struct LinearConnection {
    QString id;  // a UUID chosen by the program
    QString organizationID;
    QString organizationName;
    QString userID;
    QString userName;
    QDateTime verifiedAt;
    bool enabled = true;

    bool operator==(const LinearConnection&) const = default;
};

// The connection registry of one library and the project destinations checked
// against it. Each call is one read or write transaction of the store and
// throws StoreError, LinearError or the database's error; a failed call
// changes nothing. Any thread.
class LinearConnections {
public:
    explicit LinearConnections(NotebookStore& store, std::function<QDateTime()> now = {});

    // Every row, enabled or not, by organizationName in byte order.
    std::vector<LinearConnection> linearConnections();

    // Records a verified account under `id` (a canonical UUID, else
    // StoreError::invalidDestination) and returns the row written, enabled
    // and verified now. An existing row must keep its organisation and user
    // (else LinearError::destinationMismatch); only the names are refreshed.
    LinearConnection saveLinearConnection(const QString& id, const LinearAccount& account);

    // Clears `enabled`; StoreError::notFound(id) when there is no such row.
    void disableLinearConnection(const QString& id);

    // Sets (or, with none, clears) an active project's destination, stored as
    // Destination::toJson(). StoreError::notFound(projectID) for a missing or
    // trashed project; StoreError::invalidDestination unless the connection
    // exists, is enabled and has the destination's organisation, and team and
    // project identifiers are not empty.
    void setProjectDestination(const QString& projectID, const std::optional<Destination>& destination);

private:
    NotebookStore& store_;
    std::function<QDateTime()> now_;
};

}  // namespace quillstone
