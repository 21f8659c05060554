#include "db/migrator.h"
#include "store/migrations/library_migrations.h"
#include "store_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

namespace {

const QStringList kAllIdentifiers = {
    "v1_notebook",       "v2_capture_journal", "v3_annotations",        "v4_image_import",
    "v5_library_search", "v6_store_identity",  "v7_linear_connections", "v8_delivery_outbox",
    "v9_ocr_index",      "v10_project_trash",  "v11_work_organization", "v12_handoff_archive",
};

QStringList schemaNames(db::Database& database) {
    return database.read([](db::Transaction& tx) {
        QStringList names;
        db::Statement s = tx.prepare(
            "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
        while (s.step()) names << s.text(0);
        return names;
    });
}

// The first `count` migrations, in order.
db::Migrator firstMigrations(int count) {
    using Registrar = void (*)(db::Migrator&);
    const Registrar all[] = {registerNotebookMigration,      registerCaptureMigration,
                             registerAnnotationMigration,    registerImportMigration,
                             registerLibraryMigration,       registerIdentityMigration,
                             registerLinearMigration,        registerDeliveryMigration,
                             registerOCRMigration,           registerProjectTrashMigration,
                             registerWorkOrganizationMigration, registerHandoffArchiveMigration};
    db::Migrator migrator;
    for (int i = 0; i < count; ++i) all[i](migrator);
    return migrator;
}

}  // namespace

TEST(Migrations, NewFileGetsAllTwelveIdentifiersAndTheFullSchemaAndReopensWithoutRunning) {
    QTemporaryDir dir;
    const QString path = dir.filePath("notebook.sqlite");
    {
        NotebookStore store(path);
        EXPECT_EQ(db::Migrator::appliedIdentifiers(store.database()), kAllIdentifiers);
        const QStringList expected = {
            "index:items_work_order",
            "table:annotations",
            "table:applied_migrations",
            "table:capture_tickets",
            "table:delivery_members",
            "table:delivery_records",
            "table:handoff_archive",
            "table:image_assets",
            "table:import_sources",
            "table:items",
            "table:linear_connections",
            "table:ocr_results",
            "table:project_trash",
            "table:projects",
            "table:selection",
            "table:store_identity",
            "table:transfer_jobs",
            "table:work_details",
            "table:works",
            "trigger:ocr_asset_changed",
            "trigger:ocr_item_changed",
            "trigger:ocr_scene_deleted",
            "trigger:ocr_scene_inserted",
            "trigger:ocr_scene_updated",
            "trigger:ocr_work_trashed",
            "trigger:work_details_change",
            "trigger:work_details_insert",
            "trigger:work_details_item_change",
            "trigger:work_details_item_delete",
            "trigger:work_details_item_insert",
        };
        EXPECT_EQ(schemaNames(store.database()), expected);
        EXPECT_EQ(scalar(store, "SELECT count(*) FROM store_identity"), 1);
        EXPECT_TRUE(isCanonicalUuid(text(store, "SELECT storeID FROM store_identity WHERE id=1")));
    }
    NotebookStore reopened(path);
    db::Migrator migrator;
    NotebookStore::registerMigrations(migrator);
    EXPECT_TRUE(migrator.migrate(reopened.database()).isEmpty());
    EXPECT_EQ(db::Migrator::appliedIdentifiers(reopened.database()), kAllIdentifiers);
}

TEST(Migrations, FileAtEightRunsExactlyTheLastFourInOrder) {
    db::Database database(":memory:");
    EXPECT_EQ(firstMigrations(8).migrate(database), kAllIdentifiers.mid(0, 8));
    db::Migrator all;
    NotebookStore::registerMigrations(all);
    EXPECT_EQ(all.migrate(database), kAllIdentifiers.mid(8));
}

TEST(Migrations, UnknownRecordedIdentifierIsIgnored) {
    QTemporaryDir dir;
    const QString path = dir.filePath("notebook.sqlite");
    {
        NotebookStore store(path);
        exec(store, "INSERT INTO applied_migrations (identifier) VALUES (?)", QStringLiteral("v13_future"));
    }
    NotebookStore reopened(path);
    EXPECT_EQ(scalar(reopened, "SELECT count(*) FROM applied_migrations"), 13);
}

TEST(Migrations, LaterMigrationsFillFoldedColumnsWorkOrderAndTicketSource) {
    db::Database database(":memory:");
    firstMigrations(4).migrate(database);
    database.write([](db::Transaction& tx) {
        tx.execute("INSERT INTO projects (id, name) VALUES ('P', 'p'), ('Q', 'q')");
        tx.execute("INSERT INTO works (id, projectID, title, createdAt) VALUES "
                   "('W1', 'P', 'Café', '2026-01-01 00:00:00.001'),"
                   "('W3', 'P', 'three', '2026-01-03 00:00:00.000'),"
                   "('W2', 'P', 'two', '2026-01-02 00:00:00.000'),"
                   "('X1', 'Q', 'other', '2026-01-01 00:00:00.000')");
        tx.execute("INSERT INTO items (id, workID, position, source, note, revision, isFinalized, isTrashed, "
                   "hasRedaction) VALUES ('I', 'W1', 0, 'note', 'ÉCOLE Ünd', 1, 0, 1, 0)");
    });
    // A ticket written before the import migration would lack the source column;
    // one inserted at level 4 without it reads as a capture.
    database.write([](db::Transaction& tx) {
        tx.execute("INSERT INTO capture_tickets (id, itemID, workID, attachesToNote, status, createdAt) VALUES "
                   "('T', 'I', 'W1', 0, 'ready', '2026-01-01 00:00:00.000')");
    });
    db::Migrator all;
    NotebookStore::registerMigrations(all);
    EXPECT_EQ(all.migrate(database), kAllIdentifiers.mid(4));

    database.read([](db::Transaction& tx) {
        auto one = [&](const char* sql) {
            db::Statement s = tx.prepare(sql);
            EXPECT_TRUE(s.step());
            return s.text(0);
        };
        EXPECT_EQ(one("SELECT searchText FROM items WHERE id='I'"), searchFold(QStringLiteral("ÉCOLE Ünd")));
        EXPECT_EQ(one("SELECT searchTitle FROM works WHERE id='W1'"), QStringLiteral("cafe"));
        EXPECT_EQ(one("SELECT source FROM capture_tickets WHERE id='T'"), QStringLiteral("capture"));
        EXPECT_EQ(one("SELECT group_concat(workID || '=' || position || '@' || modifiedAt, ' ') FROM "
                      "(SELECT * FROM work_details ORDER BY workID)"),
                  QStringLiteral("W1=2@2026-01-01 00:00:00.001 W2=1@2026-01-02 00:00:00.000 "
                                 "W3=0@2026-01-03 00:00:00.000 X1=0@2026-01-01 00:00:00.000"));
    });
}

TEST(Migrations, ConstraintsOfTheSchemaHold) {
    NotebookStore store(":memory:");
    NotebookStore other(":memory:");
    EXPECT_NE(text(store, "SELECT storeID FROM store_identity"), text(other, "SELECT storeID FROM store_identity"));

    const Project project = store.createProject("p");
    const Work work = store.createWork(project.id, "w");
    const CaptureItem item = store.addItem(work.id, SourceKind::note, "n", std::nullopt);
    EXPECT_EQ(other.projects().size(), 0u);

    EXPECT_THROW(exec(store, "INSERT INTO selection (id, projectID, workID) VALUES (2, ?, ?)", project.id, work.id),
                 db::DatabaseError);
    EXPECT_THROW(exec(store, "INSERT INTO store_identity (id, storeID) VALUES (2, 'x')"), db::DatabaseError);
    EXPECT_THROW(exec(store, "DELETE FROM works WHERE id=?", work.id), db::DatabaseError);
    exec(store,
         "INSERT INTO transfer_jobs (id, itemID, intent, sourceRevision, snapshotJSON, state, restored) "
         "VALUES ('J', ?, 'automaticCreate', 1, '{}', 'preparing', 0)",
         item.id);
    EXPECT_THROW(exec(store,
                      "INSERT INTO transfer_jobs (id, itemID, intent, sourceRevision, snapshotJSON, state, restored) "
                      "VALUES ('K', ?, 'automaticCreate', 1, '{}', 'preparing', 0)",
                      item.id),
                 db::DatabaseError);
    EXPECT_THROW(exec(store, "DELETE FROM items WHERE id=?", item.id), db::DatabaseError);

    const Work archived = store.createWork(project.id, "archived");
    exec(store, "INSERT INTO handoff_archive (workID, archivedAt) VALUES (?, '2026-01-01 00:00:00.000')", archived.id);
    exec(store, "DELETE FROM works WHERE id=?", archived.id);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM handoff_archive"), 0);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM work_details WHERE workID=?", archived.id), 0);
}

TEST(Migrations, OpeningSomethingThatIsNotADatabaseFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath("notebook.sqlite");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_THROW(NotebookStore store(path), db::DatabaseError);
}

TEST(Migrations, JournalModeIsTheDefaultUnlessWriteAheadLoggingIsAsked) {
    QTemporaryDir dir;
    NotebookStore plain(dir.filePath("plain.sqlite"));
    db::OpenOptions options;
    options.writeAheadLog = true;
    NotebookStore logged(dir.filePath("logged.sqlite"), options);
    NotebookStore memory(":memory:", options);
    EXPECT_EQ(text(plain, "SELECT journal_mode FROM pragma_journal_mode"), QStringLiteral("delete"));
    EXPECT_EQ(text(logged, "SELECT journal_mode FROM pragma_journal_mode"), QStringLiteral("wal"));
    EXPECT_EQ(text(memory, "SELECT journal_mode FROM pragma_journal_mode"), QStringLiteral("memory"));
    logged.createProject("p");
    EXPECT_EQ(logged.projects().size(), 1u);
}
