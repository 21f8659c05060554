// The delivery engine's migration: v8.
#include "store/migrations/library_migrations.h"

#include "db/migrator.h"

namespace quillstone {

// A job has at most one delivery record, keyed by the job's id, and any number of members. The
// pair key lets an item belong to several jobs but only once to each. Deleting a job removes its
// record and its memberships, while an item can't be deleted as long as a membership names it.
void registerDeliveryMigration(db::Migrator& migrator) {
    migrator.registerMigration(QStringLiteral("v8_delivery_outbox"), [](db::Transaction& db) {
        db.executeScript(
            "CREATE TABLE delivery_records (\n"
            "  jobID TEXT PRIMARY KEY REFERENCES transfer_jobs(id) ON DELETE CASCADE,\n"
            "  planJSON TEXT NOT NULL,\n"
            "  uploadsJSON TEXT NOT NULL,\n"
            "  attemptCount INTEGER NOT NULL,\n"
            "  nextAttemptAt DATETIME,\n"
            "  errorCode TEXT,\n"
            "  mutationStarted BOOLEAN NOT NULL,\n"
            "  remoteObjectID TEXT,\n"
            "  remoteURL TEXT,\n"
            "  remoteBodyHash TEXT,\n"
            "  createdAt DATETIME NOT NULL\n"
            ");\n"
            "CREATE TABLE delivery_members (\n"
            "  jobID TEXT NOT NULL REFERENCES transfer_jobs(id) ON DELETE CASCADE,\n"
            "  itemID TEXT NOT NULL REFERENCES items(id) ON DELETE RESTRICT,\n"
            "  PRIMARY KEY (jobID, itemID)\n"
            ");");
    });
}

}  // namespace quillstone
