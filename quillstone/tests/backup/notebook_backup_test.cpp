/*
 * Exercises making a backup: what it lists, what it drops, and when it refuses. The shared fixture
 * supplies a library with captures a and b in the first project and c in another, and makeBackup
 * writes to a named target beside it. Tests change the library by SQL or on disk, run the backup,
 * then compare the manifest, the files and the copied database. Refusals are checked twice, for
 * the reported error and for the absence of both the target and temporary entries. One test
 * continues through repair and restore to show that the result is usable.
 */
#include "backup/storage_repair_service.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "backup_test_library.h"

using namespace quillstone;
using namespace backuptest;

TEST_F(NotebookBackupTest, WholeLibraryBackupListsEveryFileAndLeavesTheLibraryAlone) {
    // Of these three quarantine entries one is listed. The name with spaces and the staging folder
    // are skipped and counted, which gives the 2 below; a space in an original's name refuses the
    // whole backup instead.
    writeFile(library->root() + "/quarantine/" + newIdentifier() + "-old.png", "moved aside");
    writeFile(library->root() + "/quarantine/" + newIdentifier() + "-a name with spaces.png", "moved aside");
    QDir().mkpath(library->root() + "/quarantine/repair-staging-" + newIdentifier());
    writeFile(library->root() + "/imports/" + a.assetID.value() + ".source", "original");

    const BackupCreation result = makeBackup();
    const BackupManifest& manifest = result.manifest;
    EXPECT_EQ(result.skippedQuarantineEntries, 2);
    EXPECT_EQ(manifest.formatVersion, 1);
    EXPECT_TRUE(isCanonicalUuid(manifest.backupID));
    EXPECT_EQ(manifest.sourceStoreID, library->store().identity().storeID);
    EXPECT_FALSE(manifest.projectID.has_value());

    QStringList paths;
    for (const auto& file : manifest.files) paths << file.path;
    // The manifest must already be in path order, so its own list is compared with a sorted copy.
    // That order puts the imports first and the database last.
    QStringList sorted = paths;
    sorted.sort();
    EXPECT_EQ(paths, sorted);
    EXPECT_EQ(paths.size(), 1 + 3 + 1 + 1);  // imports, originals, quarantine, database
    EXPECT_TRUE(paths.first().startsWith("assets/imports/"));
    EXPECT_EQ(paths.last(), "notebook.sqlite");
    EXPECT_FALSE(paths.contains("backup.json"));

    // What is on disk is exactly what is listed, plus the manifest.
    QStringList onDisk = filesUnder(backupPath());
    onDisk.removeOne("backup.json");
    EXPECT_EQ(onDisk, sorted);
    // The asset folders exist in the backup even when nothing was stored in them, as with pending
    // here.
    for (const QString& folder : BackupManifest::assetDirectories())
        EXPECT_EQ(entryKind(backupPath() + "/assets/" + folder), EntryKind::directory);
    // Each record is computed afresh from the copied file and must equal the listed one, so the
    // manifest describes the copy and not merely the source.
    for (const auto& file : manifest.files)
        EXPECT_EQ(backupFileRecord(backupPath() + "/" + file.path, file.path, {}), file);
    EXPECT_EQ(BackupManifest::decode(readFile(backupPath() + "/backup.json")).files, manifest.files);
    // Entries with this marker in their name must not remain beside the finished backup.
    EXPECT_EQ(entriesOf(dir.path()).filter(".capture-backup-").size(), 0);

    // The copy has no recognised text; the open library keeps its own.
    {
        NotebookStore copy(backupPath() + "/notebook.sqlite");
        EXPECT_EQ(copy.database().read([](db::Transaction& db) {
            db::Statement s = db.prepare("SELECT count(*) FROM ocr_results");
            s.step();
            return s.integer(0);
        }), 0);
    }
    EXPECT_EQ(library->count("SELECT count(*) FROM ocr_results"), 1);

    // An existing target is refused and left untouched.
    EXPECT_EQ(outcomeOf([&] { makeBackup(); }), backupError(BackupError::Code::targetExists));
    EXPECT_EQ(BackupManifest::decode(readFile(backupPath() + "/backup.json")).backupID, manifest.backupID);
}

