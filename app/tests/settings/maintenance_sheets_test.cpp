/*
 * Tests the capture recovery and storage repair sheets with their real models on a temporary
 * library. The models work asynchronously, so the tests start an action, check the busy state
 * before events run again, wait until the model is idle and then check the result. Closing is
 * observed through a callback that only counts, which shows both that a busy sheet refuses to
 * close and that an idle one asks once. Files written into the library's folders beforehand decide
 * what an inspection finds.
 */
#include "fake_settings_host.h"
#include "maintenance_library.h"
#include "model/library/capture_recovery_model.h"
#include "model/library/storage_repair_model.h"
#include "settings_test_support.h"
#include "views/library/capture_recovery_view.h"
#include "views/library/storage_repair_view.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace quillstone;
using namespace settingstest;

// Checks the same sheet before, during and after an outside copy is saved. The sheet is never
// shown, so visibility is asked relative to it.
TEST(CaptureRecoveryViewTest, ABusySheetCannotBeClosedAndShowsTheKeptCopy) {
    MaintenanceLibrary library;
    QTemporaryDir outside;
    const QByteArray png = quillstone::testing::solidPng(64, 48, qRgb(20, 120, 200));
    CaptureRecoveryModel model(png, library.journal().beginCapture(library.work.id), "아주 긴 작업 제목",
                               library.storage, std::nullopt, [](std::optional<CaptureItem>) {});
    int closes = 0;
    CaptureRecoveryView sheet(model, [&] { ++closes; });
    EXPECT_EQ(sheet.size(), QSize(560, 630));
    EXPECT_FALSE(showsText(&sheet, "원본 파일 보관됨 · 복구.png"));
    EXPECT_FALSE(shows(&sheet, buttonNamed(&sheet, "이 파일로 보관하고 계속")));

    model.saveExternalCopy(outside.filePath("복구.png"));
    // Holds only because the copy's completion is delivered later; the checks up to the wait all
    // depend on this state.
    ASSERT_TRUE(model.isBusy());
    EXPECT_FALSE(buttonNamed(&sheet, "나중에")->isEnabled());
    // `isEnabledTo` looks at the button and its ancestors below the sheet, so a disabled group
    // around the button counts as well.
    EXPECT_FALSE(buttonNamed(&sheet, "보관함에 다시 저장")->isEnabledTo(&sheet));
    pressKey(&sheet, Qt::Key_Escape);
    sheet.close();
    // Neither Escape nor a direct `close()` may reach the callback while the copy is being
    // written.
    EXPECT_EQ(closes, 0);

    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    EXPECT_TRUE(showsText(&sheet, "원본 파일 보관됨 · 복구.png"));
    EXPECT_TRUE(shows(&sheet, buttonNamed(&sheet, "이 파일로 보관하고 계속")));
    EXPECT_TRUE(buttonNamed(&sheet, "보관함에 다시 저장")->isEnabledTo(&sheet));
    pressKey(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(model.previewPNG());  // hiding keeps the recovery
}

// Bytes that are not an image must not block the recovery: the picture is left out, but the
// message and the way to save the original remain.
TEST(CaptureRecoveryViewTest, BytesThatDoNotDecodeLeaveOutThePicture) {
    MaintenanceLibrary library;
    CaptureRecoveryModel model(QByteArray("not a png"), library.journal().beginCapture(library.work.id), "작업",
                               library.storage, QString("이미지를 저장하지 못했습니다."), [](std::optional<CaptureItem>) {});
    CaptureRecoveryView sheet(model, [] {});
    // The picture is recognised by its accessible name, as it has no text to search for.
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        EXPECT_FALSE(label->accessibleName() == "저장하지 못한 캡처 원본" && label->isVisibleTo(&sheet));
    EXPECT_TRUE(showsText(&sheet, "이미지를 저장하지 못했습니다."));
    EXPECT_TRUE(buttonNamed(&sheet, "다른 위치에 원본 보관…")->isEnabledTo(&sheet));
}

TEST(StorageRepairViewTest, ShowingStartsAnInspectionAndTheResultAreaFollowsIt) {
    MaintenanceLibrary library;
    const QByteArray png = quillstone::testing::solidPng(16, 16, qRgb(1, 1, 1));
    library.saved(png);
    // These two files are what the later "2개" line counts.
    writeFile(library.storage.quarantineFolder() + "/a", "x");
    writeFile(library.storage.quarantineFolder() + "/b", "x");
    QStringList opened;
    // The last callback replaces opening a folder, so the test can compare the path without
    // starting a file manager.
    StorageRepairModel model(library.storage, [] {}, {}, [&](const QString& path) { opened << path; });
    int closes = 0;
    StorageRepairView sheet(model, [&] { ++closes; });
    EXPECT_EQ(sheet.size(), QSize(700, 600));

    sheet.show();
    // Showing the sheet is enough to start the scan; nothing was clicked.
    ASSERT_TRUE(model.isScanning());
    EXPECT_TRUE(shows(&sheet, buttonNamed(&sheet, "점검 중단")));
    EXPECT_FALSE(buttonNamed(&sheet, "다시 점검")->isEnabled());
    EXPECT_FALSE(buttonNamed(&sheet, "닫기")->isEnabled());
    // The all-clear text must wait for the scan to end, or it would claim a result too early.
    EXPECT_FALSE(showsText(&sheet, "이미지 파일에서 문제를 찾지 못했습니다"));
    pressKey(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 0);

    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    QCoreApplication::processEvents();  // rows added to a shown sheet appear on the next pass
    EXPECT_TRUE(showsText(&sheet, "이미지 파일에서 문제를 찾지 못했습니다"));
    EXPECT_TRUE(showsText(&sheet, "따로 보존한 파일·폴더 2개"));
    EXPECT_TRUE(showsText(&sheet, "보존 파일에는 가리기 전 원본이 포함될 수 있습니다."));
    EXPECT_TRUE(showsText(&sheet, "파일 점검을 마쳤습니다."));
    EXPECT_FALSE(shows(&sheet, buttonNamed(&sheet, "점검 중단")));
    buttonNamed(&sheet, "보존 파일 폴더 열기")->click();
    EXPECT_EQ(opened, QStringList{library.storage.quarantineFolder()});
    buttonNamed(&sheet, "닫기")->click();
    EXPECT_EQ(closes, 1);
}

// Prepares two different problems: a damaged image with a usable copy, and an open capture entry
// with nothing to restore from. Each row must offer only the actions that fit its case.
TEST(StorageRepairViewTest, ProblemRowsOfferWhatEachProblemAllows) {
    MaintenanceLibrary library;
    const QByteArray png = quillstone::testing::solidPng(16, 16, qRgb(1, 1, 1));
    // Four lines of note, one more than the row may display.
    const CaptureItem damaged = library.saved(png, "첫 줄\n둘째 줄\n셋째 줄\n넷째 줄");
    // The original no longer matches its record, while the pending file still holds the right
    // bytes; that copy makes the repair action possible.
    writeFile(library.storage.originalPath(*damaged.assetID), "broken");
    writeFile(library.storage.pendingPath(*damaged.assetID), png);
    library.journal().beginCapture(library.work.id);  // still capturing: nothing to compare with
    StorageRepairModel model(library.storage, [] {});
    StorageRepairView sheet(model, [] {});
    sheet.show();
    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    QCoreApplication::processEvents();
    // Asserted, not just expected, because the next steps index both entries.
    ASSERT_EQ(model.inspection()->problems.size(), 2);

    // Kept as a copy because the repair produces a new inspection, and the ID is still needed
    // afterwards to show that the row is gone.
    const StorageProblem image = model.inspection()->problems[0];
    QWidget* imageRow = sheet.findChild<QWidget*>("problem:" + image.id());
    ASSERT_TRUE(imageRow);
    for (const char* action : {"남아 있는 사본으로 복구", "같은 원본 파일 선택…", "사본 PNG로 보관…"})
        EXPECT_TRUE(buttonNamed(imageRow, action)) << action;
    const LimitedLabel* note = imageRow->findChild<LimitedLabel*>();
    ASSERT_TRUE(note);
    // Gives the row a real width, so the note's line breaks are worked out for a realistic size.
    note->parentWidget()->resize(600, 400);
    EXPECT_LE(const_cast<LimitedLabel*>(note)->visibleLines().size(), 3);

    QWidget* openRow = sheet.findChild<QWidget*>("problem:" + model.inspection()->problems[1].id());
    ASSERT_TRUE(openRow);
    EXPECT_EQ(openRow->findChildren<QPushButton*>().size(), 0);
    EXPECT_TRUE(showsText(openRow, "대조할 이미지 기록이나 사본이 없습니다. 메모는 남아 있으므로 파일을 찾으면 이미지 "
                                   "추가로 연결할 수 있습니다."));

    buttonNamed(imageRow, "남아 있는 사본으로 복구")->click();
    EXPECT_FALSE(buttonNamed(&sheet, "닫기")->isEnabled());
    EXPECT_FALSE(shows(&sheet, buttonNamed(&sheet, "점검 중단")));  // a repair cannot be stopped
    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    // `processEvents` does not by itself deliver deferred deletions posted at this loop level.
    // Without this call, the repaired row could still be found as a child of the sheet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model.inspection()->problems.size(), 1);
    EXPECT_EQ(sheet.findChild<QWidget*>("problem:" + image.id()), nullptr);
}
