/*
 * Runs whole-library backup and restore through NotebookModel, with real files in temporary
 * folders. A backup or restore is started by a call that returns while the work goes on; the tests
 * wait until isBackingUp turns false and then read the outcome from the status or error message,
 * the open library and the files on disk. A restore adds a library beside the existing one and
 * opens it, so the tests also check that a refused or stopped run leaves the list, the open
 * library and the folders as they were.
 */
#include "util/backup_error.h"
#include "model_fixture.h"
#include "settings_test_support.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

#include <functional>
#include <utility>
#include <vector>

using namespace modeltest;
using quillstone::BackupError;

namespace {

// A library with three items, one captured image and two notes, and an empty folder outside it for
// backups. The model is declared after the fixture that supplies its services, so it is destroyed
// first.
struct BackupFixture {
    Fixture f;
    std::shared_ptr<fakes::FakeFileChooser> chooser = std::make_shared<fakes::FakeFileChooser>();
    std::unique_ptr<NotebookModel> model;
    QTemporaryDir outside;
    // Names a folder that does not exist yet: a backup refuses a target that is already there.
    QString target = outside.filePath(QStringLiteral("글리머패드 백업.capturebackup"));

    BackupFixture() {
        NotebookServices s = f.services();
        // Shared with the model, so a test can set the answers beforehand and read afterwards what
        // was asked.
        s.fileChooser = chooser;
        model = std::make_unique<NotebookModel>(std::move(s));
        const QString work = *model->selectedWorkID();
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(*model->store()).beginCapture(work);
        // Saving with the ticket completes the capture. A ticket left open would make every backup
        // from this fixture fail with activeCapture.
        model->storage()->save(quillstone::testing::solidPng(20, 20, qRgb(5, 6, 7)), ticket);
        addNotes(*model->store(), work, "백업할 메모", 2);
    }
    // Waits for the running backup or restore to end. Messages and files read before that belong
    // to unfinished work.
    bool settle() {
        return settingstest::waitFor([&] { return !model->isBackingUp(); });
    }
};

// Takes the sentence from the error class, so these tests check which error was reported and not
// its wording.
QString describe(BackupError::Code code) { return BackupError(code).description(); }

}  // namespace

