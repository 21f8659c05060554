/*
 * Checks what NotebookModel does when another window finishes or the program is about to quit:
 * closing a scrolling capture, taking over a saved annotation, and refusing to quit while work is
 * under way. The tests place fakes in the model's workflow slots or set its activity flags, call a
 * completion or quit method, and compare selection, search state, error text and the fixture's
 * log.
 */
#include "model_fixture.h"

#include <QCoreApplication>

using namespace modeltest;

namespace {

// Members initialise in declaration order and later ones draw on earlier ones: `store` refers into
// `model`, and `notes` needs `store` and `work`. Moving one up could read a member not yet built.
struct Completion {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    NotebookStore& store = *model->store();
    QString work = *model->selectedWorkID();
    QString frames = store.createWork(*model->selectedProjectID(), "스크롤 원본").id;
    std::vector<quillstone::CaptureItem> notes = addNotes(store, work, "메모", 2);
    std::shared_ptr<fakes::FakeScrollCapture> panel = std::make_shared<fakes::FakeScrollCapture>();

    Completion() {
        store.selectWork(work);
        model->load(*store.selection());
        // The query and the trash view act as markers: opening the originals clears both, a plain
        // close leaves them.
        model->setSearchQuery("메모");
        model->setShowingTrash(true);
        model->testAccess().workflows().scrollCapture = panel;
    }
};

}  // namespace

TEST(WindowCompletion, ClosingTheScrollingCapturePanel) {
    struct Case {
        const char* name;
        bool viewOriginals;
        bool repairOpen;
        std::optional<QString> error;
    };
    for (const Case& c : std::vector<Case>{{"plain close", false, false, std::nullopt},
                                           {"originals", true, false, std::nullopt},
                                           {"originals under repair", true, true,
                                            QStringLiteral("보관함 점검 창을 닫은 뒤 변경해 주세요.")}}) {
        SCOPED_TRACE(c.name);
        Completion t;
        std::weak_ptr<fakes::FakeScrollCapture> watch = t.panel;
        // The model's slot now holds the last strong reference; with this one kept, `watch` could
        // not expire.
        t.panel.reset();
        if (c.repairOpen) t.model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
        t.model->finishScrollCapture(c.viewOriginals ? std::optional(t.frames) : std::nullopt);
        EXPECT_FALSE(t.model->hasScrollCapture());
        EXPECT_FALSE(watch.expired());  // released after the panel's own call returns
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(t.model->errorMessage(), c.error);
        // True for the second case alone. With the repair window open the capture still closes,
        // but the switch to its originals is refused with an error.
        const bool opened = c.viewOriginals && !c.repairOpen;
        EXPECT_EQ(t.model->selectedWorkID(), opened ? t.frames : t.work);
        EXPECT_EQ(t.model->searchQuery().isEmpty(), opened);
        EXPECT_EQ(t.model->showingTrash(), !opened);
    }
}

TEST(WindowCompletion, QuittingClosesAnIdlePanelWithoutOpeningItsOriginals) {
    Completion t;
    t.model->startDelivery();
    t.f.log().clear();
    EXPECT_TRUE(t.model->prepareToQuit());
    // One close call, carrying false for not viewing the originals.
    EXPECT_EQ(t.panel->closed, std::vector<bool>{false});
    EXPECT_EQ(t.f.log(), (QStringList{"delivery.stop", "pins.closeAll"}));
}

TEST(WindowCompletion, ASavedAnnotationRefreshesThePinAndTheListedItemOnly) {
    Completion t;
    // Changed in memory and not written to the store, so the match in items() shows that the model
    // takes the passed item itself.
    quillstone::CaptureItem saved = t.notes[1];
    saved.revision = 7;
    saved.note = "편집됨";
    t.model->testAccess().setCopyFeedback(CopyFeedback::copied(QStringLiteral("복사함")));
    t.f.log().clear();
    t.model->finishAnnotationSave(saved);
    EXPECT_EQ(t.f.log(), QStringList{"pins.invalidate " + saved.id});
    EXPECT_EQ(t.model->items()[1], saved);
    EXPECT_EQ(t.model->copyFeedback(), CopyFeedback::idle());

    // An item of another work: the list and the copy feedback stay.
    const auto before = t.model->items();
    t.model->testAccess().setCopyFeedback(CopyFeedback::copied(QStringLiteral("복사함")));
    quillstone::CaptureItem elsewhere = addNotes(t.store, t.frames, "다른 곳", 1)[0];
    t.model->finishAnnotationSave(elsewhere);
    EXPECT_EQ(t.model->items(), before);
    EXPECT_TRUE(t.model->copyFeedback().isCopied());
    EXPECT_EQ(t.f.log().last(), "pins.invalidate " + elsewhere.id);
}

TEST(QuitReadiness, TheEarlierOfTwoActivitiesWins) {
    Fixture f;
    auto model = f.open();
    auto access = model->testAccess();
    auto scroll = std::make_shared<fakes::FakeScrollCapture>();
    scroll->pendingFrame = scroll->busy = true;
    access.setMaintainingPreviews(true);
    // Two obstacles at once; the preview message wins and the recovery window is not brought up.
    access.workflows().captureRecovery = std::make_shared<fakes::FakeWorkflow>();
    EXPECT_FALSE(model->prepareToQuit());
    EXPECT_EQ(model->errorMessage(), "미리보기 처리를 마치거나 중단한 뒤 종료해 주세요.");
    EXPECT_FALSE(model->showingCaptureRecovery());
    access.setMaintainingPreviews(false);
    access.workflows().captureRecovery.reset();

    access.workflows().scrollCapture = scroll;
    EXPECT_FALSE(model->prepareForRestart());
    EXPECT_EQ(model->errorMessage(), "저장하지 못한 스크롤 화면을 먼저 보관해 주세요.");
    access.workflows().scrollCapture.reset();

    // Importing is reported ahead of capturing, even though capturing was set first.
    access.setCapturing(true);
    access.setImporting(true);
    EXPECT_FALSE(model->prepareForRestart());
    EXPECT_EQ(model->errorMessage(), "이미지 추가를 마치거나 중단한 뒤 종료해 주세요.");
}
