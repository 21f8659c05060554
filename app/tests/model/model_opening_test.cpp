/*
 * Opens notebook models over a temporary data root and checks what each ends up with: files on
 * disk, stores, controllers and the text shown. Many tests let a first model create the library,
 * close it, alter the database or the files, and open a second model, since opening is the step
 * under test. Controllers come from the fixture's fake factory, whose log shows the order of
 * calls. Tests of libraries that must not be written compare listings of the folder from before
 * and after, so the model has to be destroyed before the last listing.
 */
#include "model_fixture.h"

#include "model/library/ocr_controller.h"
#include "model/notebook/open_library.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "time_scale.h"
#include "util/text.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace modeltest;
using quillstone::testing::scaled;

namespace {

// The permission bits alone, without the file type. lstat looks at a symbolic link itself and does
// not follow it. For a missing path the expectation fails and the zeroed struct makes the result
// 0.
int mode(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return static_cast<int>(info.st_mode & 0777);
}

}  // namespace

TEST(NotebookOpening, FirstStartCreatesTheLibraryAndAReopenLoadsItsSelection) {
    Fixture f;
    // Kept outside the block because the model of the first start is closed before the library is
    // opened again.
    QString workID;
    {
        auto model = f.open();
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_EQ(mode(f.root), 0700);
        EXPECT_TRUE(QFileInfo(f.root + "/notebook.sqlite").isFile());
        EXPECT_EQ(mode(f.root + "/assets"), 0700);
        EXPECT_EQ(model->dataDirectory(), f.root);
        EXPECT_EQ(model->currentLibraryID(), "default");
        ASSERT_EQ(model->libraries().size(), 1);
        ASSERT_EQ(model->projects().size(), 1u);
        EXPECT_EQ(model->projects()[0].name, "개인");
        ASSERT_EQ(model->works().size(), 1u);
        EXPECT_EQ(model->works()[0].title, "새 작업");
        EXPECT_EQ(model->currentProjectName(), "개인");
        EXPECT_EQ(model->currentWorkName(), "새 작업");
        workID = model->works()[0].id;
        // Read from the store, not the model: the selection has to be saved during the first start
        // for the reopen below to find it.
        const auto stored = model->store()->selection();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->workID, workID);
        EXPECT_EQ(model->selectedWorkID(), workID);
        EXPECT_EQ(model->moveTargets().size(), 1u);

        // Every controller exists and nothing runs.
        ASSERT_NE(model->ocr(), nullptr);
        EXPECT_FALSE(model->ocr()->isStarted());
        ASSERT_NE(f.factory->delivery, nullptr);
        EXPECT_FALSE(f.factory->delivery->isStarted());
        EXPECT_NE(model->pins(), nullptr);
        EXPECT_NE(model->linearSettings(), nullptr);
        EXPECT_EQ(model->shortcuts(), nullptr);
        // The log fixes the order in which the controllers are made. Shortcuts are absent from it
        // and null above, because opening alone does not enable them.
        EXPECT_EQ(f.log(), (QStringList{"make.linear", "make.delivery", "make.pins"}));

        // The starting values of the state.
        EXPECT_EQ(model->workSort(), WorkSort::manual);
        EXPECT_EQ(model->searchScope(), SearchScope::currentProject);
        EXPECT_EQ(model->copyFeedback(), CopyFeedback::idle());
        EXPECT_EQ(model->captureDelay(), 0);
        EXPECT_EQ(model->noteFocusSequence(), 0);
        EXPECT_EQ(model->quickNoteCloseSequence(), 0);
        EXPECT_EQ(model->globalShortcutKeys().at(ShortcutCommand::note), "N");
    }
    // A second project sorts first by name, but the stored selection wins.
    {
        // Opened after the first model has closed. The new name sorts before the first project's,
        // so a reopen that simply took the first project in the list would show the wrong one.
        NotebookStore store(f.root + "/notebook.sqlite");
        store.createProject(QStringLiteral("가나다"));
    }
    auto again = f.open();
    EXPECT_EQ(again->errorMessage(), std::nullopt);
    EXPECT_EQ(again->projects().size(), 2u);
    EXPECT_EQ(again->selectedWorkID(), workID);
    EXPECT_EQ(again->currentProjectName(), "개인");
}

