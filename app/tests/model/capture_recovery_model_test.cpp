/*
 * Checks how a capture whose first save failed is rescued, either by retrying the commit into the
 * library or by keeping a PNG copy outside it. The fixture opens a ticket in the journal and hands
 * the model the image, the ticket and an error to start from. Requests run in the background, so a
 * test waits for idle before it reads the error, the copy path or the ticket status. The way a
 * recovery ended shows in finishes: a committed item, or an empty optional when the external copy
 * was kept.
 */
#include "maintenance_library.h"
#include "model/library/capture_recovery_model.h"
#include "notebook_fakes.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace quillstone;
using namespace settingstest;

namespace {

class CaptureRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ticket = library.journal().beginCapture(library.work.id);
        model = std::make_unique<CaptureRecoveryModel>(
            png, ticket, library.work.title, library.storage, QString("첫 오류"),
            [this](std::optional<CaptureItem> item) { finishes.push_back(item); }, chooser);
    }

    // ASSERT leaves only this helper, so a timeout marks the test as failed but the test body goes
    // on.
    void waitIdle() { ASSERT_TRUE(waitFor([&] { return !model->isBusy(); })); }
    CaptureStatus ticketStatus() { return library.journal().captureTicket(ticket.id).status; }

    MaintenanceLibrary library;
    QTemporaryDir outside;
    const QByteArray png = quillstone::testing::solidPng(40, 30, qRgb(200, 30, 30));
    CaptureTicket ticket;
    // Declared after library, so it is destroyed while the storage it was given still exists.
    std::unique_ptr<CaptureRecoveryModel> model;
    std::vector<std::optional<CaptureItem>> finishes;
    std::shared_ptr<fakes::FakeFileChooser> chooser = std::make_shared<fakes::FakeFileChooser>();
};

}  // namespace

TEST_F(CaptureRecoveryTest, AFailedRetryKeepsEverythingAndALaterOneCommitsTheItem) {
    EXPECT_EQ(model->error(), "첫 오류");
    // The block makes the retry fail; an error text other than the one from SetUp shows that the
    // attempt really ran.
    library.block("pending");
    model->retry();
    EXPECT_TRUE(model->isBusy());
    model->retry();  // ignored while busy
    waitIdle();
    ASSERT_TRUE(model->error());
    EXPECT_NE(model->error(), "첫 오류");
    EXPECT_TRUE(model->previewPNG());
    EXPECT_FALSE(model->finished());
    EXPECT_TRUE(finishes.empty());
    EXPECT_TRUE(ticketStatus() == CaptureStatus::capturing || ticketStatus() == CaptureStatus::prepared);

    library.unblock("pending");
    model->retry();
    waitIdle();
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_TRUE(model->finished());
    EXPECT_FALSE(model->previewPNG());
    ASSERT_EQ(finishes.size(), 1u);
    ASSERT_TRUE(finishes[0]);
    // Three retries came before this: one failed, one was ignored and one committed, so a single
    // item proves that nothing was filed twice.
    EXPECT_EQ(library.store->items(library.work.id).size(), 1u);
    EXPECT_EQ(ticketStatus(), CaptureStatus::ready);

    model->retry();  // finished: nothing more
    model->saveExternalCopy(outside.filePath("late.png"));
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(finishes.size(), 1u);
}

TEST_F(CaptureRecoveryTest, AnExternalCopyIsAskedForWrittenAndKeptWhichCancelsTheTicket) {
    model->keepExternalCopy();  // nothing to keep yet
    EXPECT_FALSE(model->isBusy());

    const QString target = outside.filePath("보관/캡처 복구.png");
    QDir().mkpath(outside.filePath("보관"));
    chooser->saveAnswers = {target};
    model->chooseExternalCopy();
    ASSERT_EQ(chooser->saveRequests.size(), 1);
    EXPECT_EQ(chooser->saveRequests[0].title, "저장 실패한 캡처를 다른 위치에 보관");
    EXPECT_EQ(chooser->saveRequests[0].suggestedName, "캡처 복구.png");
    EXPECT_EQ(chooser->saveRequests[0].nameFilters, QStringList{"PNG 이미지 (*.png)"});
    waitIdle();
    EXPECT_EQ(model->externalCopy(), target);
    EXPECT_EQ(readFile(target), png);

    model->keepExternalCopy();
    waitIdle();
    EXPECT_TRUE(model->finished());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0], std::nullopt);
    EXPECT_EQ(ticketStatus(), CaptureStatus::cancelled);
    EXPECT_EQ(readFile(target), png);  // the copy stays
    EXPECT_TRUE(library.store->items(library.work.id).empty());
}

TEST_F(CaptureRecoveryTest, AnExistingTargetStaysUntouchedAndAChangedCopyIsNotKept) {
    const QString existing = outside.filePath("있음.png");
    writeFile(existing, "earlier");
    model->saveExternalCopy(existing);
    waitIdle();
    EXPECT_EQ(model->error(), "같은 이름의 파일이나 폴더가 있습니다. 다른 이름을 선택해 주세요.");
    EXPECT_EQ(readFile(existing), "earlier");
    EXPECT_EQ(model->externalCopy(), std::nullopt);

    const QString copy = outside.filePath("copy.png");
    model->saveExternalCopy(copy);
    waitIdle();
    ASSERT_EQ(model->externalCopy(), copy);
    // Still a valid PNG of the same 40 by 30 size, so only a look at the content can tell it from
    // the capture.
    writeFile(copy, quillstone::testing::solidPng(40, 30, qRgb(0, 0, 0)));  // changed before keeping
    model->keepExternalCopy();
    waitIdle();
    EXPECT_TRUE(model->error());
    EXPECT_FALSE(model->finished());
    EXPECT_EQ(model->externalCopy(), copy);
    EXPECT_TRUE(finishes.empty());
    EXPECT_NE(ticketStatus(), CaptureStatus::cancelled);

    // Once the ticket is no longer open, keeping fails and the recovery stays.
    writeFile(copy, png);
    // The copy holds the right bytes again, so the refusal that follows comes from the ticket and
    // not from the file.
    library.journal().abandonUncommittedCapture(ticket.id);
    model->keepExternalCopy();
    waitIdle();
    EXPECT_TRUE(model->error());
    EXPECT_FALSE(model->finished());
    EXPECT_TRUE(finishes.empty());
}
