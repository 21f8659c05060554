#pragma once

namespace quillstone::db {
class Migrator;
}

// The twelve schema migrations of a library database, each kept in the file of
// the area that owns its tables. They are registered in this order by
// registerLibraryMigrations (NotebookStore's constructor and the reference
// schema of restore both use it).
namespace quillstone {

void registerNotebookMigration(db::Migrator& migrator);          // "v1_notebook"
void registerCaptureMigration(db::Migrator& migrator);           // "v2_capture_journal"
void registerAnnotationMigration(db::Migrator& migrator);        // "v3_annotations"
void registerImportMigration(db::Migrator& migrator);            // "v4_image_import"
void registerLibraryMigration(db::Migrator& migrator);           // "v5_library_search"
void registerIdentityMigration(db::Migrator& migrator);          // "v6_store_identity"
void registerLinearMigration(db::Migrator& migrator);            // "v7_linear_connections"
void registerDeliveryMigration(db::Migrator& migrator);          // "v8_delivery_outbox"
void registerOCRMigration(db::Migrator& migrator);               // "v9_ocr_index"
void registerProjectTrashMigration(db::Migrator& migrator);      // "v10_project_trash"
void registerWorkOrganizationMigration(db::Migrator& migrator);  // "v11_work_organization"
void registerHandoffArchiveMigration(db::Migrator& migrator);    // "v12_handoff_archive"

// All twelve, in order.
void registerLibraryMigrations(db::Migrator& migrator);

}  // namespace quillstone