TEST_F(NotebookBackupTest, ProjectBackupKeepsOnlyThatProject) {
    writeFile(library->root() + "/quarantine/" + newIdentifier() + "-old.png", "moved aside");
    library->store().selectWork(firstWork.id);
    // Marker texts that are easy to find in raw bytes: one in an item of the other project, one in
    // the recognised text of an item that is kept.
    library->exec("UPDATE items SET note = 'other-project-secret-note' WHERE id = ?", c.id);
    library->exec("UPDATE ocr_results SET text = 'recognised-secret-text' WHERE itemID = ?", a.id);
    const BackupCreation result = makeBackup("project", first.id);
    // What the copy dropped is gone from the file itself, not only from its tables.
    const QByteArray database = readFile(backupPath("project") + "/notebook.sqlite");
    // SQLite can leave deleted content in unused parts of the file, where no query shows it.
    // Searching the bytes is what catches that; an empty read would pass the searches for nothing,
    // hence the assertion.
    ASSERT_FALSE(database.isEmpty());
    EXPECT_FALSE(database.contains("other-project-secret-note"));
    EXPECT_FALSE(database.contains("recognised-secret-text"));
    EXPECT_EQ(result.manifest.projectID, first.id);
    QStringList paths;
    for (const auto& file : result.manifest.files) paths << file.path;
    // The quarantined file written above is absent here: unlike a whole-library backup, a project
    // backup takes none of quarantine.
    QStringList expected{"assets/originals/" + a.assetID.value() + ".png",
                         "assets/originals/" + b.assetID.value() + ".png", "notebook.sqlite"};
    expected.sort();
    EXPECT_EQ(paths, expected);
    EXPECT_FALSE(paths.join(",").contains(c.assetID.value()));
    EXPECT_FALSE(paths.join(",").contains("quarantine/"));

    NotebookStore copy(backupPath("project") + "/notebook.sqlite");
    const auto projects = copy.projects();
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].id, first.id);
    // Two tickets, those of a and b; the ticket of c went with its project.
    EXPECT_EQ(copy.database().read([](db::Transaction& db) {
        db::Statement s = db.prepare("SELECT count(*) FROM capture_tickets");
        s.step();
        return s.integer(0);
    }), 2);

    EXPECT_EQ(outcomeOf([&] { makeBackup("unknown", newIdentifier()); }),
              QString("StoreError:%1").arg(int(StoreError::Code::notFound)));
    EXPECT_EQ(entryKind(backupPath("unknown")), EntryKind::none);
}

TEST_F(NotebookBackupTest, RefusedBackupsLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString expected;
    };
    // The arrange functions capture by reference and read the library when they run. That matters
    // because the loop below makes a new library before each call.
    const std::vector<Case> cases = {
        {"unfinished capture",
         [&] {
             library->exec("INSERT INTO capture_tickets (id, itemID, workID, destinationJSON, attachesToNote, status, "
                           "createdAt, failure, source) VALUES (?, ?, ?, NULL, 0, 'prepared', ?, NULL, 'capture')",
                           newIdentifier(), newIdentifier(), secondWork.id, nowUtc());
         },
         backupError(BackupError::Code::activeCapture)},
        {"space in an original's name",
         [&] { writeFile(library->root() + "/originals/a b.png", "x"); }, backupError(BackupError::Code::unsafePath)},
        {"folder in originals",
         [&] { QDir().mkpath(library->root() + "/originals/sub"); }, backupError(BackupError::Code::unsafePath)},
        {"symbolic link in pending",
         [&] {
             // The link is refused for being a link; what it points to plays no part.
             ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(library->root() + "/pending/x.png").constData()), 0);
         },
         backupError(BackupError::Code::unsafePath)},
        // What a restore would refuse is refused when the backup is made.
        {"work without its details",
         [&] { library->exec("DELETE FROM work_details WHERE workID = ?", secondWork.id); },
         backupError(BackupError::Code::invalidArchive)},
    };
    for (const Case& c : cases) {
        // The pointer difference is the case's index, which gives each case its own library
        // folder, so one case's change cannot cause the next one's refusal.
        makeLibrary(QString("library-%1").arg(&c - cases.data()));
        c.arrange();
        EXPECT_EQ(outcomeOf([&] { makeBackup("refused"); }), c.expected) << c.name;
        EXPECT_EQ(entryKind(backupPath("refused")), EntryKind::none) << c.name;
        EXPECT_EQ(entriesOf(dir.path()).filter(".capture-backup-").size(), 0) << c.name;
    }
}

