/*
 * Damages saved captures on disk and drives StorageRepairModel through scanning, repairing,
 * choosing a file and exporting. Work runs asynchronously, so a test starts a call, waits until
 * isBusy() turns false, and then reads message(), error(), inspection() and the files. A scan has
 * to come first, because the StorageProblem values that the other calls take come from its
 * inspection. The fake chooser supplies paths and records the panels asked for, while two
 * callbacks count repairs and collect opened paths.
 */
#include "maintenance_library.h"
#include "model/library/storage_repair_model.h"
#include "notebook_fakes.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace quillstone;
using namespace settingstest;

namespace {

class StorageRepairModelTest : public ::testing::Test {
protected:
    StorageRepairModelTest()
        : model(
              library.storage, [this] { ++repairs; if (onRepair) onRepair(); }, chooser,
              [this](const QString& path) { opened << path; }) {}

    void waitIdle() { ASSERT_TRUE(waitFor([&] { return !model.isBusy(); })); }
    void scanned() {
        model.scan();
        waitIdle();
        ASSERT_TRUE(model.inspection());
    }
    // A saved capture whose original is then cut short.
    CaptureItem truncated(const QByteArray& png) {
        const CaptureItem item = library.saved(png);
        const QString original = library.storage.originalPath(*item.assetID);
        // Fifty bytes take in the 8-byte PNG signature and the 25-byte header chunk, so the file
        // still begins as a PNG but has lost its end. The returned item is the record made before
        // the damage.
        writeFile(original, readFile(original).left(50));
        return item;
    }

    MaintenanceLibrary library;
    QTemporaryDir outside;
    int repairs = 0;
    std::function<void()> onRepair;
    std::shared_ptr<fakes::FakeFileChooser> chooser = std::make_shared<fakes::FakeFileChooser>();
    QStringList opened;
    // Declared last because its constructor takes the library's storage and the chooser, and its
    // callbacks use repairs, onRepair and opened. Members are built in declaration order and
    // destroyed in reverse, so these outlive the model.
    StorageRepairModel model;
};

}  // namespace

TEST_F(StorageRepairModelTest, ATruncatedOriginalIsRepairedFromTheStoredCopyAndFromAChosenFile) {
    const QByteArray first = quillstone::testing::solidPng(30, 20, qRgb(10, 20, 30));
    const QByteArray second = quillstone::testing::solidPng(30, 20, qRgb(90, 20, 30));
    const CaptureItem copied = truncated(first);
    const CaptureItem chosen = truncated(second);
    writeFile(library.storage.pendingPath(*copied.assetID), first);  // a stored copy survives

    scanned();
    EXPECT_EQ(model.message(), "파일 점검을 마쳤습니다.");
    ASSERT_EQ(model.inspection()->problems.size(), 2);
    // Copied by value, since a successful repair replaces the inspection and a reference into the
    // old list could dangle.
    const StorageProblem fromCopy = model.inspection()->problems[0];
    const StorageProblem fromFile = model.inspection()->problems[1];
    EXPECT_TRUE(fromCopy.canUseStoredCopy);
    EXPECT_FALSE(fromFile.canUseStoredCopy);
    EXPECT_EQ(fromCopy.workTitle, "회의 기록");

    model.repair(fromCopy);
    EXPECT_EQ(model.message(), "원본을 확인하고 복구하는 중입니다.");
    EXPECT_FALSE(model.isScanning());
    waitIdle();
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(model.message(), "복구했습니다. 메모·주석을 유지했으며 전송을 자동으로 다시 시작하지 않았습니다.");
    EXPECT_EQ(model.error(), std::nullopt);
    ASSERT_EQ(model.inspection()->problems.size(), 1);  // the list was read again
    EXPECT_EQ(readFile(library.storage.originalPath(*copied.assetID)), first);

    // A file that is not the recorded image is refused; nothing changes.
    const QString wrong = outside.filePath("wrong.png");
    writeFile(wrong, first);
    chooser->openAnswers = {{wrong}};
    // `fromFile` dates from the first scan and is still accepted after the list was read again.
    // The refused file is a valid PNG of the same dimensions, so the refusal rests on the image
    // content.
    model.chooseFile(fromFile);
    waitIdle();
    EXPECT_EQ(model.message(), "복구를 마치지 못했습니다. 기존 메모와 파일은 보존됩니다.");
    EXPECT_TRUE(model.error());
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(model.inspection()->problems.size(), 1);

    const QString right = outside.filePath("right.png");
    writeFile(right, second);
    chooser->openAnswers = {{right}};
    model.chooseFile(fromFile);
    waitIdle();
    ASSERT_EQ(chooser->openRequests.size(), 2);
    EXPECT_FALSE(chooser->openRequests[0].folders);
    EXPECT_EQ(chooser->openRequests[0].title, "저장 당시와 같은 PNG 선택");
    EXPECT_EQ(chooser->openRequests[0].nameFilters, QStringList{"PNG 이미지 (*.png)"});
    EXPECT_EQ(repairs, 2);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_TRUE(model.inspection()->problems.isEmpty());
    EXPECT_EQ(readFile(library.storage.originalPath(*chosen.assetID)), second);
    EXPECT_GE(model.inspection()->quarantineCount, 1);  // the damaged files were set aside

    model.openPreservedFiles();
    EXPECT_EQ(opened, QStringList{library.storage.quarantineFolder()});
}

