/*
 * Reads the registry afresh on each call, so a connection enabled or disabled in between shows in
 * the next list; nothing is cached.
 */
#include "model/delivery/store_linear_connection_source.h"

#include "linear/linear_connections.h"

namespace glimmerpad {

QStringList StoreLinearConnectionSource::enabledConnectionIDs() {
    QStringList ids;
    for (const quillstone::LinearConnection& connection : quillstone::LinearConnections(store_).linearConnections())
        if (connection.enabled) ids.append(connection.id);
    return ids;
}

}  // namespace glimmerpad
