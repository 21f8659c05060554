/*
 * Exercises restoring a backup into a new library folder, and what makes a restore refuse. Most
 * tests share one pattern: make a sound backup, copy it, change the copy's manifest, files or
 * database, restore to a fresh target, then check the outcome and that the folder of restored
 * libraries holds no leftovers. The others cover the new library's identity, older schema levels,
 * names beyond today's limits, files that no record mentions, free space and cancellation. The
 * expected errors also show which check acts first, so several cases keep all but one property of
 * the backup correct.
 */
#include "annotation/annotation_error.h"
#include "annotation/annotation_scene.h"
#include "backup/library_locations.h"
#include "backup_test_library.h"
#include "db/database_error.h"
#include "db/migrator.h"
#include "store/migrations/library_migrations.h"
#include "util/text.h"

using namespace quillstone;
using namespace backuptest;

// Restoring the same backup twice gives two separate libraries: each has a store identifier of its
// own, while both remember the backup and the store it came from.
TEST_F(NotebookBackupTest, RestoreMakesAFurtherLibraryHeldForReview) {
    // Two jobs that differ in item and state. After the restore the ready one must be waiting for
    // review, so that it is not sent again from the copy, while the completed one stays completed.
    library->exec("INSERT INTO transfer_jobs (id, itemID, intent, sourceRevision, snapshotJSON, state, remoteIssueID, "
                  "restored) VALUES (?, ?, 'automaticCreate', 1, '{}', 'ready', NULL, 0)",
                  newIdentifier(), a.id);
    library->exec("INSERT INTO transfer_jobs (id, itemID, intent, sourceRevision, snapshotJSON, state, remoteIssueID, "
                  "restored) VALUES (?, ?, 'automaticCreate', 1, '{}', 'completed', NULL, 0)",
                  newIdentifier(), b.id);
    const BackupManifest manifest = makeBackup().manifest;
    // Added after the manifest was written, so it is not listed. A restore ignores such a file: it
    // neither fails nor copies it.
    writeFile(backupPath() + "/unlisted.sqlite", "ignored");

    const QString target1 = restored + "/" + newIdentifier();
    const QString target2 = restored + "/" + newIdentifier();
    const StoreIdentity one = NotebookBackup::restore(backupPath(), target1).identity;
    const StoreIdentity two = NotebookBackup::restore(backupPath(), target2).identity;
    EXPECT_EQ(one.restoredFromBackupID, manifest.backupID);
    EXPECT_EQ(one.sourceStoreID, manifest.sourceStoreID);
    EXPECT_NE(one.storeID, manifest.sourceStoreID);
    EXPECT_NE(one.storeID, two.storeID);
    EXPECT_EQ(two.restoredFromBackupID, manifest.backupID);

    EXPECT_EQ(entryKind(target1 + "/backup.json"), EntryKind::none);
    EXPECT_EQ(entryKind(target1 + "/unlisted.sqlite"), EntryKind::none);
    EXPECT_EQ(readFile(target1 + "/assets/originals/" + a.assetID.value() + ".png"),
              readFile(library->root() + "/originals/" + a.assetID.value() + ".png"));
    // Just the two targets, so no temporary folder stays beside them.
    EXPECT_EQ(entriesOf(restored).size(), 2);

    // Opened as a library in its own right, so the checks read what was stored and not what
    // restore returned.
    TestLibrary reopened(target1);
    // Counts the items that lack the mark; zero means that each restored item carries it.
    EXPECT_EQ(reopened.count("SELECT count(*) FROM items WHERE restoredFromBackup = 0"), 0);
    EXPECT_EQ(reopened.count("SELECT count(*) FROM transfer_jobs WHERE state = 'restoredReview'"), 1);
    EXPECT_EQ(reopened.count("SELECT count(*) FROM transfer_jobs WHERE state = 'completed'"), 1);
    EXPECT_EQ(reopened.count("SELECT count(*) FROM ocr_results"), 0);
    EXPECT_EQ(reopened.store().identity(), one);

    // The data root lists both restored libraries, and either can be selected.
    LibraryLocations locations(dir.path() + "/data");
    const QList<LibraryLocation> all = locations.all();
    // The two restored libraries and one other that the data root lists besides them.
    ASSERT_EQ(all.size(), 3);
    // The last part of the target path is the new identifier, and the locations use that folder
    // name as the library's id. A target named otherwise could not be looked up this way.
    const QString id1 = target1.section('/', -1);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const LibraryLocation& l) { return l.id == id1; }));
    locations.select(id1);
    EXPECT_EQ(locations.selectedID(), id1);
    EXPECT_EQ(locations.directory(id1), target1);

    // A project backup restores as a library of that project alone.
    const QString target3 = restored + "/" + newIdentifier();
    makeBackup("project", second.id);
    NotebookBackup::restore(backupPath("project"), target3);
    TestLibrary third(target3);
    ASSERT_EQ(third.store().projects().size(), 1u);
    EXPECT_EQ(third.store().projects()[0].id, second.id);
}