TEST(NotebookOpening, TheDataRootComesFromTheOverrideTheArgumentOrTheStandardFolder) {
    Fixture f;
    const QString fromArgument = QDir(f.temp.path()).filePath("argument");
    // The argument is given while the fixture's override is still on, so this first open proves
    // that the override wins. With the override off, the same argument decides.
    f.arguments = {"glimmerpad", "--data-dir", fromArgument};
    EXPECT_EQ(f.open()->dataDirectory(), f.root);

    f.overrideRoot = false;
    EXPECT_EQ(f.open()->dataDirectory(), fromArgument);

    // Without either: the standard data folder (a test folder in test mode).
    f.arguments = {"glimmerpad", "--data-dir"};
    const QString standard =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Glimmerpad");
    auto model = f.open();
    EXPECT_EQ(model->dataDirectory(), standard);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    model.reset();
    // This folder lies outside the fixture's temporary directory and nothing else would remove it.
    // The model is closed first so that its database file is no longer open.
    QDir(standard).removeRecursively();
}

TEST(NotebookOpening, EachFailingStepLeavesWhatTheStepsBeforeItMade) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        std::function<QString(Fixture&)> message;
        // Which parts exist after opening, in the order they are made. A part that fails leaves
        // the later ones out, so within a row no true follows a false.
        bool locations, store, storage, controllers;
    };
    // Only composes a path with a fresh identifier and creates nothing, so a selection that names
    // it points to a library that does not exist.
    const auto restoredFolder = [](Fixture& f) { return f.root + "/restored/" + QString(quillstone::newIdentifier()); };
    // A damaged or stale selection is no reason to stop: the default library opens with all its
    // parts and a notice. A bad root, database or assets folder ends the opening at that step.
    const std::vector<Case> cases{
        {"root is a file", [](Fixture& f) { QDir(f.root).removeRecursively(); writeFile(f.root, "x"); },
         [](Fixture& f) { return QStringLiteral("보관함 폴더를 열지 못했습니다. (%1)").arg(quillstone::isolatedName(f.root)); }, false, false,
         false, false},
        {"bad selection file falls back", [](Fixture& f) { writeFile(f.root + "/library-selection.json", "{"); },
         [](Fixture&) { return QStringLiteral("선택한 보관함을 열 수 없어 기본 보관함을 열었습니다."); }, true, true,
         true, true},
        {"selected library deleted falls back",
         [&](Fixture& f) {
             writeFile(f.root + "/library-selection.json",
                       "\"" + QFileInfo(restoredFolder(f)).fileName().toUtf8() + "\"");
         },
         [](Fixture&) { return QStringLiteral("선택한 보관함을 열 수 없어 기본 보관함을 열었습니다."); }, true, true,
         true, true},
        {"not a database", [](Fixture& f) { writeFile(f.root + "/notebook.sqlite", QByteArray(4096, 'x')); },
         [](Fixture& f) {
             return QStringLiteral("보관함을 열지 못했습니다 (%1). 보관함 파일이 손상되었거나 글리머패드 보관함이 아닙니다.")
                 .arg(quillstone::isolatedName(f.root));
         },
         true, false, false, false},
        {"assets is a file", [](Fixture& f) { writeFile(f.root + "/assets", "x"); }, nullptr, true, true, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The root exists before each case changes it, so the first case has to remove the folder
        // before it can put a file in its place.
        QDir().mkpath(f.root);
        c.arrange(f);
        auto model = f.open();
        ASSERT_TRUE(model->errorMessage());
        // The assets case passes nullptr, which makes an empty function; it asks for some text
        // without fixing which, and the next check covers that.
        if (c.message) {
            EXPECT_EQ(*model->errorMessage(), c.message(f));
        }
        EXPECT_FALSE(model->errorMessage()->isEmpty());
        EXPECT_EQ(model->libraryLocations().has_value(), c.locations);
        EXPECT_EQ(model->store() != nullptr, c.store);
        EXPECT_EQ(model->storage() != nullptr, c.storage);
        EXPECT_EQ(model->ocr() != nullptr, c.controllers);
        EXPECT_EQ(model->delivery() != nullptr, c.controllers);
        EXPECT_EQ(model->pins() != nullptr, c.controllers);
        EXPECT_EQ(model->linearSettings() != nullptr, c.controllers);
        if (c.locations) {
            EXPECT_EQ(model->currentLibraryID(), "default");
        }
    }
}