TEST(BackupFlow, ABackupIsWrittenAndRestoredAsANewLibraryThatOpens) {
    BackupFixture c;
    // A leftover the library records nowhere is carried by the backup but not restored.
    writeFile(c.model->storage()->quarantineFolder() + QStringLiteral("/leftover.png"), "x");
    // The chooser answers with this path when the model asks where to save.
    c.chooser->saveAnswers = {c.target};
    c.model->chooseBackup(false);
    ASSERT_EQ(c.chooser->saveRequests.size(), 1);
    EXPECT_EQ(c.chooser->saveRequests[0].title, QStringLiteral("전체 보관함 백업"));
    EXPECT_EQ(c.chooser->saveRequests[0].suggestedName, QStringLiteral("글리머패드 백업.capturebackup"));
    // The call has returned but the work is still running: the model reports progress and allows
    // no second backup or restore meanwhile.
    EXPECT_TRUE(c.model->isBackingUp());
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("원본과 메모 백업 중"));
    EXPECT_FALSE(c.model->canManageBackup());
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("원본·메모·주석 백업을 저장했습니다. 저장 위치: ") + c.target);
    // Shown in the settings' library section too.
    EXPECT_EQ(c.model->statusMessage(NotebookModel::StatusRoom::libraries), c.model->statusMessage());
    EXPECT_FALSE(c.model->errorMessage());

    // The same folder again is refused by the backup itself.
    c.model->createBackup(c.target, std::nullopt);
    ASSERT_TRUE(c.settle());
    // The first backup's folder is the obstacle here. The failure also clears the earlier success
    // message, so the two are not shown together.
    EXPECT_EQ(c.model->errorMessage(), describe(BackupError::Code::targetExists));
    EXPECT_FALSE(c.model->statusMessage());
    // A refusal the settings' library section alone shows, until another error takes its place.
    EXPECT_EQ(c.model->errorRoom(), NotebookModel::StatusRoom::libraries);
    // A new error takes its own room with it; the room of the previous one does not stick.
    c.model->setErrorMessage(QStringLiteral("메모를 저장하지 못했습니다."));
    EXPECT_EQ(c.model->errorRoom(), NotebookModel::StatusRoom::work);

    const QString before = c.model->currentLibraryID();
    c.chooser->openAnswers = {QStringList{c.target}};
    c.model->chooseRestore();
    ASSERT_EQ(c.chooser->openRequests.size(), 1);
    // A backup is a folder, so the chooser has to offer folders instead of files.
    EXPECT_TRUE(c.chooser->openRequests[0].folders);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("새 보관함으로 복원 중"));
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.model->statusMessage(NotebookModel::StatusRoom::libraries),
              QStringLiteral("백업을 복원했습니다. 보관함 기록에 없는 파일 1개는 가져오지 않았습니다. "
                             "복원된 전송은 확인 전까지 멈춰 있습니다."));
    EXPECT_FALSE(QFileInfo::exists(c.model->storage()->quarantineFolder() + QStringLiteral("/leftover.png")));
    EXPECT_FALSE(c.model->errorMessage());
    // Restoring switches the model to the new library, whose data lies under the restored root and
    // not in the original's place.
    EXPECT_NE(c.model->currentLibraryID(), before);
    EXPECT_TRUE(c.model->dataDirectory()->startsWith(c.model->libraryLocations()->restoredRoot()));
    // In Qt's permission bits 0x0070 stands for the group and 0x0007 for others, so a zero result
    // means neither has any access.
    EXPECT_EQ(QFileInfo(c.model->libraryLocations()->restoredRoot()).permissions() & 0x0077, 0);
    // The image and the two notes; the leftover file is not an item.
    EXPECT_EQ(c.model->items().size(), 3u);
    // The list names the backup the library came from.
    const auto restored = std::find_if(c.model->libraries().begin(), c.model->libraries().end(),
                                       [&](const auto& library) { return library.id == c.model->currentLibraryID(); });
    ASSERT_NE(restored, c.model->libraries().end());
    // The backup's name stands between U+2068 and U+2069, which isolate its writing direction from
    // the text around it. completeBaseName drops the last suffix, .capturebackup.
    EXPECT_TRUE(restored->title.startsWith(QStringLiteral("복원 · \u2068") + QFileInfo(c.target).completeBaseName() +
                                          QStringLiteral("\u2069 · ")))
        << restored->title.toStdString();

    // The same backup again makes no second copy: the library restored from
    // it is opened (or stays open) and the person is told so.
    const QString restoredID = c.model->currentLibraryID();
    // openFirst picks the library that is open when the restore runs. With the restored one open
    // the model stays there; with the original open it has to switch. The two sentences tell these
    // apart.
    struct Again {
        QString openFirst;
        QString status;
    };
    for (const Again& again :
         {Again{restoredID, QStringLiteral("이 백업은 이미 복원했습니다. 지금 열린 보관함이 그 복원본입니다.")},
          Again{before, QStringLiteral("이 백업은 이미 복원했습니다. 새로 만들지 않고 복원해 둔 보관함을 열었습니다.")}}) {
        SCOPED_TRACE(again.status.toStdString());
        c.model->openLibrary(again.openFirst);
        c.chooser->openAnswers = {QStringList{c.target}};
        c.model->chooseRestore();
        ASSERT_TRUE(c.settle());
        EXPECT_FALSE(c.model->errorMessage());
        EXPECT_EQ(c.model->statusMessage(), again.status);
        EXPECT_EQ(c.model->currentLibraryID(), restoredID);
        // Counts folders on disk, so a second copy would be noticed even if the list did not show
        // it.
        EXPECT_EQ(QDir(c.model->libraryLocations()->restoredRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }
}

TEST(BackupFlow, AnOpenCaptureTicketOrABusyModelStopsTheBackup) {
    BackupFixture c;
    // The ticket is dropped without saving an image, so the journal still holds a capture in
    // progress.
    quillstone::CaptureJournal(*c.model->store()).beginCapture(*c.model->selectedWorkID());
    c.model->createBackup(c.target, std::nullopt);
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.model->errorMessage(), describe(BackupError::Code::activeCapture));
    // The refusal comes without leaving a target folder behind.
    EXPECT_FALSE(QFileInfo::exists(c.target));

    // While the model is importing, neither request gets as far as opening the file chooser.
    c.model->testAccess().setImporting(true);
    c.model->chooseBackup(true);
    c.model->chooseRestore();
    EXPECT_TRUE(c.chooser->saveRequests.isEmpty());
    EXPECT_TRUE(c.chooser->openRequests.isEmpty());
}

