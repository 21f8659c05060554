// Migrations of the library store itself: v1, v5, v6, v10, v11 and v12.
#include "store/migrations/library_migrations.h"

#include "db/migrator.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <QHash>
#include <utility>
#include <vector>

namespace quillstone {

// The RESTRICT references make rows go from the leaves up: transfer jobs before their item, items
// before their work, works before their project. lastActiveWorkID and assetID are plain text
// without a reference, so they can outlive the row they name and readers have to check. UNIQUE
// (itemID, intent) allows one job per item and intent, and the CHECK on selection keeps that table
// to a single row. The index serves listing a work's items by position.
void registerNotebookMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v1_notebook"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE projects (\n"
            "  id TEXT PRIMARY KEY,\n"
            "  name TEXT NOT NULL,\n"
            "  lastActiveWorkID TEXT,\n"
            "  destinationJSON TEXT\n"
            ");\n"
            "CREATE TABLE works (\n"
            "  id TEXT PRIMARY KEY,\n"
            "  projectID TEXT NOT NULL REFERENCES projects(id) ON DELETE RESTRICT,\n"
            "  title TEXT NOT NULL,\n"
            "  createdAt DATETIME NOT NULL,\n"
            "  isTrashed BOOLEAN NOT NULL DEFAULT 0\n"
            ");\n"
            "CREATE TABLE items (\n"
            "  id TEXT PRIMARY KEY,\n"
            "  workID TEXT NOT NULL REFERENCES works(id) ON DELETE RESTRICT,\n"
            "  position INTEGER NOT NULL,\n"
            "  source TEXT NOT NULL,\n"
            "  note TEXT NOT NULL,\n"
            "  assetID TEXT,\n"
            "  revision INTEGER NOT NULL,\n"
            "  isFinalized BOOLEAN NOT NULL,\n"
            "  isTrashed BOOLEAN NOT NULL,\n"
            "  hasRedaction BOOLEAN NOT NULL,\n"
            "  reviewedRevision INTEGER,\n"
            "  sharedNote TEXT,\n"
            "  destinationJSON TEXT\n"
            ");\n"
            "CREATE TABLE transfer_jobs (\n"
            "  id TEXT PRIMARY KEY,\n"
            "  itemID TEXT NOT NULL REFERENCES items(id) ON DELETE RESTRICT,\n"
            "  intent TEXT NOT NULL,\n"
            "  sourceRevision INTEGER NOT NULL,\n"
            "  snapshotJSON TEXT NOT NULL,\n"
            "  state TEXT NOT NULL,\n"
            "  remoteIssueID TEXT,\n"
            "  restored BOOLEAN NOT NULL,\n"
            "  UNIQUE (itemID, intent)\n"
            ");\n"
            "CREATE TABLE selection (\n"
            "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
            "  projectID TEXT NOT NULL REFERENCES projects(id),\n"
            "  workID TEXT NOT NULL REFERENCES works(id)\n"
            ");\n"
            "CREATE INDEX items_work_order ON items (workID, position);");
    });
}

// Adds a folded copy of each note and title for searching. The folding is done by searchFold in
// C++, not by SQL, so existing rows have to be read out, folded and written back one by one.
void registerLibraryMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v5_library_search"), [](db::Transaction& db) {
        // The empty default satisfies NOT NULL for existing rows until the loops below fill them.
        db.executeScript("ALTER TABLE items ADD COLUMN searchText TEXT NOT NULL DEFAULT '';\n"
                         "ALTER TABLE works ADD COLUMN searchTitle TEXT NOT NULL DEFAULT '';");
        // Rows are read first, then written, so no statement is stepped while
        // the table changes under it.
        std::vector<std::pair<QString, QString>> rows;
        {
            db::Statement items = db.prepare("SELECT id, note FROM items");
            while (items.step()) rows.emplace_back(items.text(0), items.text(1));
        }
        for (const auto& [id, note] : rows)
            db.execute("UPDATE items SET searchText = ? WHERE id = ?", searchFold(note), id);
        // The vector is used again for works; without this the item ids would be run against the
        // works table too.
        rows.clear();
        {
            db::Statement works = db.prepare("SELECT id, title FROM works");
            while (works.step()) rows.emplace_back(works.text(0), works.text(1));
        }
        for (const auto& [id, title] : rows)
            db.execute("UPDATE works SET searchTitle = ? WHERE id = ?", searchFold(title), id);
    });
}

// Gives the database an identity of its own, generated when the migration runs, so two libraries
// migrated separately get different ones. The CHECK limits the table to the row inserted here.
void registerIdentityMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v6_store_identity"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE store_identity (\n"
            "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
            "  storeID TEXT NOT NULL,\n"
            "  restoredFromBackupID TEXT,\n"
            "  sourceStoreID TEXT\n"
            ");");
        // Both restore columns start as NULL, and the column added next marks existing items as
        // not restored.
        db.execute("INSERT INTO store_identity (id, storeID, restoredFromBackupID, sourceStoreID) VALUES (?, ?, ?, ?)",
                   1, newIdentifier(), nullptr, nullptr);
        db.executeScript("ALTER TABLE items ADD COLUMN restoredFromBackup BOOLEAN NOT NULL DEFAULT 0;");
    });
}

// A row here is what puts a project in the trash; the projects row stays as it was. Removing the
// row brings the project and its works back as they were, and deleting the project removes the row
// with it.
void registerProjectTrashMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v10_project_trash"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE project_trash (\n"
            "  projectID TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,\n"
            "  deletedAt DATETIME NOT NULL\n"
            ");");
    });
}