TEST(NotebookOpening, AMissingImageReplacesTheFallbackText) {
    Fixture f;
    {
        auto model = f.open();
        quillstone::CaptureJournal journal(*model->store());
        const auto ticket = journal.beginCapture(*model->selectedWorkID());
        model->storage()->save(quillstone::testing::solidPng(8, 8, 0xff336699), ticket);
        // The image goes while its row stays in the library, so the next opening finds a capture
        // without its file.
        ASSERT_TRUE(QFile::remove(model->storage()->originalPath(ticket.id)));
    }
    // A list is no usable selection, so opening also has the fallback notice to show. Both
    // problems exist at once, and the test shows that the missing image takes the place of the
    // fallback text.
    writeFile(f.root + "/library-selection.json", "[]");
    auto model = f.open();
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("‘%1’ 작업의 1번 캡처 이미지가 없거나 손상되었습니다. 메모와 기존 파일은 보존되어 있습니다. "
                             "보관함 창의 ‘전달 ▾’ 메뉴에서 ‘보관함 파일 점검·복구…’를 열어 확인해 주세요.")
                  .arg(quillstone::isolatedName(model->currentWorkName())));
    EXPECT_EQ(model->errorTitle(), QStringLiteral("보관함을 열었습니다"));
    EXPECT_NE(model->ocr(), nullptr);
}

