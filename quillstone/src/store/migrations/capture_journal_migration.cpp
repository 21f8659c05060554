// The capture journal's migration: v2.
#include "store/migrations/library_migrations.h"

#include "db/migrator.h"

namespace quillstone {

// An image asset uses its ticket's id as its own key, so the ticket has to exist first and can
// have only one asset. The ticket's workID must name a row of works, but itemID carries no
// reference and may name an item that is not in the items table. A ticket with an asset can't be
// deleted before it.
void registerCaptureMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v2_capture_journal"), [](db::Transaction& db) {
        // capture_tickets.source is added later, by "v4_image_import".
        db.executeScript(
            "CREATE TABLE capture_tickets (\n"
            "  id TEXT PRIMARY KEY,\n"
            "  itemID TEXT NOT NULL,\n"
            "  workID TEXT NOT NULL REFERENCES works(id),\n"
            "  destinationJSON TEXT,\n"
            "  attachesToNote BOOLEAN NOT NULL,\n"
            "  status TEXT NOT NULL,\n"
            "  createdAt DATETIME NOT NULL,\n"
            "  failure TEXT\n"
            ");\n"
            "CREATE TABLE image_assets (\n"
            "  id TEXT PRIMARY KEY REFERENCES capture_tickets(id),\n"
            "  sha256 TEXT NOT NULL,\n"
            "  width INTEGER NOT NULL,\n"
            "  height INTEGER NOT NULL,\n"
            "  byteCount INTEGER NOT NULL,\n"
            "  status TEXT NOT NULL\n"
            ");");
    });
}

}  // namespace quillstone
