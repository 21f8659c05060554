#include "db/migrator.h"
#include "store/migrations/library_migrations.h"
#include "store_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

namespace {

// Listed in the order the migrations run, so index i belongs to level i + 1. Tests slice it by
// level: mid(0, 8) is v1 to v8 and mid(8) is v9 to v12. The registrars in firstMigrations must
// keep the same order.
const QStringList kAllIdentifiers = {
    "v1_notebook",       "v2_capture_journal", "v3_annotations",        "v4_image_import",
    "v5_library_search", "v6_store_identity",  "v7_linear_connections", "v8_delivery_outbox",
    "v9_ocr_index",      "v10_project_trash",  "v11_work_organization", "v12_handoff_archive",
};

// Returns "type:name" strings sorted by type and then name, so an expected list has to be in that
// order too. The LIKE filter drops SQLite's own objects, such as the sqlite_autoindex entries
// behind primary keys and unique constraints.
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
    // The caller keeps count between 0 and 12, the size of the array. A count of 8 registers
    // entries 0 to 7, which are v1 to v8.
    for (int i = 0; i < count; ++i) all[i](migrator);
    return migrator;
}

}  // namespace

TEST(Migrations, NewFileGetsAllTwelveIdentifiersAndTheFullSchemaAndReopensWithoutRunning) {
    // Declared before the stores so that it is destroyed after them: the database files are closed
    // before the directory is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath("notebook.sqlite");
    {
        // The constructor creates the file and runs the migrations. The enclosing block ends the
        // store's life, so the file is closed before it is opened again below.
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
    // migrate returns the identifiers it ran in this call, so an empty list means that nothing was
    // pending.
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
    // Twelve known rows plus the added one: reopening neither fails on the unknown identifier nor
    // deletes its row.
    EXPECT_EQ(scalar(reopened, "SELECT count(*) FROM applied_migrations"), 13);
}

TEST(Migrations, LaterMigrationsFillFoldedColumnsWorkOrderAndTicketSource) {
    db::Database database(":memory:");
    // Level 4 has neither the folded search columns nor work_details, which later migrations add.
    // Rows inserted now must therefore be filled in by those migrations, not by the insert
    // triggers or the store's own code.
    firstMigrations(4).migrate(database);
    database.write([](db::Transaction& tx) {
        tx.execute("INSERT INTO projects (id, name) VALUES ('P', 'p'), ('Q', 'q')");
        // W3 is inserted ahead of W2, so row order and date order differ and the check on
        // positions can tell which one was used. X1 sits in a second project to show that
        // positions are counted per project.
        tx.execute("INSERT INTO works (id, projectID, title, createdAt) VALUES "
                   "('W1', 'P', 'Café', '2026-01-01 00:00:00.001'),"
                   "('W3', 'P', 'three', '2026-01-03 00:00:00.000'),"
                   "('W2', 'P', 'two', '2026-01-02 00:00:00.000'),"
                   "('X1', 'Q', 'other', '2026-01-01 00:00:00.000')");
        // The item is trashed (isTrashed is 1), so the check on searchText also shows that trashed
        // rows are filled.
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
        // The newest work comes first within a project: in P, W3 of 3 January gets 0, W2 gets 1
        // and W1 gets 2, while X1 starts again at 0 in Q. modifiedAt starts as createdAt, down to
        // W1's last millisecond. The inner query sorts by workID so that the joined string has a
        // fixed order.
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

    // Both references point to existing rows, so the foreign keys are met and the refusal comes
    // from the id 2.
    EXPECT_THROW(exec(store, "INSERT INTO selection (id, projectID, workID) VALUES (2, ?, ?)", project.id, work.id),
                 db::DatabaseError);
    EXPECT_THROW(exec(store, "INSERT INTO store_identity (id, storeID) VALUES (2, 'x')"), db::DatabaseError);
    // The work still has an item, and items.workID refers to works with ON DELETE RESTRICT.
    EXPECT_THROW(exec(store, "DELETE FROM works WHERE id=?", work.id), db::DatabaseError);
    exec(store,
         "INSERT INTO transfer_jobs (id, itemID, intent, sourceRevision, snapshotJSON, state, restored) "
         "VALUES ('J', ?, 'automaticCreate', 1, '{}', 'preparing', 0)",
         item.id);
    // Only the id differs from job J. The pair of itemID and intent is unique, so an item has at
    // most one job for each intent.
    EXPECT_THROW(exec(store,
                      "INSERT INTO transfer_jobs (id, itemID, intent, sourceRevision, snapshotJSON, state, restored) "
                      "VALUES ('K', ?, 'automaticCreate', 1, '{}', 'preparing', 0)",
                      item.id),
                 db::DatabaseError);
    EXPECT_THROW(exec(store, "DELETE FROM items WHERE id=?", item.id), db::DatabaseError);

    // This work has no items to block its deletion, so the CASCADE references can be seen at work.
    const Work archived = store.createWork(project.id, "archived");
    exec(store, "INSERT INTO handoff_archive (workID, archivedAt) VALUES (?, '2026-01-01 00:00:00.000')", archived.id);
    exec(store, "DELETE FROM works WHERE id=?", archived.id);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM handoff_archive"), 0);
    // The row counted here was added by the work_details_insert trigger when the work was created,
    // so zero shows that the cascade removed it.
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM work_details WHERE workID=?", archived.id), 0);
}

TEST(Migrations, OpeningSomethingThatIsNotADatabaseFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath("notebook.sqlite");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file must not be empty, since SQLite takes a zero-length file for a new database. These
    // 4096 bytes lack the header that a database file starts with.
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
    // Write-ahead logging needs a file, so SQLite keeps the memory journal mode here even though
    // the option asks for WAL.
    NotebookStore memory(":memory:", options);
    EXPECT_EQ(text(plain, "SELECT journal_mode FROM pragma_journal_mode"), QStringLiteral("delete"));
    EXPECT_EQ(text(logged, "SELECT journal_mode FROM pragma_journal_mode"), QStringLiteral("wal"));
    EXPECT_EQ(text(memory, "SELECT journal_mode FROM pragma_journal_mode"), QStringLiteral("memory"));
    logged.createProject("p");
    EXPECT_EQ(logged.projects().size(), 1u);
}

namespace {

// "type:name:sql" of every schema object, the listing restore compares.
QStringList schemaListing(db::Database& database) {
    // Adds the CREATE text to what schemaNames lists, so two listings agree only when the
    // definitions match as well. Joining with NULL yields NULL in SQL, so coalesce keeps the type
    // and name of a row without a text.
    return database.read([](db::Transaction& tx) {
        QStringList texts;
        db::Statement s = tx.prepare(
            "SELECT type || ':' || name || ':' || coalesce(sql, '') FROM sqlite_master WHERE name NOT LIKE "
            "'sqlite_%' ORDER BY type, name");
        while (s.step()) texts << s.text(0);
        return texts;
    });
}

}  // namespace

// Every column (type, NOT NULL, default, key), reference and unique constraint
// of the twelve migrations.
TEST(Migrations, TablesHaveTheirColumnsReferencesAndKeys) {
    NotebookStore store(":memory:");
    struct Table {
        const char* name;
        const char* columns;     // "name TYPE [nn] [=default] [pk]" joined by " | "
        const char* references;  // "column>table.column ON DELETE" joined by " | "
    };
    // Columns stand in declaration order and references in order of their own column name,
    // matching the ORDER BY clauses below. SQLite does not imply NOT NULL for a TEXT primary key,
    // which is why only delivery_members, where it is declared, shows "nn pk".
    const std::vector<Table> tables = {
        {"projects", "id TEXT pk | name TEXT nn | lastActiveWorkID TEXT | destinationJSON TEXT", ""},
        {"works",
         "id TEXT pk | projectID TEXT nn | title TEXT nn | createdAt DATETIME nn | isTrashed BOOLEAN nn =0 | "
         "searchTitle TEXT nn =''",
         "projectID>projects.id RESTRICT"},
        {"items",
         "id TEXT pk | workID TEXT nn | position INTEGER nn | source TEXT nn | note TEXT nn | assetID TEXT | "
         "revision INTEGER nn | isFinalized BOOLEAN nn | isTrashed BOOLEAN nn | hasRedaction BOOLEAN nn | "
         "reviewedRevision INTEGER | sharedNote TEXT | destinationJSON TEXT | searchText TEXT nn ='' | "
         "restoredFromBackup BOOLEAN nn =0",
         "workID>works.id RESTRICT"},
        {"transfer_jobs",
         "id TEXT pk | itemID TEXT nn | intent TEXT nn | sourceRevision INTEGER nn | snapshotJSON TEXT nn | "
         "state TEXT nn | remoteIssueID TEXT | restored BOOLEAN nn",
         "itemID>items.id RESTRICT"},
        {"selection", "id INTEGER pk | projectID TEXT nn | workID TEXT nn",
         "projectID>projects.id NO ACTION | workID>works.id NO ACTION"},
        {"capture_tickets",
         "id TEXT pk | itemID TEXT nn | workID TEXT nn | destinationJSON TEXT | attachesToNote BOOLEAN nn | "
         "status TEXT nn | createdAt DATETIME nn | failure TEXT | source TEXT nn ='capture'",
         "workID>works.id NO ACTION"},
        {"image_assets",
         "id TEXT pk | sha256 TEXT nn | width INTEGER nn | height INTEGER nn | byteCount INTEGER nn | "
         "status TEXT nn",
         "id>capture_tickets.id NO ACTION"},
        {"annotations", "itemID TEXT pk | revision INTEGER nn | sceneJSON TEXT nn", "itemID>items.id RESTRICT"},
        {"import_sources", "id TEXT pk | sha256 TEXT nn | byteCount INTEGER nn | type TEXT nn",
         "id>capture_tickets.id NO ACTION"},
        {"store_identity", "id INTEGER pk | storeID TEXT nn | restoredFromBackupID TEXT | sourceStoreID TEXT", ""},
        {"linear_connections",
         "id TEXT pk | organizationID TEXT nn | organizationName TEXT nn | userID TEXT nn | userName TEXT nn | "
         "verifiedAt DATETIME nn | enabled BOOLEAN nn",
         ""},
        {"delivery_records",
         "jobID TEXT pk | planJSON TEXT nn | uploadsJSON TEXT nn | attemptCount INTEGER nn | "
         "nextAttemptAt DATETIME | errorCode TEXT | mutationStarted BOOLEAN nn | remoteObjectID TEXT | "
         "remoteURL TEXT | remoteBodyHash TEXT | createdAt DATETIME nn",
         "jobID>transfer_jobs.id CASCADE"},
        {"delivery_members", "jobID TEXT nn pk | itemID TEXT nn pk",
         "itemID>items.id RESTRICT | jobID>transfer_jobs.id CASCADE"},
        {"ocr_results",
         "itemID TEXT pk | sourceKey TEXT nn | generationID TEXT nn | state TEXT nn | text TEXT nn | "
         "searchText TEXT nn | languagesJSON TEXT nn | engineRevision INTEGER nn | errorCode TEXT",
         "itemID>items.id CASCADE"},
        {"project_trash", "projectID TEXT pk | deletedAt DATETIME nn", "projectID>projects.id CASCADE"},
        {"work_details", "workID TEXT pk | modifiedAt DATETIME nn | isPinned BOOLEAN nn =0 | position INTEGER nn",
         "workID>works.id CASCADE"},
        {"handoff_archive", "workID TEXT pk | archivedAt DATETIME nn", "workID>works.id CASCADE"},
    };
    store.database().read([&](db::Transaction& tx) {
        for (const Table& table : tables) {
            SCOPED_TRACE(table.name);
            QStringList columns;
            db::Statement c = tx.prepare(
                "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid");
            c.bindAll(QString::fromLatin1(table.name));
            while (c.step()) {
                QString column = c.text(0) + ' ' + c.text(1);
                if (c.integer(2)) column += QStringLiteral(" nn");
                // dflt_value is the SQL text of the default and NULL when there is none. An
                // empty-string default therefore reads as two quotes and appears as ='', while a
                // missing one adds nothing.
                if (!c.isNull(3)) column += QStringLiteral(" =") + c.text(3);
                // pk is the 1-based place of the column in the primary key and 0 outside it, so
                // both columns of the compound key in delivery_members get the mark.
                if (c.integer(4)) column += QStringLiteral(" pk");
                columns << column;
            }
            EXPECT_EQ(columns.join(" | "), QString::fromLatin1(table.columns));
            QStringList references;
            db::Statement f = tx.prepare(
                "SELECT \"from\" || '>' || \"table\" || '.' || \"to\" || ' ' || on_delete, on_update "
                "FROM pragma_foreign_key_list(?) ORDER BY \"from\"");
            f.bindAll(QString::fromLatin1(table.name));
            while (f.step()) {
                references << f.text(0);
                EXPECT_EQ(f.text(1), QStringLiteral("NO ACTION"));
            }
            EXPECT_EQ(references.join(" | "), QString::fromLatin1(table.references));
        }
        // The one unique constraint besides primary keys, and the one index.
        db::Statement u = tx.prepare(
            "SELECT l.name, l.\"unique\", group_concat(i.name, ',') FROM sqlite_master m, pragma_index_list(m.name) l, "
            "pragma_index_info(l.name) i WHERE m.type='table' AND l.origin != 'pk' GROUP BY l.name ORDER BY l.name");
        QStringList indexes;
        while (u.step()) indexes << u.text(0) + ' ' + QString::number(u.integer(1)) + ' ' + u.text(2);
        // items_work_order is not unique, so the schema itself lets two items of a work share a
        // position. The automatic index has the number 2 because the first one of transfer_jobs
        // backs its TEXT primary key.
        EXPECT_EQ(indexes, QStringList({"items_work_order 0 workID,position",
                                        "sqlite_autoindex_transfer_jobs_2 1 itemID,intent"}));
    });
}

// Restore matches a backup against the schema texts of one migration level,
// derived from the current schema by dropping what the later migrations add.
// That holds only while every migration from the seventh on adds objects of
// its own and never alters an earlier one.
TEST(Migrations, EachLevelFromSixIsTheFullSchemaWithoutTheLaterObjects) {
    db::Database full(":memory:");
    firstMigrations(12).migrate(full);
    // Shrinks as the loop goes down, so the levels have to be visited from 11 to 6 without a gap.
    QStringList expected = schemaListing(full);
    // Entry 0 holds what v12 adds, entry 1 what v11 adds, and so on to v7. The closing colon ends
    // the object name, so a table prefix matches one table, while "trigger:ocr_" is left open to
    // match the whole group of six triggers.
    const std::vector<QStringList> dropped = {
        {"table:handoff_archive:"},
        {"table:work_details:", "trigger:work_details_"},
        {"table:project_trash:"},
        {"table:ocr_results:", "trigger:ocr_"},
        {"table:delivery_records:", "table:delivery_members:"},
        {"table:linear_connections:"},
    };
    for (int level = 11; level >= 6; --level) {
        SCOPED_TRACE(level);
        // At level 11, index 0 removes handoff_archive; at level 6, index 5 removes
        // linear_connections. A later migration that altered an older table would change its
        // CREATE text and make the two listings differ.
        for (const QString& prefix : dropped[static_cast<std::size_t>(11 - level)])
            expected.removeIf([&](const QString& text) { return text.startsWith(prefix); });
        db::Database partial(":memory:");
        firstMigrations(level).migrate(partial);
        EXPECT_EQ(schemaListing(partial), expected);
    }
}

// The trigger texts are part of the compared schema; they are kept exactly.
TEST(Migrations, TriggerTextsAreExact) {
    NotebookStore store(":memory:");
    // Gives UTC time with milliseconds, in the same shape as the stored createdAt values, so the
    // two sort together as text.
    const QString now = QStringLiteral("strftime('%Y-%m-%d %H:%M:%f','now')");
    // Line breaks and indentation count here, as SQLite keeps the trigger bodies as written. IS
    // NOT treats NULL as a value, so setting a NULL assetID counts as a change, where != would
    // give NULL and the trigger would not fire. Moving an item touches both works through IN
    // (OLD.workID,NEW.workID). A new work goes in front: with a lowest position of 0 in its
    // project it gets -1, and in a project without works MIN is NULL and COALESCE gives 0.
    const QStringList expected = {
        "CREATE TRIGGER ocr_asset_changed AFTER UPDATE ON image_assets\n"
        "BEGIN DELETE FROM ocr_results WHERE itemID IN (SELECT id FROM items WHERE assetID=NEW.id); END",
        "CREATE TRIGGER ocr_item_changed AFTER UPDATE OF assetID,isTrashed,hasRedaction ON items\n"
        "WHEN OLD.assetID IS NOT NEW.assetID OR OLD.isTrashed IS NOT NEW.isTrashed OR OLD.hasRedaction IS NOT "
        "NEW.hasRedaction\n"
        "BEGIN DELETE FROM ocr_results WHERE itemID=NEW.id; END",
        "CREATE TRIGGER ocr_scene_deleted AFTER DELETE ON annotations BEGIN DELETE FROM ocr_results WHERE "
        "itemID=OLD.itemID; END",
        "CREATE TRIGGER ocr_scene_inserted AFTER INSERT ON annotations BEGIN DELETE FROM ocr_results WHERE "
        "itemID=NEW.itemID; END",
        "CREATE TRIGGER ocr_scene_updated AFTER UPDATE ON annotations BEGIN DELETE FROM ocr_results WHERE "
        "itemID=NEW.itemID; END",
        "CREATE TRIGGER ocr_work_trashed AFTER UPDATE OF isTrashed ON works WHEN NEW.isTrashed=1\n"
        "BEGIN DELETE FROM ocr_results WHERE itemID IN (SELECT id FROM items WHERE workID=NEW.id); END",
        "CREATE TRIGGER work_details_change AFTER UPDATE OF title,isTrashed ON works\n"
        "WHEN OLD.title IS NOT NEW.title OR OLD.isTrashed IS NOT NEW.isTrashed BEGIN\n"
        "  UPDATE work_details SET modifiedAt=" + now + " WHERE workID=NEW.id;\n"
        "END",
        "CREATE TRIGGER work_details_insert AFTER INSERT ON works BEGIN\n"
        "  INSERT INTO work_details(workID,modifiedAt,isPinned,position)\n"
        "  VALUES(NEW.id,NEW.createdAt,0,(SELECT COALESCE(MIN(d.position)-1,0) FROM work_details d JOIN works w ON "
        "w.id=d.workID WHERE w.projectID=NEW.projectID));\n"
        "END",
        "CREATE TRIGGER work_details_item_change AFTER UPDATE ON items\n"
        "WHEN OLD.workID IS NOT NEW.workID OR OLD.position IS NOT NEW.position OR OLD.revision IS NOT NEW.revision\n"
        "  OR OLD.note IS NOT NEW.note OR OLD.assetID IS NOT NEW.assetID OR OLD.isTrashed IS NOT NEW.isTrashed\n"
        "  OR OLD.isFinalized IS NOT NEW.isFinalized BEGIN\n"
        "  UPDATE work_details SET modifiedAt=" + now + " WHERE workID IN (OLD.workID,NEW.workID);\n"
        "END",
        "CREATE TRIGGER work_details_item_delete AFTER DELETE ON items BEGIN\n"
        "  UPDATE work_details SET modifiedAt=" + now + " WHERE workID=OLD.workID;\n"
        "END",
        "CREATE TRIGGER work_details_item_insert AFTER INSERT ON items BEGIN\n"
        "  UPDATE work_details SET modifiedAt=" + now + " WHERE workID=NEW.workID;\n"
        "END",
    };
    const QStringList actual = store.database().read([](db::Transaction& tx) {
        QStringList texts;
        db::Statement s = tx.prepare("SELECT sql FROM sqlite_master WHERE type='trigger' ORDER BY name");
        while (s.step()) texts << s.text(0);
        return texts;
    });
    EXPECT_EQ(actual, expected);
}

// A store opened for reading never writes its file: a current file is read
// and its selection moves in memory only, every write fails as read-only,
// and a file that would need a migration is refused rather than migrated.
TEST(Migrations, AStoreOpenedForReadingLeavesItsFileAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath("notebook.sqlite");
    const QString older = dir.filePath("older.sqlite");
    QString projectID, first, second;
    {
        NotebookStore store(path);
        projectID = store.createProject(QStringLiteral("개인")).id;
        first = store.createWork(projectID, QStringLiteral("첫 작업")).id;
        second = store.createWork(projectID, QStringLiteral("둘째 작업")).id;
        store.selectWork(first);
        // Left at level 8, so four migrations are still pending. It shares the block with the
        // store so that both files are closed before their bytes are read.
        db::Database database(older);
        firstMigrations(8).migrate(database);
    }
    auto bytes = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes(path);
    const QByteArray olderBefore = bytes(older);
    {
        db::OpenOptions reading;
        reading.readOnly = true;
        NotebookStore store(path, reading);
        EXPECT_TRUE(store.isReadOnly());
        EXPECT_EQ(store.selection()->workID, first);
        // The next line reads the new selection back from the same store, but the byte check at
        // the end shows that it did not reach the file.
        store.selectWork(second);
        EXPECT_EQ(store.selection()->workID, second);
        EXPECT_EQ(store.selectProject(projectID, std::nullopt, false).projectID, projectID);
        // A try block instead of EXPECT_THROW, because the exception has to be inspected:
        // isReadOnly tells a refused write from other database errors.
        try {
            store.createWork(projectID, QStringLiteral("새 작업"));
            ADD_FAILURE() << "a write went through";
        } catch (const db::DatabaseError& error) {
            EXPECT_TRUE(error.isReadOnly());
        }
        EXPECT_THROW(store.selectProject(projectID, std::nullopt, true), db::DatabaseError);
        try {
            // Opening would have to run v9 to v12, which needs a write, so the constructor throws
            // and stale never comes to exist.
            NotebookStore stale(older, reading);
            ADD_FAILURE() << "an older file was opened for reading";
        } catch (const db::DatabaseError& error) {
            EXPECT_TRUE(error.isReadOnly());
        }
    }
    // Checked after the read-only store is gone, so that a write made on closing would be noticed
    // too.
    EXPECT_EQ(bytes(path), before);
    EXPECT_EQ(bytes(older), olderBefore);
    // In the default delete mode SQLite puts a rollback journal next to the file under this name
    // during a write, so none may be left over.
    EXPECT_FALSE(QFile::exists(path + "-journal"));
}
