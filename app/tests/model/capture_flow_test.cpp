/*
 * Drives the notebook model's capture flow from a request to a filed item, with a capture service
 * that ends each capture only when told to. A test builds a CaptureFixture, asks the model for a
 * capture, then ends it by answering or failing the service's promise or by cancelling through the
 * model. Results reach the model later than the call that causes them, so the tests wait with
 * settle() or waitFor before they read items, messages, panel state or journal tickets. The
 * fixture shares its service and frontmost-application objects with the model, so a test can both
 * steer them and read back what the model did to them.
 */
#include "capture/capture_service_error.h"
#include "capture/screen_capturing.h"
#include "model/settings/capture_preferences.h"
#include "model/library/capture_recovery_model.h"
#include "model_fixture.h"
#include "settings_test_support.h"
#include "storage/capture_journal.h"
#include "test_images.h"

#include <QPromise>

using namespace modeltest;
using quillstone::CaptureMode;
using quillstone::CaptureServiceError;
using quillstone::CaptureStatus;

namespace {

// A capture service that answers each capture when the test says so.
class ManualCapture : public quillstone::ScreenCapturing {
public:
    // Each call replaces the promise, so answer() and fail() act on the latest capture. start()
    // comes before the future is handed out so that it is already running when the model gets it.
    // The recorded modes and delays show which requests really reached the service.
    QFuture<QByteArray> capture(CaptureMode mode, int delay) override {
        modes.push_back(mode);
        delays.push_back(delay);
        promise = std::make_unique<QPromise<QByteArray>>();
        promise->start();
        return promise->future();
    }
    // Cancelling ends the future with a cancelled error instead of plain QFuture cancellation, so
    // it carries a code and possibly a cause like other service errors.
    void cancel() override { fail(CaptureServiceError(CaptureServiceError::Code::cancelled)); }

    // Needs an earlier capture(), since the promise is null until then. The bytes are passed on
    // unchecked, which lets a test deliver something that is no PNG and so make the save fail.
    void answer(const QByteArray& png) {
        promise->addResult(png);
        promise->finish();
    }
    // A template because make_exception_ptr copies by static type: taking a base class reference
    // here would slice the error and lose its code.
    template <class E>
    void fail(const E& error) {
        // Does nothing before the first capture or after the current one has ended, so a late
        // cancel cannot change a result already delivered.
        if (!promise || promise->future().isFinished()) return;
        promise->setException(std::make_exception_ptr(error));
        promise->finish();
    }

    std::unique_ptr<QPromise<QByteArray>> promise;
    std::vector<CaptureMode> modes;
    std::vector<int> delays;
};

// Member order matters. The model gets a bare pointer to preferences, and preferences refers to
// settings, so the model is declared after both and is destroyed before them.
struct CaptureFixture {
    Fixture f;
    settingstest::TemporarySettings settings;
    CapturePreferences preferences{*settings.settings};
    std::shared_ptr<ManualCapture> service = std::make_shared<ManualCapture>();
    std::shared_ptr<fakes::FakeFrontmostApplication> front = std::make_shared<fakes::FakeFrontmostApplication>();
    std::unique_ptr<NotebookModel> model;
    // The work selected at the start, or empty if there is none. Tests keep using it after the
    // selection has moved, to find where a capture was filed.
    QString workID;

    CaptureFixture() {
        NotebookServices s = f.services();
        s.captureService = service;
        s.capturePreferences = &preferences;
        s.frontmostApplication = front;
        model = std::make_unique<NotebookModel>(std::move(s));
        workID = model->selectedWorkID().value_or(QString());
        model->quickPanel();
    }
    NotebookStore& store() { return *model->store(); }
    // Waits for the whole capture, filing included. Wrap it in ASSERT_TRUE, so that a capture that
    // never ends stops the test before later checks read a half-finished state.
    bool settle() {
        return settingstest::waitFor([&] { return !model->isCapturing(); });
    }
    // Reads the journal through the store instead of asking the model, so it sees what was
    // recorded. It needs at least one ticket, as back() on an empty list is undefined.
    CaptureStatus lastTicket() { return quillstone::CaptureJournal(store()).captureTickets().back().status; }
    const QByteArray png = quillstone::testing::solidPng(64, 48, qRgb(10, 120, 200));
};

}  // namespace

