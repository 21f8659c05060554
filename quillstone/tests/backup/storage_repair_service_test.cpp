/*
 * Tests StorageRepairService on a real library in a temporary folder. The fixture builds the
 * library, the storage and the journal over one store, and saved() takes an image through the
 * journal and the storage as a normal capture. The tests then damage files, database rows or
 * tickets by hand and check two sides: what inspect() reports, and what repair() leaves on disk
 * and in the journal. The quarantine folder is watched throughout, because a replaced file has to
 * turn up there instead of vanishing.
 */
#include "backup/storage_repair_service.h"
#include "backup_test_library.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "util/document_error.h"

#include <sys/stat.h>

using namespace quillstone;
using namespace backuptest;

namespace {

// Identifies the file itself, not its bytes: an unchanged number shows that a repair left the
// original in place instead of writing an equal copy. lstat does not follow links, so a link
// reports its own inode. A failed call gives 0.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Both the expected and the actual text come from this function, so the tests do not depend on
// what typeid().name() returns, which differs between compilers.
QString storageError(ImageStorageError::Code code) {
    return QString("Error:") + typeid(ImageStorageError).name() + QString::number(int(code));
}

// outcomeOf with the codes of the storage errors spelled out.
QString repairOutcome(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ImageStorageError& e) {
        return storageError(e.code());
    } catch (const DocumentError& e) {
        return QString("DocumentError:%1").arg(int(e.code()));
    } catch (...) {
        // The bare throw passes on the exception being handled here, so outcomeOf can sort it by
        // type. It works only because the lambda runs inside this handler. The StoreError text
        // expected in the last test comes this way.
        return outcomeOf([] { throw; });
    }
    return "ok";
}

// Sets just the ticket and the kind and leaves the other fields at their defaults, so a repair
// that succeeds with it has not relied on the titles or flags an inspection fills in.
StorageProblem problemOf(const QString& ticketID, StorageProblem::Kind kind) {
    StorageProblem problem;
    problem.ticketID = ticketID;
    problem.kind = kind;
    return problem;
}

class StorageRepairTest : public ::testing::Test {
protected:
    // The order matters: storage and journal both take the library's store, and a work needs the
    // ID of its project.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        library = std::make_unique<TestLibrary>(dir.path() + "/library");
        storage = std::make_unique<CaptureStorage>(library->root(), library->store());
        journal = std::make_unique<CaptureJournal>(library->store());
        project = library->store().createProject("프로젝트");
        work = library->store().createWork(project.id, "작업");
    }

    // Runs the whole path of a successful capture: open a ticket, save the image under it, then
    // write the note. The returned copy was taken before the note was written, so read the item
    // from the store to see the note.
    CaptureItem saved(const QByteArray& png, const QString& note = "메모") {
        const CaptureTicket ticket = journal->beginCapture(work.id);
        CaptureItem item = storage->save(png, ticket);
        library->store().updateNote(item.id, note);
        return item;
    }

    QString quarantine() const { return library->root() + "/quarantine"; }

    // Builds a new service for each call, so the findings come from the library and not from
    // something an earlier service object remembered.
    StorageInspection inspect() {
        StorageRepairService service(*storage);
        return service.inspect();
    }

    // Declared first and so destroyed last: the journal, the storage and the library are gone
    // before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<CaptureStorage> storage;
    std::unique_ptr<CaptureJournal> journal;
    Project project;
    Work work;
};

}  // namespace