// Each case damages its own copy of one pristine backup in one way and expects a particular error.
// Where a file problem is expected, the error names the path as well, so a refusal for another
// reason does not pass.
TEST_F(NotebookBackupTest, DamagedAndHostileBackupsAreRefusedWithoutTrace) {
    const QString original = "assets/originals/" + a.assetID.value() + ".png";
    const QString garbled = newIdentifier();
    const QString imported = "assets/imports/" + b.assetID.value() + ".source";
    // The backup's manifest, changed and written back.
    const auto editManifest = [](const QString& backup, const std::function<void(BackupManifest&)>& change) {
        // Goes through the real decoder and writes a well-formed manifest again, so a case fails
        // for the changed value and not for broken JSON.
        BackupManifest m = BackupManifest::decode(readFile(backup + "/backup.json"));
        change(m);
        writeManifest(backup, m);
    };
    // Removes the entry but leaves the file in place; removeListed below takes both away.
    const auto unlist = [&](const QString& backup, const QString& path) {
        editManifest(backup, [&](BackupManifest& m) {
            m.files.removeIf([&](const BackupManifest::File& file) { return file.path == path; });
        });
    };
    // The file taken out of the backup with its entry.
    const auto removeListed = [&](const QString& backup, const QString& path) {
        unlist(backup, path);
        QFile::remove(backup + "/" + path);
    };
    // A damage that runs the statements on the backup's database.
    const auto inDatabase = [](const QStringList& statements) {
        // The statements are captured by value because the returned function runs much later, in
        // the loop, when the list passed in is gone.
        return [statements](const QString& backup) {
            changeDatabase(backup, [&](sqlite3* h) {
                for (const QString& sql : statements) exec(h, sql);
            });
        };
    };
    using Code = BackupError::Code;
    struct Case {
        const char* name;
        std::function<void(const QString& backup)> damage;
        QString expected;
    };
    // The cases move from single files through the manifest and paths to the database. The image
    // cases pit three witnesses against each other: the file, its manifest entry and its database
    // row. Changing one, or making two agree on a wrong value, must still be noticed.
    const std::vector<Case> cases = {
        {"flipped byte",
         [&](const QString& backup) {
             QByteArray bytes = readFile(backup + "/" + original);
             // One bit changes and the length stays, so the size check cannot see it. The next
             // case changes the length instead.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
             writeFile(backup + "/" + original, bytes);
         },
         backupError(Code::damagedFile, original)},
        {"changed size", [&](const QString& backup) { writeFile(backup + "/" + original, readFile(backup + "/" + original) + "x"); },
         backupError(Code::damagedFile, original)},
        {"listed file missing", [&](const QString& backup) { QFile::remove(backup + "/" + original); },
         backupError(Code::damagedFile, original)},
        {"manifest that does not decode", [&](const QString& backup) { writeFile(backup + "/backup.json", "{\"files\": 3"); },
         backupError(Code::invalidArchive)},
        {"no manifest (a folder that is no backup)", [&](const QString& backup) { QFile::remove(backup + "/backup.json"); },
         backupError(Code::invalidArchive)},
        {"image entry removed", [&](const QString& backup) { unlist(backup, original); },
         backupError(Code::damagedFile, original)},
        {"image entry removed with its file", [&](const QString& backup) { removeListed(backup, original); },
         backupError(Code::damagedFile, original)},
        {"image moved to pending with its entry",
         [&](const QString& backup) {
             // File and entry move together, so the manifest still matches the disk. The database
             // expects the image among the originals, and the error names that path.
             const QString pending = "assets/pending/" + a.assetID.value() + ".png";
             ASSERT_TRUE(QFile::rename(backup + "/" + original, backup + "/" + pending));
             editManifest(backup, [&](BackupManifest& m) {
                 for (BackupManifest::File& file : m.files)
                     if (file.path == original) file.path = pending;
             });
         },
         backupError(Code::damagedFile, original)},
        {"image row deleted with its entry and file",
         [&](const QString& backup) {
             // With the row, the entry and the file gone, nothing is left to contradict the
             // manifest except the item, which still refers to the asset. The image is therefore
             // still required.
             inDatabase({QString("DELETE FROM image_assets WHERE id = '%1'").arg(a.assetID.value())})(backup);
             removeListed(backup, original);
         },
         backupError(Code::damagedFile, original)},
        {"digest changed in the database and the manifest",
         [&](const QString& backup) {
             // Here the database and the manifest agree on the same wrong digest, so only hashing
             // the file itself can show the damage.
             const QString digest(64, 'e');
             inDatabase({QString("UPDATE image_assets SET sha256 = '%1' WHERE id = '%2'").arg(digest, a.assetID.value())})(
                 backup);
             editManifest(backup, [&](BackupManifest& m) {
                 for (BackupManifest::File& file : m.files)
                     if (file.path == original) file.sha256 = digest;
             });
         },
         backupError(Code::damagedFile, original)},
        {"digest changed in the database",
         inDatabase({QString("UPDATE image_assets SET sha256 = '%1' WHERE id = '%2'").arg(QString(64, 'e'), a.assetID.value())}),
         backupError(Code::damagedFile, original)},
        {"size changed in the database",
         inDatabase({QString("UPDATE image_assets SET byteCount = byteCount + 1 WHERE id = '%1'").arg(a.assetID.value())}),
         backupError(Code::damagedFile, original)},
        {"kept import original removed with its entry", [&](const QString& backup) { removeListed(backup, imported); },
         backupError(Code::damagedFile, imported)},
        {"item asset identifier garbled", inDatabase({QString("UPDATE items SET assetID = '%1' WHERE id = '%2'").arg(garbled, a.id)}),
         backupError(Code::damagedFile, "assets/originals/" + garbled + ".png")},
        {"a name '..' in a listed path",
         [&](const QString& backup) {
             // The size and digest are fillers. The expected error is about the path, so the name
             // must be judged before any attempt to read the file.
             editManifest(backup, [&](BackupManifest& m) { m.files.append({"assets/originals/..", 1, QString(64, 'a')}); });
         },
         backupError(Code::unsafePath)},
        {"a '..' part leading out of the backup",
         [&](const QString& backup) {
             // The file exists and its size and digest are right, so the path is the only ground
             // for refusal. From assets/originals, two steps up reach the backup folder and the
             // third leaves it, ending at outside.png beside it.
             writeFile(dir.path() + "/outside.png", "x");
             editManifest(backup, [&](BackupManifest& m) {
                 m.files.append({"assets/originals/../../../outside.png", 1, Sha256::hex(QByteArray("x"))});
             });
         },
         backupError(Code::unsafePath)},
        {"duplicate path",
         [&](const QString& backup) { editManifest(backup, [](BackupManifest& m) { m.files.append(m.files.first()); }); },
         backupError(Code::invalidArchive)},
        {"../notebook.sqlite",
         [&](const QString& backup) {
             editManifest(backup, [](BackupManifest& m) { m.files.append({"../notebook.sqlite", 1, QString(64, 'a')}); });
         },
         backupError(Code::unsafePath)},
        {"absolute path",
         [&](const QString& backup) {
             // The path leads to the backup's own database, yet it is refused, because listed
             // paths must be relative to the backup.
             editManifest(backup, [&](BackupManifest& m) { m.files.append({backup + "/notebook.sqlite", 1, QString(64, 'a')}); });
         },
         backupError(Code::unsafePath)},
        {"symlinked assets",
         [&](const QString& backup) {
             // The same folder is still there under another name, and reading through the link
             // would find intact files. The link itself must cause the refusal, here for a folder
             // on the way to the files.
             ASSERT_TRUE(QDir(backup).rename("assets", "real-assets"));
             ASSERT_EQ(::symlink(QFile::encodeName(backup + "/real-assets").constData(),
                                 QFile::encodeName(backup + "/assets").constData()), 0);
         },
         backupError(Code::unsafePath)},
        {"symlinked backup.json",
         [&](const QString& backup) {
             // The manifest is checked for being a link too, although the content behind it is
             // unchanged and would decode.
             ASSERT_TRUE(QFile::rename(backup + "/backup.json", backup + "/real.json"));
             ASSERT_EQ(::symlink(QFile::encodeName(backup + "/real.json").constData(),
                                 QFile::encodeName(backup + "/backup.json").constData()), 0);
         },
         backupError(Code::unsafePath)},
        {"symlinked original",
         [&](const QString& backup) {
             // The linked bytes still match the digest, so a check that followed links would
             // accept them.
             ASSERT_TRUE(QFile::rename(backup + "/" + original, backup + "/moved.png"));
             ASSERT_EQ(::symlink(QFile::encodeName(backup + "/moved.png").constData(),
                                 QFile::encodeName(backup + "/" + original).constData()), 0);
         },
         backupError(Code::unsafePath)},
        {"FIFO in place of an original",
         [&](const QString& backup) {
             // Opening a FIFO for reading normally waits for a writer. The kind of the entry must
             // be checked without such an open, or the test would hang instead of failing.
             QFile::remove(backup + "/" + original);
             ASSERT_EQ(::mkfifo(QFile::encodeName(backup + "/" + original).constData(), 0600), 0);
         },
         backupError(Code::unsafePath)},
        {"too many entries",
         [&](const QString& backup) {
             // Adds 100001 entries to those already listed, with no files behind them. The error
             // is about the archive and not about a missing file, so the count is judged before
             // the files are looked for.
             editManifest(backup, [](BackupManifest& m) {
                 for (int i = 0; i < 100001; ++i) m.files.append({QString("assets/pending/f%1").arg(i), 1, QString(64, 'a')});
             });
         },
         backupError(Code::invalidArchive)},
        {"oversized manifest",
         [&](const QString& backup) {
             // Trailing spaces are valid in JSON, so the manifest would still decode. The 16777216
             // added bytes make its size the only ground for refusal.
             writeFile(backup + "/backup.json",
                       readFile(backup + "/backup.json") + QByteArray(16 * 1024 * 1024, ' '));
         },
         backupError(Code::invalidArchive)},
        {"format version 2",
         [&](const QString& backup) { editManifest(backup, [](BackupManifest& m) { m.formatVersion = 2; }); },
         backupError(Code::unsupportedVersion)},
        {"store identifier mismatch",
         [&](const QString& backup) { editManifest(backup, [](BackupManifest& m) { m.sourceStoreID = newIdentifier(); }); },
         backupError(Code::invalidArchive)},
        {"corrupt page",
         [&](const QString& backup) {
             // Damages the page where the items table begins, found by asking SQLite for its root
             // page. The inner block closes the database before the file is rewritten.
             const QString path = backup + "/notebook.sqlite";
             std::int64_t root = 0;
             {
                 db::Database database(path, db::OpenOptions{true});
                 root = database.read([](db::Transaction& db) {
                     db::Statement s = db.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'items'");
                     s.step();
                     return s.integer(0);
                 });
             }
             QByteArray bytes = readFile(path);
             // SQLite stores its page size as two big-endian bytes at offset 16: 0x10 and 0x00
             // give 4096.
             const qsizetype page = (qsizetype(uchar(bytes[16])) << 8 | uchar(bytes[17]));
             // Pages count from 1, so root page 5 with 4096-byte pages starts at 4 * 4096 = 16384.
             // Overwriting its first 64 bytes destroys the page header, whose first byte is then
             // no valid page type.
             for (qsizetype i = 0; i < 64; ++i) bytes[(root - 1) * page + i] = char(0xA5);
             writeFile(path, bytes);
             // The manifest is brought in line with the new bytes. Otherwise the digest check
             // would refuse the file as damaged, and the corrupt page would not be what is tested.
             relist(backup, "notebook.sqlite");
         },
         backupError(Code::invalidArchive)},
        {"orphaned foreign key", inDatabase({QString("UPDATE items SET workID = '%1' WHERE id = '%2'").arg(newIdentifier(), a.id)}),
         backupError(Code::invalidArchive)},
        {"open ticket",
         inDatabase({QString("UPDATE capture_tickets SET status = 'capturing' WHERE id = '%1'").arg(a.assetID.value())}),
         backupError(Code::invalidArchive)},
        {"empty delivery plan",
         [&](const QString& backup) {
             changeDatabase(backup, [&](sqlite3* h) {
                 const QString job = newIdentifier();
                 exec(h, QString("INSERT INTO transfer_jobs VALUES ('%1', '%2', 'manual', 1, '{}', 'ready', NULL, 0)")
                             .arg(job, a.id));
                 // Well-formed JSON with all its fields but an empty list of entries, so the
                 // refusal comes from the plan's content. It is stored in the delivery record and
                 // not in the job's snapshot.
                 const QString plan = R"({"kind":"createIssue","destination":{"connectionID":"C","organizationID":"O","teamID":"T","projectID":"P","policy":"manual"},"title":"t","entries":[]})";
                 exec(h, QString("INSERT INTO delivery_records (jobID, planJSON, uploadsJSON, attemptCount, "
                                 "mutationStarted, createdAt) VALUES ('%1', '%2', '[]', 0, 0, '2026-01-01 00:00:00.000')")
                             .arg(job, plan));
             });
         },
         backupError(Code::invalidArchive)},
        {"invalid annotation scene",
         [&](const QString& backup) {
             changeDatabase(backup, [&](sqlite3* h) {
                 // A scene of zero width and height still turns into JSON and fits the table, so
                 // it is caught when the scene is checked. The expected text uses the type's
                 // runtime name because this error is no BackupError and that name varies between
                 // compilers.
                 const QString scene = QString::fromUtf8(AnnotationScene(0, 0).toJson());
                 exec(h, QString("INSERT INTO annotations VALUES ('%1', 1, '%2')").arg(a.id, scene));
             });
         },
         QString("Error:") + typeid(AnnotationError).name()},
        {"asset identifier that is a path",
         inDatabase({"INSERT INTO capture_tickets (id, itemID, workID, attachesToNote, status, createdAt, source) "
                     "SELECT '../x', itemID, workID, 0, 'ready', createdAt, 'capture' FROM capture_tickets LIMIT 1",
                     "INSERT INTO image_assets VALUES ('../x', 'h', 1, 1, 1, 'ready')"}),
         backupError(Code::unsafePath)},
        {"hidden trigger named like sqlite's own",
         inDatabase({"CREATE TRIGGER sqliteXevil AFTER INSERT ON projects BEGIN DELETE FROM items; END"}),
         backupError(Code::unsupportedVersion)},
        // SQLite refuses to create such a name, but loads one written into the schema table.
        {"trigger under SQLite's own prefix",
         inDatabase({"CREATE TRIGGER evil AFTER INSERT ON projects BEGIN DELETE FROM items; END",
                     "PRAGMA writable_schema = ON",
                     "UPDATE sqlite_master SET name = 'sqlite_evil', sql = replace(sql, 'TRIGGER evil', "
                     "'TRIGGER sqlite_evil') WHERE name = 'evil'",
                     "PRAGMA writable_schema = OFF"}),
         backupError(Code::unsupportedVersion)},
        {"extra table", inDatabase({"CREATE TABLE extra (x)"}),
         backupError(Code::unsupportedVersion)},
        {"missing migration identifier",
         inDatabase({"DELETE FROM applied_migrations WHERE identifier = 'v12_handoff_archive'"}),
         backupError(Code::unsupportedVersion)},
    };

    // b was imported: its kept original is part of the backup too.
    const QByteArray source = "original bytes of an imported file";
    // The record's digest and size are taken from the same bytes that are written below. The
    // backup is thus sound, and the case that removes the kept original has something to remove.
    library->exec("INSERT INTO import_sources (id, sha256, byteCount, type) VALUES (?, ?, ?, 'public.png')",
                  b.assetID.value(), Sha256::hex(source), std::int64_t(source.size()));
    writeFile(library->root() + "/imports/" + b.assetID.value() + ".source", source);
    // Made once, after the import is in place. The cases work on copies, so this one stays intact
    // for the final check.
    makeBackup("pristine");
    for (const Case& c : cases) {
        const QString backup = backupPath(QString("case-%1").arg(&c - cases.data()));
        copyTree(backupPath("pristine"), backup);
        c.damage(backup);
        const QString target = restored + "/" + newIdentifier();
        // The target is a new path each time, while the parent folder is shared. Checking that the
        // parent is empty therefore finds a partial target as well as a temporary folder beside
        // it.
        EXPECT_EQ(outcomeOf([&] { NotebookBackup::restore(backup, target); }), c.expected) << c.name;
        EXPECT_EQ(entriesOf(restored), QStringList()) << c.name;
    }

    // The untouched copy still restores, and an existing target is refused first.
    const QString target = restored + "/" + newIdentifier();
    // Even an empty folder counts as an existing target. Once it is removed, the same path works,
    // so the folder was the reason.
    QDir().mkpath(target);
    EXPECT_EQ(outcomeOf([&] { NotebookBackup::restore(backupPath("pristine"), target); }),
              backupError(Code::targetExists));
    QDir(target).removeRecursively();
    EXPECT_EQ(outcomeOf([&] { NotebookBackup::restore(backupPath("pristine"), target); }), "ok");
}

