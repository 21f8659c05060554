// Migrations of annotations and image import: v3 and v4.
#include "store/migrations/library_migrations.h"

#include "db/migrator.h"

namespace quillstone {

// The primary key allows one scene per item. With foreign keys enforced, RESTRICT refuses to
// delete an item until its annotation row is gone.
void registerAnnotationMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v3_annotations"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE annotations (\n"
            "  itemID TEXT PRIMARY KEY REFERENCES items(id) ON DELETE RESTRICT,\n"
            "  revision INTEGER NOT NULL,\n"
            "  sceneJSON TEXT NOT NULL\n"
            ");");
    });
}

// Alters a table that v2 creates, so it has to run after it. SQLite adds a NOT NULL column only
// with a non-null default. An import source shares its id with its ticket, so a ticket has at most
// one.
void registerImportMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v4_image_import"), [](db::Transaction& db) {
        // Tickets written before this migration read as captures.
        db.executeScript(
            "ALTER TABLE capture_tickets ADD COLUMN source TEXT NOT NULL DEFAULT 'capture';\n"
            "CREATE TABLE import_sources (\n"
            "  id TEXT PRIMARY KEY REFERENCES capture_tickets(id),\n"
            "  sha256 TEXT NOT NULL,\n"
            "  byteCount INTEGER NOT NULL,\n"
            "  type TEXT NOT NULL\n"
            ");");
    });
}

}  // namespace quillstone