// A quit stops a running backup or restore instead of waiting for it (a
// restart still waits): the unfinished folder goes, nothing is reported
// damaged or failed, and the library stays as it was.
TEST(BackupFlow, AQuitStopsABackupOrARestoreAndLeavesNothingBehind) {
    BackupFixture c;
    // A finished backup, needed as the source for the restore run and as the one entry that must
    // survive in the outside folder.
    c.model->createBackup(c.target, std::nullopt);
    ASSERT_TRUE(c.settle());
    ASSERT_FALSE(c.model->errorMessage());
    const QString library = c.model->currentLibraryID();
    const QString restored = c.model->libraryLocations()->restoredRoot();
    // Hidden and system entries are listed too, so a leftover under a dotted name or a broken link
    // would not be missed.
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };

    const QString second = c.outside.filePath(QStringLiteral("두 번째.capturebackup"));
    const std::vector<std::pair<const char*, std::function<void()>>> runs = {
        {"backup", [&] { c.model->createBackup(second, std::nullopt); }},
        {"restore", [&] { c.model->restoreBackup(c.target); }},
    };
    for (const auto& [name, start] : runs) {
        SCOPED_TRACE(name);
        start();
        // The run must still be going at this point, or the quit below would have nothing to stop.
        ASSERT_TRUE(c.model->isBackingUp());
        EXPECT_FALSE(c.model->prepareForRestart());
        EXPECT_EQ(c.model->errorMessage(), QStringLiteral("백업·복원이 끝난 뒤 종료해 주세요."));
        // The refused restart left its message. It is cleared so that the check further down
        // judges the quit alone.
        c.model->setErrorMessage(std::nullopt);
        // Agreeing to quit does not mean the worker has ended, so the folders are compared after
        // settling.
        EXPECT_TRUE(c.model->prepareToQuit());
        ASSERT_TRUE(c.settle());
        EXPECT_EQ(c.model->errorMessage(), std::nullopt);
        EXPECT_EQ(c.model->statusMessage(), std::nullopt);
        // The last part of the target path is the first backup's folder name; the stopped second
        // backup must have left no entry beside it.
        EXPECT_EQ(entries(c.outside.path()), QStringList{c.target.section(QLatin1Char('/'), -1)});
        EXPECT_TRUE(entries(restored).isEmpty()) << entries(restored).join(' ').toStdString();
        EXPECT_EQ(c.model->currentLibraryID(), library);
        // Items are added up over all active works, so one that moved or got lost during the
        // stopped run would change the total of 3.
        std::size_t stored = 0;
        for (const quillstone::Work& work : c.model->store()->activeWorks())
            stored += c.model->store()->items(work.id).size();
        EXPECT_EQ(stored, 3u);
    }
}

namespace {

// Every entry under `folder` whose mode is not 0600 (files) or 0700 (folders),
// as "path mode" lines.
QStringList looseEntries(const QString& folder) {
    // The folder itself is not among the entries; its own mode needs a separate check with modeOf.
    QStringList loose;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat describes a link rather than its target. An entry that has gone since it was
        // listed is passed over.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        // 07777 keeps the set-ID and sticky bits as well, so a folder of mode 02700 counts as
        // loose.
        const int mode = int(st.st_mode & 07777);
        // Modes are printed in octal: a file left at 0644 appears as its path below the folder
        // followed by 644.
        if (mode != (S_ISDIR(st.st_mode) ? 0700 : 0600))
            loose << QStringLiteral("%1 %2").arg(path.mid(folder.size())).arg(mode, 0, 8);
    }
    return loose;
}