TEST_F(StorageRepairTest, InspectionFindsDamagedOriginalsAndUnfinishedCaptures) {
    const QByteArray png = quillstone::testing::solidPng(30, 20, qRgb(9, 9, 9));
    struct Damage {
        const char* name;
        std::function<void(const QString& original)> apply;
    };
    // Every entry damages only the file on disk. The database row still describes a good image, so
    // the inspection has to look at the file to notice.
    const std::vector<Damage> damages = {
        {"missing", [](const QString& p) { QFile::remove(p); }},
        {"truncated", [](const QString& p) { writeFile(p, readFile(p).left(40)); }},
        {"byte flipped",
         [](const QString& p) {
             QByteArray b = readFile(p);
             // Flips one bit and keeps the length, so comparing file sizes would not find this
             // damage.
             b[b.size() - 20] = char(b[b.size() - 20] ^ 0x40);
             writeFile(p, b);
         }},
        {"symbolic link to a correct copy",
         [](const QString& p) {
             // Reading through the link gives the right bytes. It must still be reported, since
             // the original itself is no longer a regular file at its path.
             QFile::rename(p, p + ".moved");
             ASSERT_EQ(::symlink(QFile::encodeName(p + ".moved").constData(), QFile::encodeName(p).constData()), 0);
         }},
        {"empty", [](const QString& p) { writeFile(p, ""); }},
    };
    QStringList damagedTickets;
    for (const Damage& damage : damages) {
        const CaptureItem item = saved(png);
        damage.apply(storage->originalPath(*item.assetID));
        // An image problem carries the asset ID as its ticket ID. The list keeps the order of
        // saving, which the loop below expects from the inspection too.
        damagedTickets << *item.assetID;
    }
    const CaptureItem intact = saved(png);
    // The opposite case to the five above: the file stays good and only the row says missing. It
    // becomes the sixth and last entry of the damaged list.
    const CaptureItem markedMissing = saved(quillstone::testing::solidPng(5, 5, qRgb(1, 1, 1)));
    library->exec("UPDATE image_assets SET status = 'missing' WHERE id = ?", *markedMissing.assetID);
    damagedTickets << *markedMissing.assetID;

    // A failed capture whose PNG still sits in "pending", one still capturing
    // without an asset, and a cancelled one.
    const CaptureTicket failed = journal->beginCapture(work.id);
    journal->prepareCapture(failed.id, storage->stage(png, failed.id));
    journal->stopCapture(failed.id, QStringLiteral("저장 실패"));
    const CaptureTicket capturing = journal->beginCapture(work.id);
    const CaptureTicket cancelled = journal->beginCapture(work.id);
    // Stopped without a message, unlike the failed ticket above. Such a ticket must not show up
    // among the problems.
    journal->stopCapture(cancelled.id, std::nullopt);

    writeFile(quarantine() + "/a", "x");
    writeFile(quarantine() + "/b", "x");
    writeFile(quarantine() + "/.c", "x");
    QDir().mkpath(quarantine() + "/repair-staging-" + newIdentifier());

    const StorageInspection inspection = inspect();
    // Two plain files, a hidden one and a staging folder make 4, so hidden entries and folders are
    // counted as well.
    EXPECT_EQ(inspection.quarantineCount, 4);
    // Six image problems and two open captures make 8. This has to be an ASSERT, because the code
    // below indexes the list up to 7.
    ASSERT_EQ(inspection.problems.size(), damagedTickets.size() + 2);
    for (qsizetype i = 0; i < damagedTickets.size(); ++i) {
        const StorageProblem& problem = inspection.problems[i];
        EXPECT_EQ(problem.ticketID, damagedTickets[i]) << i;
        EXPECT_EQ(problem.kind, StorageProblem::Kind::image) << i;
        EXPECT_TRUE(problem.canChooseFile);
        EXPECT_EQ(problem.workTitle, "작업");
        EXPECT_EQ(problem.note, "메모");
        EXPECT_EQ(problem.title(), QStringLiteral("보관한 이미지가 없거나 손상됨"));
    }
    EXPECT_TRUE(inspection.problems[damagedTickets.size() - 1].canUseStoredCopy);  // intact, only marked missing
    EXPECT_FALSE(inspection.problems[0].canUseStoredCopy);

    // Captures follow the images, so index 6 is the failed ticket and index 7 the one still
    // capturing.
    const StorageProblem& fromPending = inspection.problems[damagedTickets.size()];
    EXPECT_EQ(fromPending.id(), failed.id + ":capture");
    EXPECT_TRUE(fromPending.canUseStoredCopy);
    EXPECT_TRUE(fromPending.canChooseFile);
    const StorageProblem& open = inspection.problems[damagedTickets.size() + 1];
    EXPECT_EQ(open.ticketID, capturing.id);
    // No image was ever staged for this ticket, so there is no stored copy to offer, and a chosen
    // file is not accepted for it either.
    EXPECT_FALSE(open.canUseStoredCopy);
    EXPECT_FALSE(open.canChooseFile);
    EXPECT_EQ(std::count_if(inspection.problems.begin(), inspection.problems.end(),
                            [&](const StorageProblem& p) { return p.ticketID == *intact.assetID || p.ticketID == cancelled.id; }),
              0);

    EXPECT_EQ(StorageProblem::kindFromRaw("importedSource"), StorageProblem::Kind::importedSource);
    EXPECT_FALSE(StorageProblem::kindFromRaw("other").has_value());

    // A library folder that is a symbolic link stops the inspection.
    QDir(library->root()).rename("imports", "real-imports");
    // All images can still be reached through the link, so the error below comes from the link
    // itself and not from missing files.
    ASSERT_EQ(::symlink(QFile::encodeName(library->root() + "/real-imports").constData(),
                        QFile::encodeName(library->root() + "/imports").constData()), 0);
    EXPECT_EQ(repairOutcome([&] { inspect(); }), QString("DocumentError:%1").arg(int(DocumentError::Code::invalidTarget)));
}