// Gives existing works a details row and leaves triggers behind that do the same for later ones.
// The store lists works through an inner join with this table, so a work without a row would
// vanish from those lists.
void registerWorkOrganizationMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v11_work_organization"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE work_details (\n"
            "  workID TEXT PRIMARY KEY REFERENCES works(id) ON DELETE CASCADE,\n"
            "  modifiedAt DATETIME NOT NULL,\n"
            "  isPinned BOOLEAN NOT NULL DEFAULT 0,\n"
            "  position INTEGER NOT NULL\n"
            ");");
        // The newest work of each project gets position 0, the next 1, and so on.
        struct Row {
            QString id;
            QString projectID;
            // Kept as the text read from the database, so modifiedAt starts out as createdAt
            // without passing through a date conversion.
            QString createdAt;
        };
        std::vector<Row> rows;
        {
            // One sort covers all projects, since the counters below separate them. The id settles
            // equal times, which makes the result repeatable.
            db::Statement works = db.prepare("SELECT id, projectID, createdAt FROM works ORDER BY createdAt DESC, id ASC");
            while (works.step()) rows.push_back({works.text(0), works.text(1), works.text(2)});
        }
        QHash<QString, std::int64_t> counters;
        for (const Row& row : rows) {
            // A project met for the first time starts at 0. Works sorted as A of p1, B of p2 and C
            // of p1 get positions 0, 0 and 1.
            std::int64_t& counter = counters[row.projectID];
            db.execute("INSERT INTO work_details (workID, modifiedAt, isPinned, position) VALUES (?, ?, 0, ?)", row.id,
                       row.createdAt, counter);
            ++counter;
        }
        // A new work goes to the front: with positions 0, 1 and 2 present it gets -1, the next one
        // -2, and the first work of a project 0 through COALESCE. Positions may therefore be
        // negative; only their order counts. The comparisons use IS NOT because assetID can be
        // NULL, where <> would give NULL and the trigger would stay silent. An item that moves
        // touches both its old and its new work. An item update that changes none of the compared
        // columns, such as one of searchText alone, leaves modifiedAt as it is.
        db.executeScript(
            "CREATE TRIGGER work_details_insert AFTER INSERT ON works BEGIN\n"
            "  INSERT INTO work_details(workID,modifiedAt,isPinned,position)\n"
            "  VALUES(NEW.id,NEW.createdAt,0,(SELECT COALESCE(MIN(d.position)-1,0) FROM work_details d JOIN works w ON "
            "w.id=d.workID WHERE w.projectID=NEW.projectID));\n"
            "END;\n"
            "CREATE TRIGGER work_details_change AFTER UPDATE OF title,isTrashed ON works\n"
            "WHEN OLD.title IS NOT NEW.title OR OLD.isTrashed IS NOT NEW.isTrashed BEGIN\n"
            "  UPDATE work_details SET modifiedAt=strftime('%Y-%m-%d %H:%M:%f','now') WHERE workID=NEW.id;\n"
            "END;\n"
            "CREATE TRIGGER work_details_item_insert AFTER INSERT ON items BEGIN\n"
            "  UPDATE work_details SET modifiedAt=strftime('%Y-%m-%d %H:%M:%f','now') WHERE workID=NEW.workID;\n"
            "END;\n"
            "CREATE TRIGGER work_details_item_change AFTER UPDATE ON items\n"
            "WHEN OLD.workID IS NOT NEW.workID OR OLD.position IS NOT NEW.position OR OLD.revision IS NOT NEW.revision\n"
            "  OR OLD.note IS NOT NEW.note OR OLD.assetID IS NOT NEW.assetID OR OLD.isTrashed IS NOT NEW.isTrashed\n"
            "  OR OLD.isFinalized IS NOT NEW.isFinalized BEGIN\n"
            "  UPDATE work_details SET modifiedAt=strftime('%Y-%m-%d %H:%M:%f','now') WHERE workID IN "
            "(OLD.workID,NEW.workID);\n"
            "END;\n"
            "CREATE TRIGGER work_details_item_delete AFTER DELETE ON items BEGIN\n"
            "  UPDATE work_details SET modifiedAt=strftime('%Y-%m-%d %H:%M:%f','now') WHERE workID=OLD.workID;\n"
            "END;");
    });
}

// At most one archive row per work, and it goes when the work is deleted. The works row itself
// holds no sign of being archived.
void registerHandoffArchiveMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v12_handoff_archive"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE handoff_archive (\n"
            "  workID TEXT PRIMARY KEY REFERENCES works(id) ON DELETE CASCADE,\n"
            "  archivedAt DATETIME NOT NULL\n"
            ");");
    });
}

// Later steps build on earlier ones: v4 alters a table of v2, v9 puts triggers on tables of v1, v2
// and v3, and v11 reads works from v1. Moving a line up can make its script name a table that does
// not exist yet.
void registerLibraryMigrations(db::Migrator& migrator) {
    registerNotebookMigration(migrator);
    registerCaptureMigration(migrator);
    registerAnnotationMigration(migrator);
    registerImportMigration(migrator);
    registerLibraryMigration(migrator);
    registerIdentityMigration(migrator);
    registerLinearMigration(migrator);
    registerDeliveryMigration(migrator);
    registerOCRMigration(migrator);
    registerProjectTrashMigration(migrator);
    registerWorkOrganizationMigration(migrator);
    registerHandoffArchiveMigration(migrator);
}

}  // namespace quillstone
