// The Linear client's migration: v7.
#include "store/migrations/library_migrations.h"

#include "db/migrator.h"

namespace quillstone {

// Stands apart from the other tables, with no references. Only id is unique, so two rows may hold
// the same organizationID and userID.
void registerLinearMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v7_linear_connections"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE linear_connections (\n"
            "  id TEXT PRIMARY KEY,\n"
            "  organizationID TEXT NOT NULL,\n"
            "  organizationName TEXT NOT NULL,\n"
            "  userID TEXT NOT NULL,\n"
            "  userName TEXT NOT NULL,\n"
            "  verifiedAt DATETIME NOT NULL,\n"
            "  enabled BOOLEAN NOT NULL\n"
            ");");
    });
}

}  // namespace quillstone
