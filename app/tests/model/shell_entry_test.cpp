#include "model_fixture.h"

#include "model/library/ocr_controller.h"
#include "shortcut_error_stub.h"

using namespace modeltest;

TEST(ShellEntry, HotKeysAreMadeOnceUnlessQaAndPublishTheirState) {
    Fixture f;
    auto model = f.open();
    const quillstone::Project other = model->store()->createProject(QStringLiteral("다른"));
    model->store()->trashProject(other.id);
    model->load(*model->store()->selection());

    model->enableShortcuts();
    ASSERT_NE(f.factory->shortcuts, nullptr);
    EXPECT_EQ(f.factory->shortcuts->directory, f.root);
    EXPECT_TRUE(model->canEditShortcuts());
    EXPECT_EQ(model->shortcutSlots().size(), 2);  // active and trashed projects
    f.factory->shortcuts->projectSlots[other.id] = 4;
    f.factory->shortcuts->keys[ShortcutCommand::region] = "";
    f.factory->shortcuts->failure = QStringLiteral("등록하지 못한 단축키가 있습니다.");
    model->refreshShortcutState();
    EXPECT_EQ(model->shortcutSlots().value(other.id), 4);
    EXPECT_EQ(model->globalShortcutKeys().at(ShortcutCommand::region), "");
    EXPECT_EQ(model->globalShortcutKeys().at(ShortcutCommand::repeatRegion), "R");
    EXPECT_EQ(model->shortcutMessage(), "등록하지 못한 단축키가 있습니다.");

    f.log().clear();
    model->enableShortcuts();  // already there
    model->disableShortcuts();
    EXPECT_EQ(f.log(), (QStringList{"shortcuts.invalidate", "shortcuts.destroyed"}));
    EXPECT_FALSE(model->canEditShortcuts());

    // A failing creation leaves its text and no hot keys.
    f.factory->shortcutsFailure = [] { throw ShortcutErrorStub(); };
    model->enableShortcuts();
    EXPECT_EQ(model->shortcuts(), nullptr);
    EXPECT_EQ(model->shortcutMessage(), ShortcutErrorStub().description());

    Fixture qa;
    qa.arguments << "--qa";
    auto quiet = qa.open();
    quiet->enableShortcuts();
    EXPECT_EQ(quiet->shortcuts(), nullptr);
    EXPECT_FALSE(qa.log().contains("make.shortcuts"));
}

TEST(ShellEntry, TheSidebarPanelIsMadeOnceAndEveryShowCounts) {
    Fixture f;
    auto model = f.open();
    EXPECT_EQ(f.panel, nullptr);
    model->showQuickNote();
    auto* panel = f.panel;
    ASSERT_NE(panel, nullptr);
    model->showQuickNote();
    EXPECT_EQ(f.panel, panel);
    EXPECT_EQ(panel->shows, 2);
    EXPECT_EQ(model->noteFocusSequence(), 2);
    EXPECT_FALSE(model->noteFocusRequested());
    model->requestNoteFocus(true);
    EXPECT_TRUE(model->noteFocusRequested());
    EXPECT_EQ(model->noteFocusSequence(), 3);
    model->hideQuickNoteForUpdate();
    EXPECT_FALSE(panel->visible);

    model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
    model->showQuickNote();
    EXPECT_FALSE(panel->visible);
}