TEST(NotebookOpening, AFailingTransferRecoveryLeavesTheStoresButNoControllers) {
    Fixture f;
    {
        auto model = f.open();
        const auto item = addNotes(*model->store(), *model->selectedWorkID(), "메모", 1).front();
        // A job left in the sending state is what recovery has to update on the next start. The
        // trigger is an ordinary one, not a TEMP one as in failWrites, so it is saved in the file
        // and still blocks the update after the library is reopened.
        model->store()->database().write([&](quillstone::db::Transaction& tx) {
            tx.execute("INSERT INTO transfer_jobs (id,itemID,intent,sourceRevision,snapshotJSON,state,restored) "
                       "VALUES (?,?,'manual',1,'{}','sending',0)",
                       quillstone::newIdentifier(), item.id);
            tx.executeScript("CREATE TRIGGER stuck BEFORE UPDATE ON transfer_jobs "
                             "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
        });
    }
    // Empties the entries of the first opening, so the check below proves that the second one made
    // no controller at all.
    f.log().clear();
    auto model = f.open();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_NE(model->store(), nullptr);
    EXPECT_NE(model->storage(), nullptr);
    EXPECT_EQ(model->ocr(), nullptr);
    EXPECT_EQ(model->delivery(), nullptr);
    EXPECT_EQ(model->pins(), nullptr);
    EXPECT_EQ(model->linearSettings(), nullptr);
    EXPECT_TRUE(f.log().isEmpty());
    // Operations that need the missing pieces do nothing.
    model->startDelivery();
    model->startOCR();
    model->closePins();
}

// Names an earlier version stored over today's limits (200 characters of any
// length; half a million units written by something else) hide nothing: the
// library opens at once, their rows show them cut, every other project, work
// and note is listed, notes can be added and the names renamed.
TEST(NotebookOpening, NamesOverTheStoresLimitHideNothing) {
    QString families;  // 200 characters, 2,200 units
    // Each round adds one family: four people of two UTF-16 units each and three joiners of one,
    // 11 units that read as one character. 200 rounds give 2,200 units.
    for (int i = 0; i < 200; ++i) families += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString huge(500200, QLatin1Char('w'));
    Fixture f;
    {
        auto model = f.open();
        model->createProject(QStringLiteral("둘째"));
        // Plain SQL gets round the checks on names in the model and the store. Every project
        // except the second gets the long name, and every work gets the huge title.
        model->store()->database().write([&](quillstone::db::Transaction& tx) {
            tx.execute("UPDATE projects SET name=? WHERE name != '둘째'", families);
            tx.execute("UPDATE works SET title=?", huge);
        });
    }
    auto model = f.open();
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->savingUnavailableReason(), std::nullopt);
    ASSERT_EQ(model->projects().size(), 2u);
    for (const quillstone::Project& project : model->projects())
        EXPECT_TRUE(project.name == QStringLiteral("둘째") || project.name == quillstone::boundedName(families));
    // The title is cut for display, and the stored row is still found by its identifier. That is
    // why the rename further down works on a work whose present title is over the limit.
    EXPECT_EQ(model->currentWorkName(), quillstone::boundedName(huge));
    ASSERT_EQ(model->works().size(), 1u);
    const std::size_t notes = model->items().size();
    model->addNote();
    EXPECT_EQ(model->items().size(), notes + 1);
    const QString workID = model->works().front().id;
    EXPECT_TRUE(model->renameWork(workID, QStringLiteral("새 제목")));
    EXPECT_EQ(model->currentWorkName(), QStringLiteral("새 제목"));
}

// A library whose rows cannot be read (a value no version writes) opens with
// the reason shown, and nothing offers to add to it.
TEST(NotebookOpening, ALibraryWhoseRowsCannotBeReadTakesNoNewNotes) {
    Fixture f;
    {
        auto model = f.open();
        model->addNote();
        model->store()->database().write([&](quillstone::db::Transaction& tx) {
            // The database itself stays sound, so the store opens and is not null. Reading the
            // items is what fails, and the model then has to give a reason for taking no notes
            // instead of showing an empty work.
            tx.execute("UPDATE items SET source='nothing known'");
        });
    }
    auto model = f.open();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_NE(model->store(), nullptr);
    EXPECT_EQ(model->savingUnavailableReason(), QStringLiteral("보관함을 읽지 못해 캡처와 메모를 저장할 수 없습니다."));
}

TEST(NotebookOpening, LinearSettingsChangesReReadProjectsAndRestoreEveryEnabledConnection) {
    Fixture f;
    f.factory->enabledConnections = {"conn-a", "conn-b"};
    auto model = f.open();
    // Created through the store, so the model does not know of it until the settings report a
    // change.
    model->store()->createProject(QStringLiteral("나중 프로젝트"));
    int changes = 0;
    QObject::connect(model.get(), &NotebookModel::changed, [&] { ++changes; });

    // The change notice is forwarded as the model's own.
    emit f.factory->linearSettings->changed();
    EXPECT_EQ(changes, 1);

    f.log().clear();
    emit f.factory->linearSettings->didChange();
    EXPECT_EQ(model->projects().size(), 2u);
    EXPECT_EQ(f.log(), (QStringList{"delivery.restored conn-a", "delivery.restored conn-b"}));

    // A failing read of the connections keeps the new projects and stops.
    model->store()->createProject(QStringLiteral("또 다른 프로젝트"));
    // The projects are read before the connections. The third project therefore appears even
    // though the next read throws, no delivery is restored, and the error text tells why.
    f.factory->connectionReadFailure = [] { throw quillstone::StoreError(quillstone::StoreError::Code::notFound); };
    f.log().clear();
    emit f.factory->linearSettings->didChange();
    EXPECT_EQ(model->projects().size(), 3u);
    EXPECT_TRUE(f.log().isEmpty());
    EXPECT_EQ(model->errorMessage(), quillstone::StoreError(quillstone::StoreError::Code::notFound).description());
}