TEST(CaptureFlow, ASavedCaptureIsSelectedInTheWorkAndTheSidebarComesBack) {
    CaptureFixture c;
    ASSERT_FALSE(c.workID.isEmpty());
    c.model->setCaptureDelay(3);
    c.model->capture(CaptureMode::region, std::nullopt);
    // The service has not answered yet, so these checks see the flow midway: the delay of 3 has
    // reached both the message and the service, and the sidebar is out of the way.
    EXPECT_TRUE(c.model->isCapturing());
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("선택 후 3초 뒤 캡처합니다."));
    EXPECT_EQ(c.service->delays, std::vector<int>{3});
    EXPECT_FALSE(c.f.panel->visible);
    // A second request while the first runs is ignored.
    c.model->capture(CaptureMode::region, std::nullopt);
    EXPECT_EQ(c.service->modes.size(), 1u);

    c.service->answer(c.png);
    ASSERT_TRUE(c.settle());
    ASSERT_EQ(c.model->items().size(), 1u);
    EXPECT_EQ(c.model->items().front().source, quillstone::SourceKind::capture);
    EXPECT_EQ(c.model->selectedItemID(), c.model->items().front().id);
    EXPECT_EQ(c.store().items(c.workID).size(), 1u);
    EXPECT_EQ(c.lastTicket(), CaptureStatus::ready);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("캡처를 저장했습니다."));
    EXPECT_FALSE(c.model->errorMessage());
    EXPECT_TRUE(c.f.panel->visible);
    EXPECT_EQ(c.model->savedCaptureSequence(), 1);
}

TEST(CaptureFlow, OutcomesCloseTheTicketAndSpeakAsTheyShould) {
    // One way to end a capture, followed by everything the person and the journal should then see.
    // An empty error or status means that no such message may be showing.
    struct Case {
        const char* name;
        std::function<void(CaptureFixture&)> end;
        CaptureStatus ticket;
        std::optional<QString> error;
        std::optional<QString> status;
        bool permissionHelp;
        bool recovery;
    };
    // The permission error is shown with its own description alone, while the unavailable one gets
    // a sentence in front of it.
    const QString permission = CaptureServiceError(CaptureServiceError::Code::permissionRequired).description();
    const QString unavailable = CaptureServiceError(CaptureServiceError::Code::unavailable).description();
    // In the last row the service succeeds and the filing fails. Its ticket therefore stays at
    // capturing instead of failed, and the image waits in the recovery.
    const std::vector<Case> cases{
        {"cancelled", [](CaptureFixture& c) { c.model->cancelCapture(); }, CaptureStatus::cancelled, std::nullopt,
         QStringLiteral("캡처를 취소했습니다."), false, false},
        {"permission",
         [](CaptureFixture& c) { c.service->fail(CaptureServiceError(CaptureServiceError::Code::permissionRequired)); },
         CaptureStatus::failed, permission, std::nullopt, true, false},
        {"capture failed",
         [](CaptureFixture& c) { c.service->fail(CaptureServiceError(CaptureServiceError::Code::unavailable)); },
         CaptureStatus::failed, QStringLiteral("캡처하지 못했습니다. ") + unavailable, std::nullopt, false, false},
        {"save failed", [](CaptureFixture& c) { c.service->answer(QByteArray("not a png")); },
         CaptureStatus::capturing,
         QStringLiteral("촬영한 이미지를 저장하지 못했습니다. 저장 복구에서 다시 저장하거나 다른 위치에 보관해 주세요."),
         std::nullopt, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CaptureFixture c;
        c.model->capture(CaptureMode::window, std::nullopt);
        test.end(c);
        ASSERT_TRUE(c.settle());
        EXPECT_EQ(c.lastTicket(), test.ticket);
        EXPECT_EQ(c.model->errorMessage(), test.error);
        // Shown where the capture was asked, not in the settings window.
        EXPECT_EQ(c.model->settingsErrorMessage(), std::nullopt);
        EXPECT_EQ(c.model->statusMessage(), test.status);
        EXPECT_EQ(c.model->showingScreenPermissionHelp(), test.permissionHelp);
        EXPECT_EQ(c.model->hasCaptureRecovery(), test.recovery);
        EXPECT_EQ(c.model->showingCaptureRecovery(), test.recovery);
        EXPECT_TRUE(c.model->items().empty());
        EXPECT_EQ(c.model->savedCaptureSequence(), 0);
        // The sidebar was hidden before: only a failure brings it back.
        EXPECT_EQ(c.f.panel->visible, test.ticket == CaptureStatus::failed);
    }
}

// A capture asked for while the one before is being filed is not dropped: it
// starts as soon as the filing ends, and the sidebar stays away meanwhile.
TEST(CaptureFlow, ACaptureAskedForWhileTheLastIsFiledStartsOnceItIsStored) {
    CaptureFixture c;
    c.model->capture(CaptureMode::region, std::nullopt);
    EXPECT_TRUE(c.model->captureAwaitsPerson());
    c.service->answer(c.png);
    // The image is delivered: the save runs on a worker from now on.
    ASSERT_TRUE(settingstest::waitFor([&] { return !c.model->captureAwaitsPerson(); }));
    // isCapturing() covers both the wait for the image and its filing, captureAwaitsPerson() just
    // the first part. The test needs the gap between the two, so it stops with this message if the
    // save was already over.
    ASSERT_TRUE(c.model->isCapturing()) << "stored before the next press could be made";
    c.model->capture(CaptureMode::repeatRegion, std::nullopt);
    c.model->capture(CaptureMode::region, std::nullopt);  // the last asked for is the one that runs
    EXPECT_EQ(c.service->modes.size(), 1u);

    ASSERT_TRUE(settingstest::waitFor([&] { return c.service->modes.size() == 2; }));
    // Two requests were made during the filing but one call follows: region replaced repeatRegion,
    // so the count goes from 1 to 2 and not to 3.
    EXPECT_EQ(c.service->modes.back(), CaptureMode::region);
    EXPECT_TRUE(c.model->isCapturing());
    EXPECT_TRUE(c.model->captureAwaitsPerson());
    // The first image is already in the store when the second capture begins, so the two never
    // overlap.
    EXPECT_EQ(c.store().items(c.workID).size(), 1u);
    EXPECT_FALSE(c.f.panel->visible);

    // Cancelled, the second brings back the sidebar the first would have shown.
    c.model->cancelCapture();
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.lastTicket(), CaptureStatus::cancelled);
    EXPECT_TRUE(c.f.panel->visible);
    EXPECT_EQ(c.model->savedCaptureSequence(), 1);
}

