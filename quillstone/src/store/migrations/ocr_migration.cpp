// The text-recognition migration: v9, the table and its six clearing triggers.
#include "store/migrations/library_migrations.h"

#include "db/migrator.h"

namespace quillstone {

// Holds at most one result per item, and deleting the item deletes it. That is why no trigger
// below handles item deletion.
void registerOCRMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v9_ocr_index"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE ocr_results (\n"
            "  itemID TEXT PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,\n"
            "  sourceKey TEXT NOT NULL,\n"
            "  generationID TEXT NOT NULL,\n"
            "  state TEXT NOT NULL,\n"
            "  text TEXT NOT NULL,\n"
            "  searchText TEXT NOT NULL,\n"
            "  languagesJSON TEXT NOT NULL,\n"
            "  engineRevision INTEGER NOT NULL,\n"
            "  errorCode TEXT\n"
            ");");
        // The triggers drop a result as soon as its picture, scene, redaction or trash state
        // changes, whichever code makes the change. UPDATE OF fires when a column is merely
        // assigned, even with the same value, so the WHEN clause is needed to keep results through
        // updates that rewrite whole rows. It uses IS NOT because assetID can be NULL. Trashing a
        // work clears the results of its items; taking it out of the trash brings none back, so
        // they have to be made again.
        db.executeScript(
            "CREATE TRIGGER ocr_item_changed AFTER UPDATE OF assetID,isTrashed,hasRedaction ON items\n"
            "WHEN OLD.assetID IS NOT NEW.assetID OR OLD.isTrashed IS NOT NEW.isTrashed OR OLD.hasRedaction IS NOT "
            "NEW.hasRedaction\n"
            "BEGIN DELETE FROM ocr_results WHERE itemID=NEW.id; END;\n"
            "CREATE TRIGGER ocr_scene_inserted AFTER INSERT ON annotations BEGIN DELETE FROM ocr_results WHERE "
            "itemID=NEW.itemID; END;\n"
            "CREATE TRIGGER ocr_scene_updated AFTER UPDATE ON annotations BEGIN DELETE FROM ocr_results WHERE "
            "itemID=NEW.itemID; END;\n"
            "CREATE TRIGGER ocr_scene_deleted AFTER DELETE ON annotations BEGIN DELETE FROM ocr_results WHERE "
            "itemID=OLD.itemID; END;\n"
            "CREATE TRIGGER ocr_work_trashed AFTER UPDATE OF isTrashed ON works WHEN NEW.isTrashed=1\n"
            "BEGIN DELETE FROM ocr_results WHERE itemID IN (SELECT id FROM items WHERE workID=NEW.id); END;\n"
            "CREATE TRIGGER ocr_asset_changed AFTER UPDATE ON image_assets\n"
            "BEGIN DELETE FROM ocr_results WHERE itemID IN (SELECT id FROM items WHERE assetID=NEW.id); END;");
    });
}

}  // namespace quillstone