TEST(NotebookOpening, RecognitionResultsReloadOnlyAFirstPageSearch) {
    Fixture f;
    auto model = f.open();
    const QString workID = *model->selectedWorkID();
    // 150 matches fit on the first page of 200. The 100 added later bring the total to 250, so a
    // refresh shows 200 and reports that there are more.
    addNotes(*model->store(), workID, "영수증 메모", 150);

    emit model->ocr()->didChange();  // no search: nothing is read
    EXPECT_TRUE(model->searchResults().empty());

    model->setSearchQuery("영수증");
    ASSERT_EQ(model->searchResults().size(), 150u);
    addNotes(*model->store(), workID, "영수증 메모", 100);
    emit model->ocr()->didChange();
    // Read again in the background: the GUI thread goes on meanwhile.
    EXPECT_EQ(model->searchResults().size(), 150u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->searchResults().size() == 200u; }, scaled(5000)));
    EXPECT_TRUE(model->searchHasMore());

    // With a second page loaded the results stay until the query changes.
    model->loadMoreSearch();
    // The second page brings the remaining 50. A refresh would now cut the list back to its first
    // page under the reader's eyes, which is why results of recognition leave it alone.
    ASSERT_EQ(model->searchResults().size(), 250u);
    addNotes(*model->store(), workID, "영수증 메모", 10);
    emit model->ocr()->didChange();
    // Something that must not happen gives no signal to wait for, so the test waits a fixed time
    // before it looks.
    QTest::qWait(scaled(600));  // where a refresh would have landed
    EXPECT_EQ(model->searchResults().size(), 250u);
    // Setting the same text again still starts a new search, which returns to a first page of 200
    // out of the 260 matches now stored.
    model->setSearchQuery("영수증");
    EXPECT_EQ(model->searchResults().size(), 200u);
}

namespace {

// Every file under `root` with its size, time and contents' digest.
QStringList fingerprint(const QString& root) {
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = path + " " + QString::number(info.size()) + " " +
                       QString::number(info.lastModified().toMSecsSinceEpoch());
        if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                line += " " + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        lines << line;
    }
    // The iterator promises no order, so the lines are sorted to make equal folders give equal
    // lists.
    lines.sort();
    return lines;
}

}  // namespace