// Every cancelled ticket keeps what ended it.
TEST(CaptureFlow, ACancelledTicketNamesItsCause) {
    struct Case {
        const char* name;
        std::function<void(CaptureFixture&)> end;
        QString cause;
    };
    // The first two rows cancel through the model, the last two through the service's own error. A
    // cancelled error without a cause gets a general sentence, so the ticket still says something.
    const std::vector<Case> cases{
        {"cancel command", [](CaptureFixture& c) { c.model->cancelCapture(); }, QStringLiteral("캡처 취소를 눌렀습니다.")},
        {"hot key", [](CaptureFixture& c) { c.model->cancelCaptureFor(QStringLiteral("단축키")); },
         QStringLiteral("단축키")},
        {"service", [](CaptureFixture& c) { c.service->fail(CaptureServiceError::cancelledBy(QStringLiteral("Esc"))); },
         QStringLiteral("Esc")},
        {"no cause given",
         [](CaptureFixture& c) { c.service->fail(CaptureServiceError(CaptureServiceError::Code::cancelled)); },
         QStringLiteral("캡처가 이미지 없이 끝났습니다.")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CaptureFixture c;
        c.model->capture(CaptureMode::region, std::nullopt);
        test.end(c);
        ASSERT_TRUE(c.settle());
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(c.store()).captureTickets().back();
        EXPECT_EQ(ticket.status, CaptureStatus::cancelled);
        EXPECT_EQ(ticket.failure, test.cause);
    }
}

TEST(CaptureFlow, AnUnsavedImageIsPresentedAgainUntilTheRecoverySavesIt) {
    CaptureFixture c;
    c.model->capture(CaptureMode::window, std::nullopt);
    // From here inserts into items fail, so a valid image is delivered but cannot be filed.
    failWrites(c.store(), "items", "INSERT");
    c.service->answer(c.png);
    ASSERT_TRUE(c.settle());
    ASSERT_TRUE(c.model->hasCaptureRecovery());
    // Closing the recovery window does not give up the image. It is still held, which is why the
    // next request is refused.
    c.model->setShowingCaptureRecovery(false);

    c.model->capture(CaptureMode::window, std::nullopt);
    EXPECT_EQ(c.service->modes.size(), 1u);
    EXPECT_TRUE(c.model->showingCaptureRecovery());
    EXPECT_EQ(c.model->errorMessage(), QStringLiteral("저장하지 못한 이미지를 먼저 보관해 주세요."));
    // The status tells how far the save got: bytes that are no PNG leave the ticket at capturing,
    // while this image got to prepared before the insert failed.
    EXPECT_EQ(c.lastTicket(), CaptureStatus::prepared);

    // The recovery window saves the same image into the library.
    allowWrites(c.store(), "items", "INSERT");
    // The model owns the recovery. Don't use this pointer once the recovery has finished, because
    // the event processing further down releases it.
    CaptureRecoveryModel* recovery = c.model->captureRecovery();
    ASSERT_NE(recovery, nullptr);
    recovery->retry();
    ASSERT_TRUE(settingstest::waitFor([&] { return !c.model->hasCaptureRecovery(); }));
    EXPECT_FALSE(c.model->showingCaptureRecovery());
    EXPECT_FALSE(c.model->errorMessage());
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("원래 작업에 캡처를 저장했습니다."));
    EXPECT_EQ(c.model->savedCaptureSequence(), 1);
    ASSERT_EQ(c.model->items().size(), 1u);
    EXPECT_EQ(c.model->selectedItemID(), c.model->items().front().id);
    EXPECT_EQ(c.lastTicket(), CaptureStatus::ready);
    QCoreApplication::processEvents();  // releases the finished recovery

    c.model->capture(CaptureMode::window, std::nullopt);
    EXPECT_EQ(c.service->modes.size(), 2u);
}