// A refused restore names the work whose capture is damaged, not the file's
// identifier path, and says that the open library did not change.
TEST_F(NotebookBackupTest, ADamagedBackupIsRefusedNamingTheCaptureAndSayingNothingChanged) {
    makeBackup("pristine");
    const QString original = "assets/originals/" + a.assetID.value() + ".png";
    // The common end of the messages. The words before it already carry their Korean subject
    // particle, which differs between the image and the database file, so this part starts with a
    // space.
    const QString kept = " 없거나 손상되어 복원하지 않았습니다. 지금 보관함은 바뀌지 않았습니다.";
    struct Case {
        const char* name;
        std::function<void(const QString& backup)> damage;
        QString expected;
    };
    // A missing and a changed image give the same sentence. U+2068 and U+2069 around the title
    // isolate its writing direction, so a right-to-left title cannot reorder the rest. Without its
    // database the backup has no titles to offer, so the message names the file instead.
    const std::vector<Case> cases = {
        {"capture image missing", [&](const QString& backup) { QFile::remove(backup + "/" + original); },
         "백업의 ‘\u2068작업 1\u2069’ 작업 캡처 이미지가" + kept},
        {"capture image changed",
         [&](const QString& backup) { writeFile(backup + "/" + original, readFile(backup + "/" + original) + "x"); },
         "백업의 ‘\u2068작업 1\u2069’ 작업 캡처 이미지가" + kept},
        {"database missing", [&](const QString& backup) { QFile::remove(backup + "/notebook.sqlite"); },
         "백업 파일(notebook.sqlite)이" + kept},
    };
    // Titles an earlier version stored over today's bound are named within it.
    for (const int length : {2200, 100000, 1000000}) {
        SCOPED_TRACE(length);
        // Plain ASCII, so the length in characters equals the length in UTF-16 units, which is
        // what the size check below counts.
        const QString title(length, QLatin1Char('t'));
        const QString backup = backupPath(QString("long-%1").arg(length));
        copyTree(backupPath("pristine"), backup);
        changeDatabase(backup, [&](sqlite3* h) {
            exec(h, QString("UPDATE works SET title = '%1' WHERE id = '%2'").arg(title, firstWork.id));
        });
        // Removing the image provokes the refusal; the long title matters only for the message.
        QFile::remove(backup + "/" + original);
        try {
            NotebookBackup::restore(backup, restored + "/" + newIdentifier());
            // Reached only if the restore did not throw, which would otherwise leave the checks in
            // the handler unrun and the test green.
            ADD_FAILURE() << "restored";
        } catch (const BackupError& error) {
            // The title goes through the same shortening function that other names use. Beyond the
            // name's own bound, 80 units are allowed for the fixed words, so even a title of a
            // million characters gives a short message.
            EXPECT_EQ(error.description(), "백업의 ‘\u2068" + boundedName(title) + "\u2069’ 작업 캡처 이미지가" + kept);
            EXPECT_LE(error.description().size(), kMaxNameUnits + 80);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString backup = backupPath(QString("named-%1").arg(&c - cases.data()));
        copyTree(backupPath("pristine"), backup);
        c.damage(backup);
        try {
            NotebookBackup::restore(backup, restored + "/" + newIdentifier());
            ADD_FAILURE() << "restored";
        } catch (const BackupError& error) {
            EXPECT_EQ(error.code(), BackupError::Code::damagedFile);
            EXPECT_EQ(error.description(), c.expected);
        }
        // The long-title restores above used the same folder, so this also covers what they might
        // have left.
        EXPECT_EQ(entriesOf(restored), QStringList());
    }
}

// An image the backed-up library already records as missing is not required.
TEST_F(NotebookBackupTest, ImagesRecordedMissingNeedNoFile) {
    // Both steps are needed: a lost file whose record still says ready makes the backup refuse, as
    // the damaged-library test shows. With the status set to missing, the backup and the restore
    // both accept the gap.
    library->exec("UPDATE image_assets SET status = 'missing' WHERE id = ?", c.assetID.value());
    QFile::remove(library->root() + "/originals/" + c.assetID.value() + ".png");
    makeBackup();
    const QString target = restored + "/" + newIdentifier();
    EXPECT_EQ(outcomeOf([&] { NotebookBackup::restore(backupPath(), target); }), "ok");
    NotebookStore store(target + "/notebook.sqlite");
    EXPECT_EQ(store.item(a.id).note, a.note);
}

TEST_F(NotebookBackupTest, CancelledRestoreLeavesNothing) {
    // A sound backup, so that the stop requested before the call is the only thing that can end
    // the restore.
    makeBackup();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(NotebookBackup::restore(backupPath(), restored + "/" + newIdentifier(), stop.get_token()), Cancelled);
    EXPECT_EQ(entriesOf(restored), QStringList());
}

// Names an earlier version stored over today's limits (it took 200 characters
// of any length) are copied as they are into a backup, and that backup
// restores: the restored library keeps them as stored and lists them cut.
TEST_F(NotebookBackupTest, NamesOverTheLimitAreBackedUpAndRestoredAsStored) {
    // Each family is four emoji of two UTF-16 units and three joiners, 11 units that read as one
    // character; 200 of them make 2200 units.
    QString families;  // 200 characters, 2,200 units
    for (int i = 0; i < 200; ++i) families += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    // The opposite extreme: two letters, each followed by 2500 combining accents, give 5002 units
    // but only two visible characters.
    const QString marks(2500, QChar(0x0301));
    const QString markedName = "a" + marks + "b" + marks;
    const QString longTitle(100000, 'w');
    library->exec("UPDATE projects SET name = ? WHERE id = ?", families, first.id);
    library->exec("UPDATE works SET title = ? WHERE id = ?", longTitle, firstWork.id);
    library->exec("UPDATE projects SET name = ? WHERE id = ?", markedName, second.id);
    // The first round backs up the whole library, the second the first project alone, because the
    // two kinds of backup differ in what they keep.
    for (const std::optional<QString>& project : {std::optional<QString>(), std::optional<QString>(first.id)}) {
        SCOPED_TRACE(project ? "one project" : "whole library");
        const QString name = project ? "project-backup" : "whole-backup";
        makeBackup(name, project);
        const QString target = restored + "/" + newIdentifier();
        EXPECT_EQ(outcomeOf([&] { NotebookBackup::restore(backupPath(name), target); }), "ok");
        TestLibrary back(target);
        QStringList stored;
        // Reads the tables directly, because the store's own lists return the names cut and would
        // hide whether the full text survived.
        back.store().database().read([&](db::Transaction& db) {
            db::Statement s = db.prepare("SELECT name FROM projects UNION ALL SELECT title FROM works");
            while (s.step()) stored << s.text(0);
        });
        EXPECT_TRUE(stored.contains(families));
        EXPECT_TRUE(stored.contains(longTitle));
        // This name belongs to the second project, so it must be present in the whole backup and
        // absent from the project backup.
        EXPECT_EQ(stored.contains(markedName), !project);
        const std::vector<Project> projects = back.store().projects();
        ASSERT_EQ(projects.size(), project ? 1u : 2u);
        // Listed names must equal the stored ones after shortening, which also shows that the cut
        // happens on reading.
        for (const Project& p : projects) EXPECT_EQ(p.name, boundedName(p.id == first.id ? families : markedName));
        const std::vector<Work> works = back.store().works(first.id);
        ASSERT_FALSE(works.empty());
        EXPECT_TRUE(std::any_of(works.begin(), works.end(), [&](const Work& w) { return w.title == boundedName(longTitle); }));
    }
}

// A backup made at an older level is brought up to date while it is restored, as long as it
// already has a store identity.
TEST_F(NotebookBackupTest, AnOlderSchemaLevelIsAcceptedAndMigrated) {
    // A library database at level 5, or with the store identity at level 6.
    const auto migrateToLevel = [](const QString& folder, bool identity) {
        // Registers just the first migrations, in the order of their levels: five without the
        // identity, six with it. Migrating then leaves a real database of that age and not an
        // imitation of one.
        QDir().mkpath(folder);
        db::Database database(folder + "/notebook.sqlite");
        db::Migrator migrator;
        registerNotebookMigration(migrator);
        registerCaptureMigration(migrator);
        registerAnnotationMigration(migrator);
        registerImportMigration(migrator);
        registerLibraryMigration(migrator);
        if (identity) registerIdentityMigration(migrator);
        migrator.migrate(database);
    };

    // At level 6: identity present, no Linear connections yet.
    const QString backup = backupPath("level6");
    migrateToLevel(backup, true);
    // The identity made by the migration is read back because the manifest must carry the same
    // value; a mismatch is refused as an invalid archive.
    const QString storeID = db::Database(backup + "/notebook.sqlite").read([](db::Transaction& db) {
        db::Statement s = db.prepare("SELECT storeID FROM store_identity WHERE id = 1");
        s.step();
        return s.text(0);
    });
    // The manifest is assembled by hand around the old database, its only file. The record must be
    // computed after the migration and the read, so that the digest fits the final bytes.
    BackupManifest manifest;
    manifest.backupID = newIdentifier();
    manifest.sourceStoreID = storeID;
    manifest.createdAt = nowUtc();
    manifest.files = {backupFileRecord(backup + "/notebook.sqlite", "notebook.sqlite", {})};
    writeManifest(backup, manifest);

    const QString target = restored + "/" + newIdentifier();
    const StoreIdentity identity = NotebookBackup::restore(backup, target).identity;
    EXPECT_EQ(identity.sourceStoreID, storeID);
    // Six migrations were applied before the backup, and the restore adds the remaining six, which
    // makes 12.
    EXPECT_EQ(db::Migrator::appliedIdentifiers(TestLibrary(target).store().database()).size(), 12);
    for (const char* folder : {"originals", "imports", "pending", "quarantine"})
        EXPECT_EQ(entryKind(target + "/assets/" + folder), EntryKind::directory);

    // One level lower (no store identity) is never accepted.
    const QString older = backupPath("level5");
    migrateToLevel(older, false);
    // The manifest is reused with a record for the older database. Its store identifier still
    // comes from the level 6 library, but the expected error shows that the schema level is what
    // counts.
    manifest.files = {backupFileRecord(older + "/notebook.sqlite", "notebook.sqlite", {})};
    writeManifest(older, manifest);
    EXPECT_EQ(outcomeOf([&] { NotebookBackup::restore(older, restored + "/" + newIdentifier()); }),
              backupError(BackupError::Code::unsupportedVersion));
}

// Files the backed-up database records nowhere (a quarantined leftover, a
// staged file of a finished capture, an image of no record) are not taken
// over; they are counted instead.
TEST_F(NotebookBackupTest, RestoreTakesOnlyTheFilesTheDatabaseRecords) {
    const QStringList orphans = {"assets/quarantine/old-" + newIdentifier() + ".png",
                                 "assets/pending/" + a.assetID.value() + ".png",
                                 "assets/originals/" + newIdentifier() + ".png"};
    // The library's root is already the assets folder, so the seven characters of "assets/" are
    // cut off before the path is joined.
    for (const QString& orphan : orphans)
        writeFile(library->root() + "/" + orphan.mid(QString("assets/").size()), QByteArray(5000, 'o'));
    const BackupManifest manifest = makeBackup().manifest;
    // Makes sure that the backup really lists all three; otherwise their absence after the restore
    // would prove nothing about the restore.
    for (const QString& orphan : orphans)
        ASSERT_TRUE(std::any_of(manifest.files.begin(), manifest.files.end(),
                                [&](const BackupManifest::File& f) { return f.path == orphan; }));

    const QString target = restored + "/" + newIdentifier();
    const BackupRestoration restoration = NotebookBackup::restore(backupPath(), target);
    EXPECT_EQ(restoration.leftOutFiles, orphans.size());
    // Compared as a full list, so an extra file fails the test just as a missing one does. The
    // folders are still made, although three of them hold nothing.
    QStringList expected = {"notebook.sqlite"};
    for (const CaptureItem& item : {a, b, c}) expected << "assets/originals/" + item.assetID.value() + ".png";
    expected.sort();
    EXPECT_EQ(filesUnder(target), expected);
    for (const char* folder : {"originals", "imports", "pending", "quarantine"})
        EXPECT_EQ(entryKind(target + "/assets/" + folder), EntryKind::directory);
}

// Free space is judged before anything is copied: the database before its
// copy, then the files it needs (and only those) before the first of them.
TEST_F(NotebookBackupTest, ABackupThatDoesNotFitIsRefusedBeforeItIsCopied) {
    // A file of 1048576 bytes that the backup takes but no record mentions. If a restore counted
    // it, the last case would run out of space.
    writeFile(library->root() + "/quarantine/large.png", QByteArray(1 << 20, 'q'));
    makeBackup();
    // Rounds up to whole blocks of 4096 bytes: 100000 bytes would become 25 blocks, or 102400. The
    // cases stand exactly at this bound or one byte below it.
    const std::int64_t database = 4096 * ((regularFileSize(backupPath() + "/notebook.sqlite") + 4095) / 4096);
    const std::int64_t images = 3 * 4096;  // three small PNGs, one block each
    struct Case {
        const char* name;
        std::int64_t freeForDatabase;
        std::int64_t freeForImages;
        int probes;
        QString expected;
    };
    // The probe count shows how far the restore came: a refusal for the database ends after one
    // question, while the images are judged by a second.
    const std::vector<Case> cases = {
        {"no room for the database", database - 1, images, 1, backupError(BackupError::Code::notEnoughSpace)},
        {"no room for the images", database, images - 1, 2, backupError(BackupError::Code::notEnoughSpace)},
        // The 1 MiB leftover in quarantine is not needed and not counted.
        {"room for what the library needs", database, images, 2, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> seen;
        // Stands in for the real measurement. It notes which files are present at each question,
        // then answers; the note is added first, so a size of 1 marks the first question, the one
        // about the database.
        const FreeSpaceProbe probe = [&](const QString& folder) {
            seen.append(filesUnder(folder));
            return seen.size() == 1 ? c.freeForDatabase : c.freeForImages;
        };
        const QString target = restored + "/" + newIdentifier();
        EXPECT_EQ(outcomeOf([&] { NotebookBackup::restore(backupPath(), target, {}, probe); }), c.expected);
        // An assertion, because the lines below index into this list.
        ASSERT_EQ(seen.size(), c.probes);
        // The first question comes before anything is copied, the second when only the database is
        // there.
        EXPECT_EQ(seen[0], QStringList());
        if (c.probes > 1) {
            EXPECT_EQ(seen[1], QStringList{"notebook.sqlite"});
        }
        if (c.expected != "ok") {
            EXPECT_EQ(entriesOf(restored), QStringList());
        } else {
            // Clears the successful restore, so that the emptiness check holds for any case placed
            // after it.
            QDir(target).removeRecursively();
        }
    }
    // The real measurement, which the probe replaced above, must give a usable number for an
    // existing folder.
    EXPECT_GT(availableBytes(restored), 0);
}

// SQLite's own tables pass the schema check only as SQLite defines them.
TEST_F(NotebookBackupTest, SqlitesOwnTablesPassOnlyWithTheirOwnDefinitions) {
    makeBackup("pristine");
    // SQLite forbids direct changes to its schema table unless writable_schema is on. The new text
    // is placed between single quotes, so it must contain none itself.
    const auto redefine = [](sqlite3* h, const char* name, const char* sql) {
        exec(h, "PRAGMA writable_schema = ON");
        exec(h, QString("UPDATE sqlite_master SET sql = '%1' WHERE name = '%2'").arg(sql, name));
        exec(h, "PRAGMA writable_schema = OFF");
    };
    const auto sequence = [](sqlite3* h) {
        // Dropping the only AUTOINCREMENT table leaves SQLite's counters table.
        exec(h, "CREATE TABLE counted (id INTEGER PRIMARY KEY AUTOINCREMENT)");
        exec(h, "INSERT INTO counted DEFAULT VALUES");
        exec(h, "DROP TABLE counted");
    };
    // SQLite fills this table only when built with support for it, and refuses to create a table
    // under its own prefix. An ordinary table is therefore created first and then renamed in the
    // schema, together with its definition, which works with either build.
    const auto stat4 = [](sqlite3* h, const char* sql) {
        exec(h, "CREATE TABLE fake4 (tbl, idx, neq, nlt, ndlt, sample)");
        exec(h, "PRAGMA writable_schema = ON");
        exec(h, QString("UPDATE sqlite_master SET name = 'sqlite_stat4', tbl_name = 'sqlite_stat4', sql = '%1' "
                        "WHERE name = 'fake4'").arg(sql));
        exec(h, "PRAGMA writable_schema = OFF");
    };
    struct Case {
        const char* name;
        std::function<void(sqlite3*)> change;
        QString expected;
    };
    const QString refused = backupError(BackupError::Code::unsupportedVersion);
    const std::vector<Case> cases = {
        {"statistics as ANALYZE makes them", [](sqlite3* h) { exec(h, "ANALYZE"); }, "ok"},
        {"statistics with another definition",
         [&](sqlite3* h) {
             // ANALYZE creates the genuine table first, so its definition is the only thing the
             // next step changes.
             exec(h, "ANALYZE");
             redefine(h, "sqlite_stat1", "CREATE TABLE sqlite_stat1(tbl,idx,stat,extra)");
         },
         refused},
        {"counters as SQLite makes them", sequence, "ok"},
        {"counters with another definition",
         [&](sqlite3* h) {
             // The counters table has to exist before its definition can be replaced.
             sequence(h);
             redefine(h, "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq,extra)");
         },
         refused},
        {"sample statistics as SQLite defines them",
         [&](sqlite3* h) { stat4(h, "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)"); }, "ok"},
        {"sample statistics with another definition",
         [&](sqlite3* h) { stat4(h, "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample,extra)"); }, refused},
    };
    for (const Case& c : cases) {
        const QString backup = backupPath(QString("case-%1").arg(&c - cases.data()));
        copyTree(backupPath("pristine"), backup);
        changeDatabase(backup, c.change);
        const QString target = restored + "/" + newIdentifier();
        EXPECT_EQ(outcomeOf([&] { NotebookBackup::restore(backup, target); }), c.expected) << c.name;
        // Removes a successful restore, or does nothing when there is no target. What the next
        // check finds would then be a leftover beside the target.
        QDir(target).removeRecursively();
        EXPECT_EQ(entriesOf(restored), QStringList()) << c.name;
    }
}