// An existing library in a folder that takes no writes is shown for reading:
// its works and notes can be browsed, nothing that saves is offered (with the
// reason), and nothing of the library is written, not even the selection.
TEST(NotebookOpening, ALibraryInAReadOnlyFolderIsShownForReadingAndNeverWritten) {
    Fixture f;
    QString first, second;
    {
        auto model = f.open();
        first = *model->selectedWorkID();
        addNotes(*model->store(), first, "첫 작업 메모", 2);
        second = model->store()->createWork(*model->selectedProjectID(), QStringLiteral("둘째 작업")).id;
        addNotes(*model->store(), second, "둘째 작업 메모", 1);
        quillstone::CaptureJournal journal(*model->store());
        model->storage()->save(quillstone::testing::solidPng(8, 8, 0xff336699), journal.beginCapture(first));
    }
    // Taken once the first model is gone, so that whatever it writes while closing is part of the
    // starting state.
    const QStringList before = fingerprint(f.root);

    f.readOnlyFolder = true;
    {
        auto model = f.open();
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_TRUE(model->isReadOnly());
        ASSERT_TRUE(model->statusMessage());
        EXPECT_TRUE(model->statusMessage()->contains(f.root));
        EXPECT_EQ(model->savingUnavailableReason(), QStringLiteral("읽기 전용 보관함이라 캡처와 메모를 저장할 수 없습니다."));
        EXPECT_EQ(model->selectedWorkID(), first);
        // Two notes and one capture belong to the first work. The second work holds a single note,
        // which tells the two apart after the selection moves.
        EXPECT_EQ(model->items().size(), 3u);
        EXPECT_EQ(model->ocr(), nullptr);
        EXPECT_EQ(model->delivery(), nullptr);

        // Browsing moves the selection in memory only.
        model->selectWork(second);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_EQ(model->selectedWorkID(), second);
        ASSERT_EQ(model->items().size(), 1u);
        EXPECT_FALSE(model->hasSearch());
        model->setSearchQuery(QStringLiteral("첫 작업"));
        EXPECT_FALSE(model->searchResults().empty());
        model->setSearchQuery(QString());

        // What would save is refused in Korean, naming the cause.
        model->capture(quillstone::CaptureMode::region, std::nullopt);
        EXPECT_EQ(model->errorMessage(), model->savingUnavailableReason());
        model->newWork();
        ASSERT_TRUE(model->errorMessage());
        EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("읽기 전용"))) << model->errorMessage()->toStdString();
        // Cleared so that the check after the import cannot pass on the text left by newWork().
        model->setErrorMessage(std::nullopt);
        // The named image does not exist, yet the error is the read-only reason and not one about
        // the file.
        model->stageImports({QUrl::fromLocalFile(QDir(f.root).filePath(QStringLiteral("a.png")))}, std::nullopt);
        EXPECT_EQ(model->importDraft(), nullptr);
        EXPECT_EQ(model->errorMessage(), model->savingUnavailableReason());
        // Cleanup and shortcuts are started by the application without the user asking. They are
        // called here because they too must leave the folder as it was, which the last comparison
        // checks.
        model->runAutomaticPreviewCleanup();
        model->enableShortcuts();
        EXPECT_EQ(model->shortcuts(), nullptr);

        // "닫기" has nothing to save: the sidebar closes, without an error.
        model->setErrorMessage(std::nullopt);
        model->showQuickNote();
        ASSERT_NE(f.panel, nullptr);
        ASSERT_TRUE(f.panel->visible);
        EXPECT_TRUE(model->finishQuickNotes());
        EXPECT_FALSE(f.panel->visible);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
    // The inner block has ended, so anything the model might write on closing, such as its
    // selection, would show up here as well.
    EXPECT_EQ(fingerprint(f.root), before);
}

// A library another program holds locked says so, and opens by itself once
// the lock is let go, its loops started as the application had asked: no
// restart needed. A lock that outlasts several checks is waited for too.
TEST(NotebookOpening, ALockedLibraryOpensOnceTheOtherProgramLetsGo) {
    Fixture f;
    { auto first = f.open(); }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(f.root + "/notebook.sqlite").constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    NotebookServices services = f.services();
    // A short interval lets the test see several attempts quickly. The 100 ms wait below leaves
    // room for about five of them while the lock is held.
    services.lockRetryInterval = std::chrono::milliseconds(20);
    NotebookModel model(services);
    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(model.errorMessage()->contains(QStringLiteral("다른 프로그램이 보관함을 사용하고 있습니다")))
        << model.errorMessage()->toStdString();
    EXPECT_EQ(model.store(), nullptr);
    // There are no controllers to start yet. The model has to remember both requests and carry
    // them out once the library opens, which the isStarted() checks at the end confirm.
    model.startDelivery();
    model.startOCR();
    QTest::qWait(scaled(100));
    EXPECT_EQ(model.store(), nullptr);

    // Ending the transaction and closing the connection releases the lock. Nothing else prompts
    // the model after this: the wait below merely lets its own timer run.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.store() != nullptr; }, scaled(30000)));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    ASSERT_EQ(model.works().size(), 1u);
    EXPECT_EQ(model.works()[0].title, "새 작업");
    EXPECT_EQ(model.savingUnavailableReason(), std::nullopt);
    ASSERT_NE(model.ocr(), nullptr);
    EXPECT_TRUE(model.ocr()->isStarted());
    ASSERT_NE(f.factory->delivery, nullptr);
    EXPECT_TRUE(f.factory->delivery->isStarted());
}

