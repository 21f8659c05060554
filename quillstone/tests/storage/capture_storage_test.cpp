/*
 * Drives saving, staging, promoting, importing and recovery against a real database file and asset
 * folder, and checks both sides: the ticket and asset rows, and the bytes, names and modes on
 * disk. The ticket ID ties the two together, since it names the pending file, the original, the
 * kept import source and the asset row. The crash tests run stage, prepare, promote and commit by
 * hand in a child process, kill it after a chosen step, reopen the library and compare what
 * recover() reports with a table of expected outcomes.
 */
#include "library_fixture.h"

#include "storage/image_import.h"
#include "storage/image_storage_error.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillstone;

using CaptureStorageTest = LibraryTest;

namespace {

// Sets the file mode mask for one scope and puts the old one back, even when a failed assertion
// leaves the test early. The mask belongs to the whole process, so it also affects files made by
// other threads meanwhile.
class Umask {
public:
    // umask() returns the previous mask while installing the new one, so a single call both saves
    // and sets.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

// Under mask 022 a file requested with 0666 would end up 0644 and a folder requested with 0777
// would be 0755. Seeing 0600 and 0700 therefore shows that the storage code asks for private modes
// itself and does not lean on the user's mask.
TEST_F(CaptureStorageTest, SavingIsRepeatableAndWritesPrivateFiles) {
    Umask umask(022);
    // Declared before the store and storage that use it, so it is destroyed last and the folder is
    // removed only after both are gone.
    fixtures::TempDir fresh;
    NotebookStore other(fresh.file(QStringLiteral("notebook.sqlite")));
    CaptureStorage created(fresh.file(QStringLiteral("assets")), other);
    // The empty name stands for the assets folder itself; the others are its subfolders, which
    // must exist as soon as the storage object is constructed.
    for (const char* name : {"", "/pending", "/originals", "/quarantine", "/imports"})
        EXPECT_EQ(fixtures::modeOf(fresh.file(QStringLiteral("assets")) + QLatin1String(name)), 0700) << name;

    const QByteArray png = fixtures::gradientPng(48, 32);
    const CaptureTicket ticket = journal().beginCapture(workID);
    const CaptureItem item = storage->save(png, ticket);
    // The same bytes with the same ticket are accepted again and give back the same item, so a
    // caller may retry a save that already went through.
    EXPECT_EQ(storage->save(png, ticket), item);
    EXPECT_EQ(store->item(item.id), item);
    EXPECT_EQ(fixtures::readAll(storage->originalPath(ticket.id)), png);
    EXPECT_EQ(fixtures::modeOf(storage->originalPath(ticket.id)), 0600);
    EXPECT_TRUE(fixtures::entries(folder("pending")).isEmpty());
    EXPECT_EQ(journal().asset(ticket.id)->status, AssetStatus::ready);

    // Seed 9 changes the pixels but not the size. A finished ticket stays bound to its first
    // digest, so the retry is refused as a mismatch and not taken as a new version.
    EXPECT_EQ(errorCode<ImageStorageError>([&] { storage->save(fixtures::gradientPng(48, 32, 9), ticket); }),
              ImageStorageError::Code::hashMismatch);

    // A stopped ticket accepts neither a full save nor a bare stage. The error comes from the
    // store, not from the image checks, and the pending folder must still be empty afterwards.
    const CaptureTicket cancelled = journal().beginCapture(workID);
    journal().stopCapture(cancelled.id, std::nullopt);
    EXPECT_EQ(errorCode<StoreError>([&] { storage->save(png, cancelled); }), StoreError::Code::invalidTransition);
    EXPECT_EQ(errorCode<StoreError>([&] { storage->stage(png, cancelled.id); }), StoreError::Code::invalidTransition);
    EXPECT_TRUE(fixtures::entries(folder("pending")).isEmpty());
}

// Follows one ticket through stage and promote by hand, to check that neither step overwrites
// different bytes already lying under the ticket's name.
TEST_F(CaptureStorageTest, StagingOtherBytesKeepsTheFirstAndPromotionChecksOriginals) {
    const QByteArray png = fixtures::gradientPng(20, 20, 1);
    const CaptureTicket ticket = journal().beginCapture(workID);
    const ImageAsset asset = storage->stage(png, ticket.id);
    EXPECT_EQ(storage->stage(png, ticket.id), asset);
    EXPECT_EQ(errorCode<ImageStorageError>([&] { storage->stage(fixtures::gradientPng(20, 20, 2), ticket.id); }),
              ImageStorageError::Code::hashMismatch);
    // The refused second stage must leave the first bytes in place, because the asset record
    // returned earlier describes them.
    EXPECT_EQ(fixtures::readAll(storage->pendingPath(ticket.id)), png);

    // An original that already holds other bytes is never replaced.
    fixtures::writeFile(storage->originalPath(ticket.id), fixtures::gradientPng(20, 20, 3));
    EXPECT_EQ(errorCode<ImageStorageError>([&] { storage->promote(asset); }), ImageStorageError::Code::hashMismatch);
    // After a refused promotion the staged file is the only good copy left, so it has to survive
    // the error.
    EXPECT_EQ(fixtures::readAll(storage->pendingPath(ticket.id)), png);
    // Once the original already holds the right bytes, promote succeeds without moving anything,
    // which is what a repeat after an interruption needs. The staged file is then a leftover that
    // promote itself does not remove.
    fixtures::writeFile(storage->originalPath(ticket.id), png);
    storage->promote(asset);
    EXPECT_EQ(fixtures::readAll(storage->pendingPath(ticket.id)), png);  // left where it was
}

// What recover() makes of a save interrupted after `step` steps by a killed process.
struct CrashCase {
    const char* name;
    bool import;         // an import ticket instead of a screen capture
    // capture: 0 open ticket, 1 half-written temporary file, 2 staged, 3 prepared, 4 promoted, 5 committed;
    // import: 0 open ticket, 1 source row recorded, 2 source file kept, 3 image staged and prepared, 5 committed
    int steps;
    // Applied by the parent after the child's death, so the database still describes a file that
    // is no longer there.
    bool deleteStaged;   // the staged file vanished before the restart
    CaptureStatus status;
    // True when recover() itself brings the ticket to ready. It is false for the committed cases,
    // which are ready before recovery starts.
    bool recovered;
    // Null means that no failure is expected; it also decides whether the ticket must appear in
    // the failed list.
    const char* failure; // the failure text when the ticket ends failed
    int quarantined;
};

class CrashRecoveryTest : public LibraryTest, public ::testing::WithParamInterface<CrashCase> {};

// The parent makes the ticket and closes the library, a forked child performs the first steps and
// kills itself, then the parent reopens the same files and recovers. SIGKILL lets no destructor
// run in the child, so open files and database state are left as a sudden end leaves them.
TEST_P(CrashRecoveryTest, EndsInTheOutcomeOfItsStep) {
    const CrashCase c = GetParam();
    const QByteArray png = fixtures::gradientPng(64, 40, 7);
    const QByteArray jpeg = fixtures::jpeg(64, 40);
    const CaptureTicket ticket = c.import ? journal().beginImport(workID) : journal().beginCapture(workID);
    const QString dbPath = dir.file(QStringLiteral("notebook.sqlite"));
    const QString root = assets();
    // An SQLite connection must not be carried across fork(), so the library is closed first and
    // the child opens its own connection from the saved path.
    close();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NotebookStore childStore(dbPath);
        CaptureStorage childStorage(root, childStore);
        CaptureJournal childJournal(childStore);
        // A capture stores its PNG as given, while an import stores the normalised PNG and keeps
        // the JPEG beside it as the source.
        QByteArray image = png;
        if (c.import) {
            const ImportedSource source{ticket.id, Sha256::hex(jpeg), jpeg.size(), QStringLiteral("public.jpeg")};
            image = ImageImport::normalize(jpeg).png;
            if (c.steps >= 1) childJournal.prepareImportedSource(source);
            if (c.steps >= 2) childStorage.writeImportedSource(jpeg, source);
        } else if (c.steps == 1) {
            // Writes half of the PNG under a temporary name that holds no ticket ID. Recovery
            // therefore cannot link it to the ticket: the file is quarantined and the ticket is
            // cancelled.
            UniqueFd fd = createExclusive(temporaryPathIn(root + QStringLiteral("/pending")));
            writeAll(fd.get(), png.left(png.size() / 2));
        }
        // Staging is step 2 for a capture but step 3 for an import, which has two source steps
        // before it. An import with steps = 3 thus stages and prepares in one go, while a capture
        // with steps = 2 stages and stops before prepareCapture.
        if (c.steps >= (c.import ? 3 : 2)) {
            const ImageAsset asset = childStorage.stage(image, ticket.id);
            if (c.steps >= 3) childJournal.prepareCapture(ticket.id, asset);
            if (c.steps >= 4) childStorage.promote(asset);
            if (c.steps >= 5) childJournal.commitCapture(ticket.id);
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child ends itself with SIGKILL after its last step, so another exit status means that
    // the intended state was not reached and the checks below would mean nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    if (c.deleteStaged) QFile::remove(root + QStringLiteral("/pending/") + ticket.id + QStringLiteral(".png"));
    open();
    const CaptureRecovery result = storage->recover();
    const CaptureTicket after = journal().captureTicket(ticket.id);
    EXPECT_EQ(after.status, c.status);
    // The two lists hold different IDs: recovered names items, failed names tickets.
    EXPECT_EQ(result.recovered, c.recovered ? std::vector<QString>{ticket.itemID} : std::vector<QString>{});
    EXPECT_EQ(result.failed, c.failure ? std::vector<QString>{ticket.id} : std::vector<QString>{});
    EXPECT_EQ(result.quarantined, c.quarantined);
    EXPECT_TRUE(result.missing.empty());
    if (c.status == CaptureStatus::ready) {
        EXPECT_EQ(store->item(ticket.itemID).assetID, ticket.id);
        // For an import the stored original is the re-encoded PNG, so the comparison with the
        // input bytes is made on the kept source file.
        if (c.import) {
            EXPECT_EQ(fixtures::readAll(storage->importedSourcePath(ticket.id)), jpeg);
        } else {
            EXPECT_EQ(fixtures::readAll(storage->originalPath(ticket.id)), png);
        }
        // Also holds when the child was killed between staging and commit: recovery must leave no
        // staged copy behind once the ticket is ready.
        EXPECT_TRUE(fixtures::entries(folder("pending")).isEmpty());
    }
    if (c.failure) {
        EXPECT_EQ(after.failure, QString::fromUtf8(c.failure));
    }

    // A second run finds nothing left to do.
    EXPECT_EQ(storage->recover(), CaptureRecovery{});
}

// A staged file is enough to finish a capture even without a prepared row, as "Staged" shows. A
// prepared row whose file is gone ends failed, and so does an import whose source row has no file.
// With only an open ticket there is nothing to finish, so it is cancelled. The first member also
// becomes the test name, so it must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Steps, CrashRecoveryTest,
    ::testing::Values(
        CrashCase{"TicketOnly", false, 0, false, CaptureStatus::cancelled, false, nullptr, 0},
        CrashCase{"HalfWritten", false, 1, false, CaptureStatus::cancelled, false, nullptr, 1},
        CrashCase{"Staged", false, 2, false, CaptureStatus::ready, true, nullptr, 0},
        CrashCase{"Prepared", false, 3, false, CaptureStatus::ready, true, nullptr, 0},
        CrashCase{"PreparedStagedFileLost", false, 3, true, CaptureStatus::failed, false,
                  "저장된 이미지 파일을 찾을 수 없습니다.", 0},
        CrashCase{"Promoted", false, 4, false, CaptureStatus::ready, true, nullptr, 0},
        CrashCase{"Committed", false, 5, false, CaptureStatus::ready, false, nullptr, 0},
        CrashCase{"ImportTicketOnly", true, 0, false, CaptureStatus::cancelled, false, nullptr, 0},
        CrashCase{"ImportRowRecorded", true, 1, false, CaptureStatus::failed, false, "파일을 읽거나 쓰지 못했습니다.", 0},
        CrashCase{"ImportSourceKept", true, 2, false, CaptureStatus::ready, true, nullptr, 0},
        CrashCase{"ImportPrepared", true, 3, false, CaptureStatus::ready, true, nullptr, 0},
        CrashCase{"ImportCommitted", true, 5, false, CaptureStatus::ready, false, nullptr, 0}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// Saves twelve captures, damages those at indexes 2, 5 and 9, and expects them reported in the
// order they were created. The lists from recover(4) and recover(1) must be equal, so the argument
// may change neither which assets are found nor their order.
TEST_F(CaptureStorageTest, RecoveryMarksChangedOriginalsMissingInTableOrderAndBackWhenRestored) {
    std::vector<CaptureTicket> tickets;
    std::vector<QByteArray> pngs;
    // The loop index serves as the seed, so each capture has its own bytes and digest.
    for (int i = 0; i < 12; ++i) {
        pngs.push_back(fixtures::gradientPng(16, 16, i));
        tickets.push_back(journal().beginCapture(workID));
        storage->save(pngs.back(), tickets.back());
    }
    // Damage three of them in different ways.
    fixtures::writeFile(storage->originalPath(tickets[2].id), fixtures::gradientPng(16, 16, 50));
    // The three kinds of damage are a valid PNG with other pixels, a file that is gone and bytes
    // that are no image. All of them end as missing.
    QFile::remove(storage->originalPath(tickets[5].id));
    fixtures::writeFile(storage->originalPath(tickets[9].id), "garbage");

    const CaptureRecovery result = storage->recover(4);
    EXPECT_EQ(result.missing, (std::vector<QString>{tickets[2].id, tickets[5].id, tickets[9].id}));
    EXPECT_EQ(journal().asset(tickets[2].id)->status, AssetStatus::missing);
    EXPECT_EQ(storage->recover(1).missing, result.missing);  // listed again at every opening

    // Putting the exact bytes back is enough: the next recovery sets the asset to ready again, so
    // missing is not a final state.
    fixtures::writeFile(storage->originalPath(tickets[2].id), pngs[2]);
    EXPECT_EQ(storage->recover().missing, (std::vector<QString>{tickets[5].id, tickets[9].id}));
    EXPECT_EQ(journal().asset(tickets[2].id)->status, AssetStatus::ready);
}

// Six strays are planted: a text file, a leftover temporary file, a name in Hangul, a known ID
// with a second extension, a name that is not valid UTF-8, and a folder. Each must be moved to
// quarantine and counted once.
TEST_F(CaptureStorageTest, RecoveryQuarantinesStrayFilesUnderSafeNames) {
    const CaptureTicket saved = journal().beginCapture(workID);
    storage->save(fixtures::gradientPng(8, 8), saved);
    // Staged before the ticket is stopped, since a stopped ticket refuses staging. This leaves a
    // pending file whose ticket is known but cancelled, which must not count as a stray.
    const CaptureTicket cancelled = journal().beginCapture(workID);
    storage->stage(fixtures::gradientPng(8, 8, 1), cancelled.id);
    journal().stopCapture(cancelled.id, std::nullopt);

    fixtures::writeFile(folder("originals") + QStringLiteral("/notes.txt"), "stray");
    fixtures::writeFile(folder("pending") + QStringLiteral("/write-") + newIdentifier(), "half");
    fixtures::writeFile(folder("imports") + QStringLiteral("/사진 1.png"), "hangul");
    // Only the last extension is dropped when a name is matched, so this one yields the ID plus
    // ".png", which is no ticket's ID.
    fixtures::writeFile(folder("originals") + QLatin1Char('/') + saved.id + QStringLiteral(".png.bak"), "second ext");
    // Built as raw bytes because a QString could not carry the invalid sequence through to the
    // file system unchanged.
    const QByteArray rawName = QFile::encodeName(folder("originals")) + "/bad\xff\xfe name";
    // If open() fails it returns -1, close(-1) fails too, and the assertion catches both.
    ASSERT_EQ(::close(::open(rawName.constData(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(folder("originals") + QStringLiteral("/folder")).constData(), 0700), 0);

    const CaptureRecovery result = storage->recover();
    EXPECT_EQ(result.quarantined, 6);
    EXPECT_TRUE(result.missing.empty());
    const QStringList quarantined = fixtures::entries(folder("quarantine"));
    ASSERT_EQ(quarantined.size(), 6);
    // A 36-character identifier, a hyphen, then the old name reduced to plain ASCII characters.
    const QRegularExpression safe(QStringLiteral("^[0-9A-F-]{36}-[A-Za-z0-9._-]+$"));
    for (const QString& name : quarantined) EXPECT_TRUE(safe.match(name).hasMatch()) << name.toStdString();
    // Files of known tickets stay, whatever their status.
    EXPECT_EQ(fixtures::entries(folder("originals")), QStringList{saved.id + QStringLiteral(".png")});
    EXPECT_EQ(fixtures::entries(folder("pending")), QStringList{cancelled.id + QStringLiteral(".png")});
    EXPECT_EQ(storage->recover(), CaptureRecovery{});
}

// Checks that an import leaves two things: the source file byte for byte, and a normalised PNG
// described by the asset row.
TEST_F(CaptureStorageTest, ImportKeepsTheUntouchedFileAndStoresTheNormalisedPng) {
    Umask umask(022);
    const QByteArray jpeg = fixtures::jpeg(40, 20, false, 6);
    const CaptureTicket ticket = journal().beginImport(workID);
    const CaptureItem item = storage->saveImported(jpeg, ticket);
    EXPECT_EQ(item.source, SourceKind::importedImage);
    const ImportedSource source = *journal().importedSource(ticket.id);
    EXPECT_EQ(source, (ImportedSource{ticket.id, Sha256::hex(jpeg), jpeg.size(), QStringLiteral("public.jpeg")}));
    const ImageAsset asset = *journal().asset(ticket.id);
    // The JPEG is stored as 40 x 20 with orientation 6, a quarter turn, so the normalised image is
    // 20 wide and 40 high.
    EXPECT_EQ(asset.width, 20);
    EXPECT_EQ(asset.height, 40);
    // One digest covers the PNG and the other the JPEG, so equal values would mean that the source
    // had been recorded as the image.
    EXPECT_NE(asset.sha256, source.sha256);
    EXPECT_EQ(fixtures::readAll(storage->importedSourcePath(ticket.id)), jpeg);
    EXPECT_EQ(fixtures::modeOf(storage->importedSourcePath(ticket.id)), 0600);
    EXPECT_EQ(fixtures::entries(folder("imports")), QStringList{ticket.id + QStringLiteral(".source")});
    EXPECT_EQ(storage->saveImported(jpeg, ticket), item);

    // A capture ticket is not an import; nothing is written.
    const CaptureTicket capture = journal().beginCapture(workID);
    EXPECT_EQ(errorCode<StoreError>([&] { storage->saveImported(jpeg, capture); }), StoreError::Code::invalidTransition);
    EXPECT_FALSE(journal().importedSource(capture.id));

    // Reading back checks the record before and after touching the file.
    ImportedSource empty = source;
    empty.byteCount = 0;
    // The file on disk is still intact here, so the mismatch can only come from the altered
    // record.
    EXPECT_EQ(errorCode<ImageStorageError>([&] { storage->readImportedSource(empty); }), ImageStorageError::Code::hashMismatch);
    QFile::remove(storage->importedSourcePath(ticket.id));
    // With a valid record and no file the error is a FileError, not an ImageStorageError.
    EXPECT_THROW(storage->readImportedSource(source), FileError);
    EXPECT_EQ(storage->recover().missingImportedSources, std::vector<QString>{ticket.id});
}

// Leaves three imports at different points and recovers them in one run, so the outcome of one
// must not disturb the others.
TEST_F(CaptureStorageTest, InterruptedImportsAreFinishedOrClosedAtTheNextOpening) {
    const QByteArray png = fixtures::gradientPng(30, 10, 4);
    const QByteArray jpeg = fixtures::jpeg(30, 10);
    CaptureJournal j = journal();

    // No row: cancelled. Row without its file: failed. Row and file: finished.
    const CaptureTicket noRow = j.beginImport(workID);
    const CaptureTicket rowOnly = j.beginImport(workID);
    // The row is recorded but writeImportedSource is not called, which leaves a promise of a file
    // that does not exist.
    j.prepareImportedSource(ImportedSource{rowOnly.id, Sha256::hex(png), png.size(), QStringLiteral("public.png")});
    const CaptureTicket rowAndFile = j.beginImport(workID);
    const ImportedSource kept{rowAndFile.id, Sha256::hex(jpeg), jpeg.size(), QStringLiteral("public.jpeg")};
    j.prepareImportedSource(kept);
    storage->writeImportedSource(jpeg, kept);

    // Other bytes for an interrupted import change nothing.
    EXPECT_EQ(errorCode<ImageStorageError>([&] { storage->saveImported(png, rowAndFile); }),
              ImageStorageError::Code::hashMismatch);

    // Runs after the refused save, so finishing the third import also shows that the refusal left
    // its row and source file usable.
    const CaptureRecovery result = storage->recover();
    EXPECT_EQ(result.recovered, std::vector<QString>{rowAndFile.itemID});
    EXPECT_EQ(result.failed, std::vector<QString>{rowOnly.id});
    EXPECT_EQ(j.captureTicket(noRow.id).status, CaptureStatus::cancelled);
    EXPECT_EQ(j.captureTicket(rowOnly.id).status, CaptureStatus::failed);
    EXPECT_EQ(store->item(rowAndFile.itemID).source, SourceKind::importedImage);
    EXPECT_EQ(fixtures::readAll(storage->importedSourcePath(rowAndFile.id)), jpeg);
}

TEST_F(CaptureStorageTest, AnEmptyLibraryRecoversToNothing) { EXPECT_EQ(storage->recover(), CaptureRecovery{}); }