// Returns -1 for a path that cannot be read. No expected mode equals that, so a missing file fails
// the comparison.
int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

// Another local user reads nothing of a library: not its database, journal,
// images, backup or restored copy, whatever the umask. The folder the person
// chose keeps the mode they gave it.
TEST(BackupFlow, LibraryBackupAndRestoreArePrivateWhateverTheUmask) {
    // A file created with the usual 0666 would come out as 0644 under the first mask and 0664
    // under the second. Reaching 0600 under both shows that the mode does not depend on the mask.
    for (const mode_t umask : {mode_t(022), mode_t(002)}) {
        SCOPED_TRACE(umask);
        // The mask belongs to the whole process, so the old one is kept and put back at the end of
        // the pass.
        const mode_t previous = ::umask(umask);
        Fixture f;
        ASSERT_TRUE(QDir().mkpath(f.root));
        // Set explicitly, because the mode a new folder gets depends on the mask: 0777 becomes
        // 0775 under 002. The value must still be there after the library, backup and restore have
        // been written.
        ASSERT_EQ(::chmod(QFile::encodeName(f.root).constData(), 0755), 0);
        auto chooser = std::make_shared<fakes::FakeFileChooser>();
        NotebookServices services = f.services();
        services.fileChooser = chooser;
        auto model = std::make_unique<NotebookModel>(std::move(services));
        ASSERT_TRUE(model->store());
        const QString work = *model->selectedWorkID();
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(*model->store()).beginCapture(work);
        model->storage()->save(quillstone::testing::solidPng(20, 20, qRgb(5, 6, 7)), ticket);
        addNotes(*model->store(), work, "남이 읽으면 안 되는 메모", 1);

        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("백업.capturebackup"));
        model->createBackup(target, std::nullopt);
        ASSERT_TRUE(settingstest::waitFor([&] { return !model->isBackingUp(); }));
        ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
        model->restoreBackup(target);
        ASSERT_TRUE(settingstest::waitFor([&] { return !model->isBackingUp(); }));
        ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
        ASSERT_TRUE(model->dataDirectory()->startsWith(model->libraryLocations()->restoredRoot()));

        EXPECT_EQ(modeOf(f.root), 0755);
        EXPECT_EQ(modeOf(f.root + "/notebook.sqlite"), 0600);
        EXPECT_EQ(modeOf(*model->dataDirectory() + "/notebook.sqlite"), 0600);
        EXPECT_EQ(modeOf(target + "/notebook.sqlite"), 0600);
        EXPECT_EQ(modeOf(target), 0700);
        EXPECT_EQ(looseEntries(f.root), QStringList());
        EXPECT_EQ(looseEntries(target), QStringList());
        // The model goes before the mask is put back, so anything written while it closes still
        // falls under the mask being tested.
        model.reset();
        ::umask(previous);
    }
}

namespace {

// A file that cannot be opened reads as empty, so callers that need content check for that.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies a backup folder (one level of "assets" folders) to `to`.
void copyBackup(const QString& from, const QString& to) {
    // Just files are visited, so an empty folder in the backup does not reach the copy.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // What remains of the path after the source folder starts with a slash and can be appended
        // to the new folder as it is.
        writeFile(to + path.mid(from.size()), readAll(path));
    }
}

}  // namespace