// Other failures to open are not retried: a damaged file stays refused.
TEST(NotebookOpening, ADamagedLibraryIsNotOpenedAgainAndAgain) {
    Fixture f;
    // A file of 4096 equal letters lacks the header of an SQLite database, so opening fails for a
    // reason that waiting cannot cure.
    writeFile(f.root + "/notebook.sqlite", QByteArray(4096, 'x'));
    NotebookServices services = f.services();
    // At one millisecond the wait below would hold dozens of attempts if any were made. The
    // counter is attached after the constructor, so it sees what happens after the first failure
    // and nothing of the opening itself.
    services.lockRetryInterval = std::chrono::milliseconds(1);
    NotebookModel model(services);
    ASSERT_TRUE(model.errorMessage().has_value());
    int changes = 0;
    QObject::connect(&model, &NotebookModel::changed, [&] { ++changes; });
    QTest::qWait(scaled(100));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model.store(), nullptr);
}

namespace {

// Every entry under `root` (and `root` itself) with its owner and mode.
QStringList owners(const QString& root) {
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths{root};
    while (it.hasNext()) paths << it.next();
    for (const QString& path : paths) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
            lines << path + " " + QString::number(info.st_uid) + " " + QString::number(info.st_mode, 8);
    }
    lines.sort();
    return lines;
}

}  // namespace

// A library of which any folder or file belongs to another user is shown for
// reading, with a sentence naming the folder and the entry, and nothing of it
// (nor of the data root) is written: not the notes, not the selection, not a
// restored library. Files of another owner need root to make; elsewhere the
// test is skipped.
TEST(NotebookOpening, ALibraryAnotherUserControlsIsShownForReadingAndNeverWritten) {
    const uid_t other = 65534;
    // The empty name stands for the data root itself. The others are the database with its side
    // files, the saved selection and the two folders, each tried alone in a fresh library.
    for (const char* entry : {"", "notebook.sqlite", "notebook.sqlite-wal", "notebook.sqlite-shm",
                              "notebook.sqlite-journal", "library-selection.json", "assets", "restored"}) {
        SCOPED_TRACE(entry);
        Fixture f;
        QString workID;
        {
            auto model = f.open();
            ASSERT_EQ(model->errorMessage(), std::nullopt);
            workID = *model->selectedWorkID();
            addNotes(*model->store(), workID, "다른 사용자에게 보이면 안 되는 메모", 1);
        }
        const QString path = QDir(f.root).filePath(QString::fromLatin1(entry));
        // After a clean close some of these entries do not exist and are made first. The kind
        // matters: restored has to be a folder and the selection has to name the default library,
        // while the database's side files can be empty.
        if (!QFileInfo::exists(path)) {
            if (QString::fromLatin1(entry) == "restored") QDir().mkpath(path);
            else if (QString::fromLatin1(entry) == "library-selection.json") writeFile(path, "\"default\"");
            else writeFile(path, QByteArray());
        }
        // The owner changes after the first model has closed, so that model still worked on a
        // library of its own. The skip ends the whole test, not just this round.
        if (::chown(QFile::encodeName(path).constData(), other, other) != 0)
            GTEST_SKIP() << "files of another user cannot be made here";
        // Both lists are taken after the change of owner, so the foreign owner belongs to the
        // expected state. If opening took the entry back or changed its mode, the second list
        // would differ.
        const QStringList before = fingerprint(f.root);
        const QStringList ownersBefore = owners(f.root);

        auto model = f.open();
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_TRUE(model->isReadOnly());
        ASSERT_TRUE(model->statusMessage());
        EXPECT_TRUE(model->statusMessage()->contains(f.root)) << model->statusMessage()->toStdString();
        EXPECT_TRUE(model->statusMessage()->contains(QStringLiteral("다른 사용자")));
        // For the root itself there is no entry to name; the check on the folder's path above
        // already covers it.
        if (*entry) {
            EXPECT_TRUE(model->statusMessage()->contains(QString::fromLatin1(entry)))
                << model->statusMessage()->toStdString();
        }
        EXPECT_EQ(model->selectedWorkID(), workID);
        EXPECT_EQ(model->items().size(), 1u);
        model->newWork();
        EXPECT_TRUE(model->errorMessage());
        // A restore would make a library in the data root: refused when the
        // root is not this user's alone.
        const QString name = QString::fromLatin1(entry);
        // A restore writes to the data root, the selection file and the restored folder, so these
        // three block it. Another user owning the database or the assets of the current library is
        // not tested for that here.
        if (name.isEmpty() || name == "library-selection.json" || name == "restored") {
            model->setErrorMessage(std::nullopt);
            model->restoreBackup(QDir(f.temp.path()).filePath(QStringLiteral("backup.capturebackup")));
            EXPECT_FALSE(model->isBackingUp());
            ASSERT_TRUE(model->errorMessage());
            EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("복원할 수 없습니다")));
        }
        // Closed before comparing, so that writes made during closing are caught too.
        model.reset();
        EXPECT_EQ(fingerprint(f.root), before);
        EXPECT_EQ(owners(f.root), ownersBefore);
    }
}