TEST_F(StorageRepairTest, RepairReplacesOnlyWithTheRecordedImageAndNeverDeletes) {
    const QByteArray png = quillstone::testing::solidPng(30, 20, qRgb(200, 100, 50));
    const CaptureItem item = saved(png);
    const QString id = *item.assetID;
    const QString original = storage->originalPath(id);
    StorageRepairService service(*storage);

    // Intact and ready: nothing changes.
    const ino_t before = inodeOf(original);
    service.repair(problemOf(id, StorageProblem::Kind::image), std::nullopt);
    // The same inode together with an empty quarantine shows that the file was neither rewritten
    // by a move nor set aside.
    EXPECT_EQ(inodeOf(original), before);
    EXPECT_TRUE(entriesOf(quarantine()).isEmpty());

    // Marked missing while intact: the file stays, the row becomes ready.
    library->exec("UPDATE image_assets SET status = 'missing' WHERE id = ?", id);
    service.repair(problemOf(id, StorageProblem::Kind::image), std::nullopt);
    EXPECT_EQ(inodeOf(original), before);
    EXPECT_EQ(journal->asset(id)->status, AssetStatus::ready);

    // Damaged with no stored copy: a chosen file must be the recorded bytes.
    QByteArray damaged = png;
    // Again one bit at the same length. The damaged bytes are kept to be compared with the file
    // later found in quarantine.
    damaged[damaged.size() - 20] = char(damaged[damaged.size() - 20] ^ 0x10);
    writeFile(original, damaged);
    EXPECT_EQ(repairOutcome([&] { service.repair(problemOf(id, StorageProblem::Kind::image), std::nullopt); }),
              storageError(ImageStorageError::Code::missingFile));
    // Encodes the same pixels again with another compression setting. The result looks identical
    // but has other bytes, which is the case the hash has to refuse.
    const QByteArray sameLook = [&] {
        QImage image = QImage::fromData(png);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 0);
        return bytes;
    }();
    // Guards the next check: if both encodings gave equal bytes, the refusal below could not be
    // tested.
    ASSERT_NE(sameLook, png);
    writeFile(dir.path() + "/other.png", sameLook);
    EXPECT_EQ(repairOutcome([&] { service.repair(problemOf(id, StorageProblem::Kind::image), dir.path() + "/other.png"); }),
              storageError(ImageStorageError::Code::hashMismatch));
    // A refused file must leave the damaged original where it was, not move it aside first.
    EXPECT_EQ(readFile(original), damaged);

    writeFile(dir.path() + "/chosen.png", png);
    service.repair(problemOf(id, StorageProblem::Kind::image), dir.path() + "/chosen.png");
    EXPECT_EQ(readFile(original), png);
    EXPECT_EQ(journal->asset(id)->status, AssetStatus::ready);
    const QStringList aside = entriesOf(quarantine());
    // One entry in total: the damaged original. The refused attempts before it left nothing here,
    // and the successful one left no staging folder.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(aside[0].startsWith("repair-") && aside[0].endsWith("-" + id + ".png")) << aside[0].toStdString();
    EXPECT_EQ(readFile(quarantine() + "/" + aside[0]), damaged);
    EXPECT_TRUE(inspect().problems.isEmpty());

    // Exporting never replaces a file.
    writeFile(dir.path() + "/taken.png", "keep");
    EXPECT_EQ(repairOutcome([&] { service.exportStoredCopy(problemOf(id, StorageProblem::Kind::image), dir.path() + "/taken.png"); }),
              QString("DocumentError:%1").arg(int(DocumentError::Code::targetExists)));
    EXPECT_EQ(readFile(dir.path() + "/taken.png"), "keep");
    service.exportStoredCopy(problemOf(id, StorageProblem::Kind::image), dir.path() + "/exported.png");
    EXPECT_EQ(readFile(dir.path() + "/exported.png"), png);
}