TEST(ShellEntry, QuitIsRefusedAtTheFirstActivityThatMustNotBeCutOff) {
    Fixture f;
    auto model = f.open();
    auto access = model->testAccess();
    auto busy = std::make_shared<fakes::FakeWorkflow>();
    busy->busy = true;
    auto idle = std::make_shared<fakes::FakeWorkflow>();
    auto scroll = std::make_shared<fakes::FakeScrollCapture>();
    struct Case {
        const char* expected;
        std::function<void(bool)> set;
    };
    const std::vector<Case> cases{
        {"미리보기 처리를 마치거나 중단한 뒤 종료해 주세요.", [&](bool on) { access.setMaintainingPreviews(on); }},
        {"파일 점검·복구가 끝난 뒤 종료해 주세요.",
         [&](bool on) { access.workflows().storageRepair = on ? busy : nullptr; }},
        {"저장하지 못한 캡처를 먼저 보관해 주세요.",
         [&](bool on) { access.workflows().captureRecovery = on ? idle : nullptr; }},
        {"Linear 내용 확인이 끝난 뒤 종료해 주세요.",
         [&](bool on) { f.factory->delivery->changeReview = f.factory->delivery->changeReviewBusy = on; }},
        {"Linear 내용 확인이 끝난 뒤 종료해 주세요.",
         [&](bool on) { f.factory->delivery->resolution = f.factory->delivery->resolutionBusy = on; }},
        {"저장하지 못한 스크롤 화면을 먼저 보관해 주세요.",
         [&](bool on) {
             scroll->pendingFrame = on;
             access.workflows().scrollCapture = on ? scroll : nullptr;
         }},
        {"스크롤 촬영·저장이 끝난 뒤 종료해 주세요.",
         [&](bool on) {
             scroll->pendingFrame = false;
             scroll->busy = on;
             access.workflows().scrollCapture = on ? scroll : nullptr;
         }},
        {"전송 미리보기를 준비한 뒤 종료해 주세요.", [&](bool on) { access.setPreparingDelivery(on); }},
        {"문서 준비가 끝난 뒤 종료해 주세요.", [&](bool on) { access.setExporting(on); }},
        {"이미지 추가를 마치거나 중단한 뒤 종료해 주세요.", [&](bool on) { access.setImporting(on); }},
        {"편집한 이미지 준비가 끝난 뒤 종료해 주세요.",
         [&](bool on) { access.workflows().annotationEditor = on ? busy : nullptr; }},
        {"캡처를 마치거나 취소한 뒤 종료해 주세요.", [&](bool on) { access.setCapturing(on); }},
    };
    // Each activity alone refuses with its own sentence.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.set(true);
        EXPECT_FALSE(model->prepareToQuit());
        EXPECT_EQ(model->errorMessage(), QString::fromUtf8(c.expected));
        c.set(false);
    }
    EXPECT_TRUE(model->showingCaptureRecovery());
    // A backup or restore holds a restart back with its sentence; a quit stops
    // it instead (backup_flow_test), after the checks before it.
    access.setBackingUp(true);
    EXPECT_FALSE(model->prepareForRestart());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("백업·복원이 끝난 뒤 종료해 주세요."));
    access.setPreparingDelivery(true);
    EXPECT_FALSE(model->prepareToQuit());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("전송 미리보기를 준비한 뒤 종료해 주세요."));
    access.setPreparingDelivery(false);
    access.setExporting(true);
    EXPECT_FALSE(model->prepareToQuit());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("문서 준비가 끝난 뒤 종료해 주세요."));
    access.setExporting(false);
    access.setBackingUp(false);

    // Idle windows never refuse.
    access.workflows().storageRepair = idle;
    access.workflows().annotationEditor = idle;
    access.workflows().deliveryDraft = idle;
    f.factory->delivery->changeReview = true;
    model->setErrorMessage(std::nullopt);
    model->startDelivery();
    model->startOCR();
    f.log().clear();
    EXPECT_TRUE(model->prepareForRestart());
    EXPECT_TRUE(f.log().isEmpty());
    EXPECT_NE(model->workflows().storageRepair, nullptr);

    // Quitting also drops the repair window and stops the background work.
    EXPECT_TRUE(model->prepareToQuit());
    EXPECT_EQ(model->workflows().storageRepair, nullptr);
    EXPECT_EQ(f.log(), (QStringList{"delivery.stop", "pins.closeAll"}));
    EXPECT_FALSE(model->ocr()->isStarted());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}