// No library is made in a folder another user owns.
TEST(NotebookOpening, NoLibraryIsMadeInAFolderOfAnotherUser) {
    Fixture f;
    // Made empty and handed over before any model has opened it, so there is no library to show
    // for reading. Opening has to end with an error instead of the read-only view.
    ASSERT_TRUE(QDir().mkpath(f.root));
    if (::chown(QFile::encodeName(f.root).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "folders of another user cannot be made here";
    auto model = f.open();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->contains(f.root)) << model->errorMessage()->toStdString();
    EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("다른 사용자")));
    EXPECT_EQ(model->store(), nullptr);
    // Hidden entries count as well: neither a database nor a side file or folder may be left
    // behind by the refused opening.
    EXPECT_TRUE(QDir(f.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Entries of the user's own that others may write are narrowed, and the
// library opens for writing.
TEST(NotebookOpening, EntriesOthersMayWriteAreNarrowedToTheOwner) {
    Fixture f;
    { auto model = f.open(); }
    // A first start does not give every entry needed here, so the selection file and the restored
    // folder are made by hand before their modes are widened.
    writeFile(f.root + "/library-selection.json", "\"default\"");
    QDir().mkpath(f.root + "/restored");
    for (const char* folder : {"", "/assets", "/restored"})
        ASSERT_EQ(::chmod(QFile::encodeName(f.root + folder).constData(), 0777), 0);
    for (const char* file : {"/notebook.sqlite", "/library-selection.json"})
        ASSERT_EQ(::chmod(QFile::encodeName(f.root + file).constData(), 0666), 0);
    auto model = f.open();
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(model->isReadOnly());
    // Folders lose just the write bits of group and others: 0777 without 0022 is 0755, so others
    // can still list them.
    for (const char* folder : {"", "/assets", "/restored"}) EXPECT_EQ(mode(f.root + folder), 0755) << folder;
    // Files are narrowed further than folders: 0666 becomes 0600, which takes reading from group
    // and others along with writing.
    for (const char* file : {"/notebook.sqlite", "/library-selection.json"}) EXPECT_EQ(mode(f.root + file), 0600) << file;
}