TEST_F(StorageRepairModelTest, StoppingAScanKeepsThePreviousListAndCallsWhileBusyLeaveNoTrace) {
    const CaptureItem damaged = truncated(quillstone::testing::solidPng(8, 8, qRgb(1, 2, 3)));
    // With a stored copy in place, repair and export of this problem would be possible, so their
    // lack of effect below comes from the model being busy.
    writeFile(library.storage.pendingPath(*damaged.assetID), quillstone::testing::solidPng(8, 8, qRgb(1, 2, 3)));
    model.cancelScan();  // nothing running: nothing happens
    scanned();
    const StorageInspection previous = *model.inspection();
    ASSERT_EQ(previous.problems.size(), 1);

    {
        CaptureJournal journal = library.journal();
        // Each begun capture is left unfinished and counts as one more problem: 1000 of these and
        // the truncated one make the 1001 expected at the end. The block destroys the journal
        // before the scan starts.
        for (int i = 0; i < 1000; ++i) journal.beginCapture(library.work.id);
    }
    model.scan();
    EXPECT_TRUE(model.isScanning());
    // While busy, every other request is dropped without a trace.
    const std::optional<QString> message = model.message();
    model.scan();
    model.repair(previous.problems[0]);
    model.exportCopy(previous.problems[0], outside.filePath("x.png"));
    model.chooseFile(previous.problems[0]);
    model.chooseExport(previous.problems[0]);
    EXPECT_TRUE(chooser->openRequests.isEmpty() && chooser->saveRequests.isEmpty());
    EXPECT_EQ(model.message(), message);
    // The test has not waited since scan(), so the model still counts as scanning here. The list
    // compared afterwards is the one from before, not a partial result.
    model.cancelScan();
    waitIdle();
    EXPECT_FALSE(model.isScanning());
    EXPECT_EQ(model.message(), "점검을 중단했습니다. 파일은 변경하지 않았습니다.");
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.inspection()->problems, previous.problems);
    EXPECT_FALSE(QFile::exists(outside.filePath("x.png")));
    EXPECT_EQ(repairs, 0);

    scanned();  // a full scan afterwards sees all of them
    EXPECT_EQ(model.inspection()->problems.size(), 1001);
}

TEST_F(StorageRepairModelTest, ExportsAndAFailedFollowUpInspection) {
    const QByteArray png = quillstone::testing::solidPng(12, 9, qRgb(4, 5, 6));
    const CaptureItem damaged = truncated(png);
    writeFile(library.storage.pendingPath(*damaged.assetID), png);
    scanned();
    const StorageProblem problem = model.inspection()->problems.at(0);

    StorageProblem withoutCopy = problem;
    withoutCopy.canUseStoredCopy = false;
    // The stored file does exist; it is the flag in the passed problem that keeps the panel from
    // opening.
    model.chooseExport(withoutCopy);  // nothing to export: no panel
    EXPECT_TRUE(chooser->saveRequests.isEmpty());

    const QString target = outside.filePath("복구 사본.png");
    chooser->saveAnswers = {target};
    model.chooseExport(problem);
    waitIdle();
    ASSERT_EQ(chooser->saveRequests.size(), 1);
    EXPECT_EQ(chooser->saveRequests[0].title, "복구 사본 PNG 보관");
    EXPECT_EQ(chooser->saveRequests[0].suggestedName, "복구 사본.png");
    EXPECT_EQ(model.message(), "가리기 전 원본 사본을 별도 PNG로 보관했습니다.");
    EXPECT_EQ(readFile(target), png);

    model.exportCopy(problem, target);  // exists: refused, message kept
    waitIdle();
    EXPECT_EQ(model.error(), "같은 이름의 파일이나 폴더가 있습니다. 다른 이름을 선택해 주세요.");
    EXPECT_EQ(model.message(), "가리기 전 원본 사본을 별도 PNG로 보관했습니다.");

    // The library breaks between the repair and the new inspection.
    onRepair = [&] { library.block("imports"); };
    model.repair(problem);
    waitIdle();
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(model.message(), "복구했습니다. 메모·주석을 유지했으며 전송을 자동으로 다시 시작하지 않았습니다.");
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->startsWith("복구는 끝났지만 목록을 다시 점검하지 못했습니다. "));
    // The repaired problem is still listed, because a failed inspection does not replace the last
    // good one.
    EXPECT_EQ(model.inspection()->problems.size(), 1);  // the earlier list stays
}