// A backup vouches only for images that match their records: a library with a
// damaged and a lost original refuses to back up (it could never be
// restored), and once repaired backs up and restores equal.
TEST_F(NotebookBackupTest, ADamagedLibraryRefusesToBackUpUntilRepaired) {
    // These paths start with "assets/", so they fit both the library folder and the manifest's
    // list, and the expected error can use them as they are.
    const QString flipped = "assets/originals/" + a.assetID.value() + ".png";
    const QString deleted = "assets/originals/" + b.assetID.value() + ".png";
    const QByteArray flippedBytes = readFile(dir.path() + "/library/" + flipped);
    const QByteArray deletedBytes = readFile(dir.path() + "/library/" + deleted);
    QByteArray damaged = flippedBytes;
    // Flipping one bit in the middle keeps the size, so only the digest can reveal the damage.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
    writeFile(dir.path() + "/library/" + flipped, damaged);
    QFile::remove(dir.path() + "/library/" + deleted);

    // Both files are bad but one is named. The identifiers differ from run to run, so the expected
    // path is the smaller of the two, the first in path order.
    EXPECT_EQ(outcomeOf([&] { makeBackup("refused"); }),
              backupError(BackupError::Code::damagedFile, std::min(flipped, deleted)));
    EXPECT_EQ(entryKind(backupPath("refused")), EntryKind::none);
    EXPECT_EQ(entriesOf(dir.path()).filter(".capture-backup-").size(), 0);

    CaptureStorage storage(library->root(), library->store());
    StorageRepairService repair(storage);
    const StorageInspection inspection = repair.inspect();
    ASSERT_EQ(inspection.problems.size(), 2);
    // A problem's ticket identifier equals the asset identifier, which tells which saved bytes to
    // offer. They are written outside the library, as a file a user would choose.
    for (const StorageProblem& problem : inspection.problems) {
        const QString chosen = dir.path() + "/chosen-" + problem.ticketID + ".png";
        writeFile(chosen, problem.ticketID == a.assetID.value() ? flippedBytes : deletedBytes);
        repair.repair(problem, chosen);
    }

    makeBackup();
    const QString target = restored + "/" + newIdentifier();
    NotebookBackup::restore(backupPath(), target);
    for (const CaptureItem& item : {a, b, c}) {
        const QString original = "/assets/originals/" + item.assetID.value() + ".png";
        EXPECT_EQ(readFile(target + original), readFile(dir.path() + "/library" + original));
    }
    // The loop compares two copies that both come after the repair; this compares with the bytes
    // saved before the damage.
    EXPECT_EQ(readFile(target + "/" + flipped), flippedBytes);
    NotebookStore store(target + "/notebook.sqlite");
    CaptureJournal journal(store);
    for (const ImageAsset& asset : journal.assets()) EXPECT_EQ(asset.status, AssetStatus::ready);
}

// The stop is requested before the call, so the outcome does not depend on timing.
TEST_F(NotebookBackupTest, CancelledBackupLeavesNothing) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(NotebookBackup::create(library->store(), library->root(), backupPath("cancelled"), std::nullopt,
                                        stop.get_token()),
                 Cancelled);
    EXPECT_EQ(entryKind(backupPath("cancelled")), EntryKind::none);
    EXPECT_EQ(entriesOf(dir.path()).filter(".capture-backup-").size(), 0);
}

// A backup refused by the size it takes of one file says which file and what
// limit; the database is measured before a page of it is copied (an already
// cancelled backup is refused for its size, not stopped), an image before it
// is read. Nothing is left behind.
TEST_F(NotebookBackupTest, AFileOverTheBackupLimitIsRefusedNamingTheFileAndTheLimit) {
    // Returns the error itself, so that its code, path and text can be compared; a backup that
    // succeeds gives an empty optional.
    const auto refusal = [](const std::function<void()>& backup) -> std::optional<BackupError> {
        try {
            backup();
        } catch (const BackupError& error) {
            return error;
        }
        return std::nullopt;
    };

    std::stop_source stopped;
    stopped.request_stop();
    const std::optional<BackupError> database = refusal([&] {
        // The last argument lowers the limit for one file to 4096 bytes, which the test database
        // already exceeds, so no large database is needed.
        NotebookBackup::create(library->store(), library->root(), backupPath("database"), std::nullopt,
                               stopped.get_token(), 4096);
    });
    ASSERT_TRUE(database.has_value());
    EXPECT_EQ(*database, BackupError::fileTooLarge("notebook.sqlite", 4096));
    EXPECT_EQ(database->description(),
              QStringLiteral("파일 하나의 백업 한도(4096바이트)보다 큰 파일이 있어 백업하지 않았습니다: notebook.sqlite"));

    // A file set aside in "quarantine" one byte over the real limit, sparse,
    // so that nothing of its size is written.
    const QString name = newIdentifier() + "-large.png";
    {
        QFile large(library->root() + "/quarantine/" + name);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        ASSERT_TRUE(large.resize(BackupManifest::maxFileBytes + 1));
    }
    const std::optional<BackupError> image = refusal([&] { makeBackup("image"); });
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(*image, BackupError::fileTooLarge("assets/quarantine/" + name, BackupManifest::maxFileBytes));
    EXPECT_EQ(image->description(), QStringLiteral("파일 하나의 백업 한도(512 MiB)보다 큰 파일이 있어 백업하지 "
                                                   "않았습니다: assets/quarantine/") + name);

    for (const char* target : {"database", "image"}) EXPECT_EQ(entryKind(backupPath(target)), EntryKind::none);
    EXPECT_EQ(entriesOf(dir.path()).filter(".capture-backup-").size(), 0);

    // A backup being read keeps calling such a file damaged: one of ours was
    // written within the limit.
    EXPECT_EQ(refusal([&] {
                  backupFileRecord(library->root() + "/quarantine/" + name, "assets/quarantine/" + name, {});
              }),
              BackupError::damagedFile("assets/quarantine/" + name));
}