TEST_F(StorageRepairTest, AnInterruptedRepairIsFinishedByRunningItAgain) {
    const QByteArray png = quillstone::testing::solidPng(12, 34, qRgb(0, 50, 250));
    const CaptureItem item = saved(png);
    const QString id = *item.assetID;
    const QString original = storage->originalPath(id);
    writeFile(dir.path() + "/chosen.png", png);
    StorageRepairService service(*storage);

    // Killed after the damaged original was moved aside and before the copy
    // was moved in: the asset is marked missing, a staging folder is left.
    library->exec("UPDATE image_assets SET status = 'missing' WHERE id = ?", id);
    const QString leftover = quarantine() + "/repair-staging-" + newIdentifier();
    QDir().mkpath(leftover);
    writeFile(leftover + "/copy", png);
    QFile::rename(original, quarantine() + "/repair-" + newIdentifier() + "-" + id + ".png");
    // The absent file and the missing status belong to one asset and make one problem. The
    // leftover staging folder adds none.
    ASSERT_EQ(inspect().problems.size(), 1);
    service.repair(problemOf(id, StorageProblem::Kind::image), dir.path() + "/chosen.png");
    EXPECT_EQ(readFile(original), png);
    EXPECT_EQ(journal->asset(id)->status, AssetStatus::ready);
    EXPECT_TRUE(inspect().problems.isEmpty());
    EXPECT_EQ(readFile(leftover + "/copy"), png);  // nothing of the library is deleted

    // Killed after the move but before the asset was marked available again.
    library->exec("UPDATE image_assets SET status = 'missing' WHERE id = ?", id);
    // The original is already back in place, so no file has to be chosen and only the status is
    // left to correct.
    service.repair(problemOf(id, StorageProblem::Kind::image), std::nullopt);
    EXPECT_EQ(journal->asset(id)->status, AssetStatus::ready);
}

TEST_F(StorageRepairTest, UnfinishedCapturesAreCompletedWithManualDelivery) {
    const QByteArray png = quillstone::testing::solidPng(16, 16, qRgb(3, 4, 5));
    // Immediate delivery is chosen on purpose: only then does a manual policy on the repaired item
    // show that the repair changed it.
    Destination destination{"C", "O", "T", "P", DeliveryPolicy::immediately};
    const Project delivered = library->store().createProject("전달", destination);
    const Work target = library->store().createWork(delivered.id, "작업");
    const CaptureTicket failed = journal->beginCapture(target.id);
    // The result of stage() is not passed to prepareCapture here, unlike in the inspection test.
    // The capture has to be completed from the file in "pending".
    storage->stage(png, failed.id);
    journal->stopCapture(failed.id, QStringLiteral("저장 실패"));
    // A stray original that is not this image is moved aside, not deleted.
    writeFile(storage->originalPath(failed.id), "stray");

    StorageRepairService service(*storage);
    const StorageInspection inspection = service.inspect();
    ASSERT_EQ(inspection.problems.size(), 1);
    service.repair(inspection.problems[0], std::nullopt);

    EXPECT_EQ(journal->captureTicket(failed.id).status, CaptureStatus::ready);
    EXPECT_EQ(readFile(storage->originalPath(failed.id)), png);
    const CaptureItem item = library->store().item(journal->captureTicket(failed.id).itemID);
    ASSERT_TRUE(item.destinationJSON.has_value());
    EXPECT_EQ(Destination::fromJson(*item.destinationJSON).policy, DeliveryPolicy::manual);
    // The manual policy must also hold in practice: completing an old capture may not queue a
    // delivery that the user no longer expects.
    EXPECT_TRUE(library->store().jobs().empty());
    // The filter matches any name containing "repair-", staging folders included. One hit
    // therefore means that the stray file was set aside and no staging folder remained.
    EXPECT_EQ(entriesOf(quarantine()).filter("repair-").size(), 1);
    EXPECT_TRUE(service.inspect().problems.isEmpty());

    // Imported sources need the user's file; a cancelled ticket cannot be repaired.
    EXPECT_EQ(repairOutcome([&] { service.repair(problemOf(failed.id, StorageProblem::Kind::importedSource), std::nullopt); }),
              storageError(ImageStorageError::Code::missingFile));
    const CaptureTicket cancelled = journal->beginCapture(target.id);
    journal->stopCapture(cancelled.id, std::nullopt);
    EXPECT_EQ(repairOutcome([&] { service.repair(problemOf(cancelled.id, StorageProblem::Kind::capture), std::nullopt); }),
              QString("StoreError:%1").arg(int(StoreError::Code::invalidTransition)));
}