TEST(CaptureFlow, ACaptureFinishingInAnotherWorkLeavesTheListAndReportsAFailedCopy) {
    CaptureFixture c;
    QTemporaryDir temp;
    // A path below a plain file can never become a folder, so the copy to the export folder must
    // fail while the save into the library still works.
    const QString blocker = temp.filePath("file");
    writeFile(blocker, "x");
    c.preferences.setExportFolder(blocker + "/inside");
    c.model->capture(CaptureMode::region, std::nullopt);

    // The selection moves while the capture is still waiting. The image must go to the work it was
    // asked for in, not to the one now on screen.
    const quillstone::Work other = c.store().createWork(*c.model->selectedProjectID(), "다른 작업");
    c.store().selectWork(other.id);
    c.model->load(*c.store().selection());
    ASSERT_EQ(c.model->selectedWorkID(), other.id);

    c.service->answer(c.png);
    ASSERT_TRUE(c.settle());
    EXPECT_TRUE(c.model->items().empty());
    EXPECT_FALSE(c.model->selectedItemID());
    EXPECT_EQ(c.store().items(c.workID).size(), 1u);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("캡처를 저장했습니다."));
    // Both messages stand at once: the status reports the save, the error reports the copy. Only
    // the start of the error is compared, as what follows it is not fixed here.
    ASSERT_TRUE(c.model->errorMessage());
    EXPECT_TRUE(c.model->errorMessage()->startsWith(QStringLiteral("앱에는 저장했지만 지정 폴더에 복사하지 못했습니다. ")));
}

