#pragma once

#include "db/database.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace quillstone::db {

// Runs registered schema migrations in registration order. Each runs in its
// own write transaction with foreign-key enforcement suspended while its body
// runs; before commit the whole database is checked for foreign-key
// violations, and the identifier is recorded in the same transaction.
// Recorded identifiers are skipped; recorded identifiers that are not
// registered (a file written by a later version) are ignored.
class Migrator {
public:
    using Body = std::function<void(Transaction&)>;

    // The table that records applied identifiers.
    static constexpr const char* kTableName = "applied_migrations";

    void registerMigration(QString identifier, Body body);
    QStringList identifiers() const;

    // Runs what is not yet applied; returns the identifiers it ran, in order.
    // A failing migration rolls back its own transaction, leaves the earlier
    // ones applied, and propagates its error.
    QStringList migrate(Database& database) const;

    // Identifiers recorded in the database, in the order they were applied.
    static QStringList appliedIdentifiers(Database& database);

    // Whether every registered migration is recorded, read without writing
    // (a database without the record table is not current).
    bool isCurrent(Database& database) const;

private:
    struct Step {
        QString identifier;
        Body body;
    };
    std::vector<Step> steps_;
};

}  // namespace quillstone::db