// A backup damaged on its way (a manifest that is not one, one written by a
// newer version, a path out of the backup or a file that is a link) is
// refused with its own sentence, and no library is added.
TEST(BackupFlow, ADamagedBackupIsRefusedWithItsOwnSentence) {
    BackupFixture c;
    c.model->createBackup(c.target, std::nullopt);
    ASSERT_TRUE(c.settle());
    ASSERT_FALSE(c.model->errorMessage());
    const QString manifestPath = c.target + QStringLiteral("/backup.json");
    const QByteArray manifest = readAll(manifestPath);
    ASSERT_FALSE(manifest.isEmpty());
    // An image file the manifest lists.
    QString asset;
    for (QDirIterator it(c.target + QStringLiteral("/assets"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        // Cuts off the backup folder and the slash after it, leaving the relative form the
        // manifest uses.
        const QString path = it.next().mid(c.target.size() + 1);
        // The manifest writes slashes escaped, so assets/a.png has to be looked for as
        // "assets\/a.png". The quotes make the whole value match, not part of a longer path.
        if (manifest.contains(("\"" + QString(path).replace("/", "\\/") + "\"").toUtf8())) asset = path;
    }
    ASSERT_FALSE(asset.isEmpty()) << manifest.toStdString();

    // Damage receives the folder of a fresh copy and may change it freely; sentence is the error
    // the restore must then give.
    struct Case {
        const char* name;
        std::function<void(const QString& backup)> damage;
        const char* sentence;
    };
    // The manifest as JSON, changed by `change`, written back in place.
    const auto rewriteManifest = [](const QString& backup, const std::function<void(QJsonObject&)>& change) {
        QJsonObject root = QJsonDocument::fromJson(readAll(backup + QStringLiteral("/backup.json"))).object();
        // Text that does not parse gives an empty object. Without this check the change would be
        // written into an otherwise empty manifest and test a different kind of damage.
        ASSERT_FALSE(root.isEmpty());
        change(root);
        writeFile(backup + QStringLiteral("/backup.json"), QJsonDocument(root).toJson());
    };
    // Some damage lies in the manifest and some in the files it lists, and the expected sentence
    // tells which. Cut JSON and a missing files list share one sentence, a newer format has its
    // own, a forbidden path and a link share another, and damaged content names the work or the
    // database file.
    const std::vector<Case> cases = {
        {"manifest not JSON", [](const QString& b) { writeFile(b + QStringLiteral("/backup.json"), "{\"formatVersion\": 1,"); },
         "글리머패드 백업을 읽을 수 없습니다. 기존 보관함은 유지됩니다."},
        {"manifest without files",
         [&](const QString& b) { rewriteManifest(b, [](QJsonObject& m) { m.remove(QStringLiteral("files")); }); },
         "글리머패드 백업을 읽을 수 없습니다. 기존 보관함은 유지됩니다."},
        {"newer format",
         [&](const QString& b) { rewriteManifest(b, [](QJsonObject& m) { m[QStringLiteral("formatVersion")] = 7; }); },
         "이 백업은 다른 버전에서 만들었습니다. 앱을 업데이트해 주세요."},
        {"path out of the backup",
         [&](const QString& b) {
             rewriteManifest(b, [&](QJsonObject& m) {
                 QJsonArray files = m[QStringLiteral("files")].toArray();
                 for (qsizetype i = 0; i < files.size(); ++i) {
                     QJsonObject file = files[i].toObject();
                     if (file[QStringLiteral("path")].toString() != asset) continue;
                     // The path begins in assets like a proper one but climbs three levels, which
                     // ends outside the backup. A look at the beginning alone would let it pass.
                     file[QStringLiteral("path")] = QStringLiteral("assets/../../../outside.png");
                     // Qt's JSON values are copies, so the changed entry has to be put back into
                     // the array, and the array back into the manifest.
                     files[i] = file;
                 }
                 m[QStringLiteral("files")] = files;
             });
         },
         "백업에 허용하지 않는 파일 경로가 있습니다."},
        {"file that is a link",
         [&](const QString& b) {
             const QString path = b + QLatin1Char('/') + asset;
             // symlink fails when the name is taken, so the image has to go first.
             QFile::remove(path);
             ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(path).constData()), 0);
         },
         "백업에 허용하지 않는 파일 경로가 있습니다."},
        // Named by its work, not by the file's identifier path.
        {"capture image missing", [&](const QString& b) { QFile::remove(b + QLatin1Char('/') + asset); },
         "백업의 ‘\u2068새 작업\u2069’ 작업 캡처 이미지가 없거나 손상되어 복원하지 않았습니다. 지금 보관함은 바뀌지 않았습니다."},
        {"capture image cut short",
         [&](const QString& b) {
             const QString path = b + QLatin1Char('/') + asset;
             // Forty bytes are enough for a PNG's signature and header chunk (8 + 25 = 33), so the
             // file still begins like an image although its content is cut.
             writeFile(path, readAll(path).left(40));
         },
         "백업의 ‘\u2068새 작업\u2069’ 작업 캡처 이미지가 없거나 손상되어 복원하지 않았습니다. 지금 보관함은 바뀌지 않았습니다."},
        {"database cut short",
         [&](const QString& b) {
             const QString path = b + QStringLiteral("/notebook.sqlite");
             // The header at the start of an SQLite file survives this cut, so recognising the
             // file type is not enough to notice the damage.
             writeFile(path, readAll(path).left(4096));
         },
         "백업 파일(notebook.sqlite)이 없거나 손상되어 복원하지 않았습니다. 지금 보관함은 바뀌지 않았습니다."},
    };
    // The sentences for a damaged image quote this work's name, so a different default name should
    // fail here and not in those cases.
    ASSERT_EQ(c.model->currentWorkName(), QStringLiteral("새 작업"));
    const QString open = c.model->currentLibraryID();
    // Each damaged copy is refused alike whether or not the good backup was
    // restored before: a copy of a backup restored once is judged too, not
    // taken for the library restored from the good one.
    for (const bool restoredBefore : {false, true}) {
        SCOPED_TRACE(restoredBefore ? "after the good backup was restored" : "first");
        if (restoredBefore) {
            c.model->restoreBackup(c.target);
            ASSERT_TRUE(c.settle());
            ASSERT_FALSE(c.model->errorMessage());
            // The restore has switched to the restored library. Going back lets both passes
            // compare against the same open library.
            c.model->openLibrary(open);
        }
        // Restored libraries are folders (beside each, a note of its backup's name).
        const QStringList restored = QDir(c.model->libraryLocations()->restoredRoot())
                                         .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        // Nothing has been restored in the first pass, and exactly the good backup in the second.
        ASSERT_EQ(restored.size(), restoredBefore ? 1 : 0);
        const qsizetype libraries = c.model->libraries().size();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            // The copies of the first pass are still in the outside folder, so those of the second
            // get a suffix to start from empty folders.
            const QString damaged = c.outside.filePath(QString::fromLatin1(k.name) + (restoredBefore ? " 2" : ""));
            // A new copy for each case, so that damage does not add up and the good backup stays
            // whole for the final restore.
            copyBackup(c.target, damaged);
            k.damage(damaged);
            // Neighbouring cases can expect the same sentence, so a message left from the one
            // before could pass for this one's.
            c.model->setErrorMessage(std::nullopt);
            c.model->restoreBackup(damaged);
            ASSERT_TRUE(c.settle());
            EXPECT_EQ(c.model->errorMessage(), QString::fromUtf8(k.sentence));
            EXPECT_FALSE(c.model->statusMessage());
            EXPECT_EQ(c.model->currentLibraryID(), open);
            EXPECT_EQ(c.model->libraries().size(), libraries);
            // The same folders as before the attempt, hidden ones included: a refused restore must
            // not leave a half-made library.
            EXPECT_EQ(QDir(c.model->libraryLocations()->restoredRoot())
                          .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                      restored);
        }
    }
    // The good backup still opens what was restored from it.
    c.model->restoreBackup(c.target);
    ASSERT_TRUE(c.settle());
    EXPECT_FALSE(c.model->errorMessage());
    // The model left the original library for the restored one, so the refusals in between did not
    // spoil the link between backup and library.
    EXPECT_NE(c.model->currentLibraryID(), open);
}