TEST(CaptureFlow, PendingCompositionIsSavedBeforeTheTicketAndContinuousModeGivesFocusBack) {
    CaptureFixture c;
    std::vector<quillstone::CaptureItem> notes = addNotes(c.store(), c.workID, "메모", 1);
    // The note was written straight to the store, so the model has to read the list again before
    // it can update it.
    c.model->reloadItems();
    // Plays the part of text still being composed: it reaches the note only if the model asks the
    // input to commit. The note is checked before the image arrives, so the commit must happen
    // during the request.
    c.f.input->onCommit = [&] { c.model->updateNote(notes[0].id, QStringLiteral("한글 조합")); };
    const FrontmostApplication::Handle editor{42, 777};
    c.front->front = editor;
    c.model->setContinuousCapture(true);

    c.model->capture(CaptureMode::region, notes[0].id);
    EXPECT_EQ(c.store().item(notes[0].id).note, QStringLiteral("한글 조합"));
    // Our own process is now in front, so the editor can be activated again only if its handle was
    // remembered when the capture was asked for.
    c.front->front = FrontmostApplication::Handle{7, c.front->ownProcessID};
    c.service->answer(c.png);
    ASSERT_TRUE(c.settle());
    ASSERT_EQ(c.front->activated.size(), 1u);
    EXPECT_EQ(c.front->activated.front(), editor);
    // The image went into the note it was attached to.
    EXPECT_EQ(c.store().items(c.workID).size(), 1u);
    EXPECT_TRUE(c.store().item(notes[0].id).assetID.has_value());
    EXPECT_TRUE(c.f.panel->visible);
}

TEST(CaptureFlow, NothingStartsWhileAnotherActivityRuns) {
    CaptureFixture c;
    // Each activity is switched off before the next is switched on, so every request is refused
    // for one reason alone. The checks at the end cover all three: no service call, no message and
    // no ticket.
    c.model->testAccess().setImporting(true);
    c.model->capture(CaptureMode::region, std::nullopt);
    c.model->testAccess().setImporting(false);
    c.model->testAccess().setBackingUp(true);
    c.model->capture(CaptureMode::region, std::nullopt);
    c.model->testAccess().setBackingUp(false);
    c.model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
    c.model->capture(CaptureMode::region, std::nullopt);
    EXPECT_TRUE(c.service->modes.empty());
    EXPECT_FALSE(c.model->errorMessage());
    EXPECT_TRUE(quillstone::CaptureJournal(c.store()).captureTickets().empty());
}

// A cancelled capture puts the person back where they began it: the sidebar
// that was up comes back as it was (never re-placed or sent to its list), and
// a window of ours that had the focus (a pinned image, the library) gets it
// back unless the sidebar took it; another program's window is left alone.
TEST(CaptureFlow, ACancelledCaptureGivesTheFocusBackToTheWindowOfOursItBeganIn) {
    // Read from a separate fake because the table is built before any fixture exists. The cases
    // rely on every fake reporting the same process id.
    const qint64 own = fakes::FakeFrontmostApplication().ownProcessID;
    const FrontmostApplication::Handle pin{31, own};
    const FrontmostApplication::Handle browser{42, 777};
    struct Case {
        const char* name;
        bool sidebarUp;
        bool sidebarHadFocus;
        FrontmostApplication::Handle front;
        std::vector<FrontmostApplication::Handle> activated;
    };
    // Focus is handed back by hand only for pin. The sidebar takes its own focus on return, and
    // browser belongs to another process, so both of those expect an empty list.
    const Case cases[] = {
        {"the sidebar's note page", true, true, {9, own}, {}},
        {"a pinned image beside the sidebar", true, false, pin, {pin}},
        {"a pinned image alone", false, false, pin, {pin}},
        {"another program", true, false, browser, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CaptureFixture c;
        if (test.sidebarUp) c.f.panel->show(true);
        c.f.panel->focusedAgain = test.sidebarHadFocus;
        // Taken after the sidebar was put up, so that this first show is not counted against the
        // capture.
        const int shows = c.f.panel->shows;
        const int focusRequests = c.model->noteFocusSequence();
        c.front->front = test.front;
        c.model->capture(CaptureMode::region, std::nullopt);
        EXPECT_FALSE(c.f.panel->visible);
        c.model->cancelCapture();
        ASSERT_TRUE(c.settle());
        EXPECT_EQ(c.lastTicket(), CaptureStatus::cancelled);
        EXPECT_EQ(c.f.panel->visible, test.sidebarUp);
        // The return has to go through showsAgain, with shows and the note focus count unchanged;
        // an ordinary show would place the sidebar anew.
        EXPECT_EQ(c.f.panel->showsAgain, test.sidebarUp ? 1 : 0);
        EXPECT_EQ(c.f.panel->shows, shows);
        EXPECT_EQ(c.model->noteFocusSequence(), focusRequests);
        EXPECT_EQ(c.front->activated, test.activated);
    }
}
