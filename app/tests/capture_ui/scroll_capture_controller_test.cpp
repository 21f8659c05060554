#include "capture/capture_service_error.h"
#include "capture/scroll_capture_controller.h"
#include "capture/scroll_panel.h"
#include "capture/scroll_stitch_error.h"
#include "capture_test_support.h"
#include "storage/capture_storage.h"
#include "storage/png_codec.h"
#include "store/notebook_store.h"
#include "time_scale.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

using quillstone::testing::scaled;

namespace glimmerpad {
namespace {

using quillstone::CaptureServiceError;
using Code = CaptureServiceError::Code;

// A page of noise 200 pixels wide; a frame shows 160 rows of it from `top`.
QByteArray frameAt(int top, quint32 seed = 7) {
    QImage page(200, 160, QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            quint32 v = quint32(x) * 73856093u ^ quint32(y + top) * 19349663u ^ seed * 83492791u;
            v ^= v >> 13;
            v *= 0x5bd1e995u;
            page.setPixel(x, y, 0xff000000u | (v & 0xffffff));
        }
    return quillstone::pngcodec::encodeOpaque(page);
}

// Frames handed out in the order scripted; a held frame waits until released
// or cancelled.
class ScriptedFrames : public quillstone::ScrollFrameCapturing {
public:
    std::deque<std::variant<QByteArray, Code>> script;
    std::vector<bool> firsts;
    int cancels = 0;
    bool holdNext = false;
    std::shared_ptr<QPromise<QByteArray>> held;

    QFuture<QByteArray> captureFrame(bool first) override {
        firsts.push_back(first);
        if (holdNext) {
            holdNext = false;
            held = std::make_shared<QPromise<QByteArray>>();
            held->start();
            return held->future();
        }
        auto next = script.front();
        script.pop_front();
        if (const auto* code = std::get_if<Code>(&next))
            return QtFuture::makeExceptionalFuture<QByteArray>(std::make_exception_ptr(CaptureServiceError(*code)));
        return QtFuture::makeReadyFuture(std::get<QByteArray>(next));
    }
    void cancel() override {
        ++cancels;
        if (held) {
            held->setException(std::make_exception_ptr(CaptureServiceError(Code::cancelled)));
            held->finish();
            held.reset();
        }
    }
};

class ScrollCaptureControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<quillstone::NotebookStore>(dir.filePath("notebook.sqlite"));
        project = store->createProject(QStringLiteral("개인"));
        target = store->createWork(project.id, QStringLiteral("회의 메모"));
        storage = std::make_unique<quillstone::CaptureStorage>(dir.filePath("assets"), *store);
        auto session = std::make_unique<quillstone::ScrollCaptureSession>(
            *store, *storage, target, std::nullopt, quillstone::ScrollStitcher::Limits(32'768, 20'000'000, 50));
        auto source = std::make_unique<ScriptedFrames>();
        frames = source.get();
        controller = std::make_unique<ScrollCaptureController>(
            std::move(session), target.title, std::move(source),
            [this](const std::optional<QString>& item) { changes.push_back(item); },
            [this](const std::optional<QString>& work) { closes.push_back(work); });
        controller->show(true);
    }

    void idle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isBusy(); }, scaled(10'000))); }
    void take(std::variant<QByteArray, Code> frame) {
        frames->script.push_back(std::move(frame));
        controller->takeFrame();
        idle();
    }
    ScrollCaptureView* view() const { return controller->panel()->view(); }

    // Makes every save fail: the staging folder is replaced by a file.
    void breakStaging() {
        ASSERT_TRUE(QDir().rename(storage->root() + "/pending", storage->root() + "/pending.away"));
        QFile blocker(storage->root() + "/pending");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void repairStaging() {
        ASSERT_TRUE(QFile::remove(storage->root() + "/pending"));
        ASSERT_TRUE(QDir().rename(storage->root() + "/pending.away", storage->root() + "/pending"));
    }

    QTemporaryDir dir;
    std::unique_ptr<quillstone::NotebookStore> store;
    std::unique_ptr<quillstone::CaptureStorage> storage;
    quillstone::Project project;
    quillstone::Work target;
    ScriptedFrames* frames = nullptr;
    std::unique_ptr<ScrollCaptureController> controller;
    std::vector<std::optional<QString>> changes;
    std::vector<std::optional<QString>> closes;
};

TEST_F(ScrollCaptureControllerTest, EveryFrameOutcomeHasItsMessage) {
    EXPECT_EQ(view()->frameButton()->text(), QStringLiteral("영역 선택·첫 화면"));
    EXPECT_FALSE(view()->saveButton()->isEnabled());
    EXPECT_FALSE(view()->viewOriginalsButton()->isEnabled());
    struct Step {
        std::variant<QByteArray, Code> frame;
        QString message;
        std::optional<QString> warning;
        int raw;
        int accepted;
    };
    const QString unrelatedWarning = QStringLiteral("*");  // the stitcher's own text
    const Step steps[] = {
        {Code::cancelled, QStringLiteral("촬영을 취소했습니다. 다시 영역을 선택할 수 있습니다."), std::nullopt, 0, 0},
        {frameAt(0), QStringLiteral("원본 1장 보존 · 1장 연결 · 높이 160px"), std::nullopt, 1, 1},
        {frameAt(50), QStringLiteral("원본 2장 보존 · 2장 연결 · 높이 210px"), std::nullopt, 2, 2},
        {frameAt(50), QStringLiteral("화면이 같습니다. 끝에 도달했다면 저장하고, 더 있다면 아래로 스크롤해 주세요."),
         std::nullopt, 3, 2},
        {frameAt(0, 99), QStringLiteral("이번 원본은 보존했습니다. 연결된 결과는 그대로입니다."), unrelatedWarning, 4, 2},
        {Code::unavailable, QStringLiteral("저장하지 못했습니다. 보관함의 기존 원본은 유지됩니다."),
         CaptureServiceError(Code::unavailable).description(), 4, 2},
    };
    for (const Step& step : steps) {
        take(step.frame);
        EXPECT_EQ(controller->message(), step.message);
        if (step.warning == unrelatedWarning) EXPECT_TRUE(controller->warning());
        else EXPECT_EQ(controller->warning(), step.warning);
        EXPECT_EQ(controller->rawCount(), step.raw);
        EXPECT_EQ(controller->acceptedCount(), step.accepted);
    }
    // Only the first successful frame chose the region.
    EXPECT_EQ(frames->firsts, (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_EQ(view()->frameButton()->text(), QStringLiteral("다음 화면"));
    EXPECT_TRUE(view()->saveButton()->isEnabled());
    EXPECT_TRUE(view()->viewOriginalsButton()->isEnabled());
    EXPECT_EQ(view()->messageLabel()->text(), controller->message());
    EXPECT_EQ(changes.size(), 5u);  // every frame taken in, and the failed one

    QTest::mouseClick(view()->viewOriginalsButton(), Qt::LeftButton);
    EXPECT_EQ(closes, (std::vector<std::optional<QString>>{controller->sourceWorkID()}));
    EXPECT_FALSE(controller->panel());
}

namespace {

// A frame of a page whose rows repeat every 10 rows from row 100 on.
QByteArray periodicFrameAt(int top) {
    QImage page(200, 160, QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y) {
        const int row = y + top < 100 ? y + top : 100 + (y + top - 100) % 10;
        for (int x = 0; x < page.width(); ++x) {
            quint32 v = quint32(x) * 73856093u ^ quint32(row) * 19349663u;
            v ^= v >> 13;
            v *= 0x5bd1e995u;
            page.setPixel(x, y, 0xff000000u | (v & 0xffffff));
        }
    }
    return quillstone::pngcodec::encodeOpaque(page);
}

}  // namespace

// Frames of a page whose rows repeat every 10 rows from row 100 on: once the
// steps are known, a frame inside the repeated stretch is placed by them and
// the panel says so, and names it by its raw frame number until the save,
// also after a refused frame.
TEST_F(ScrollCaptureControllerTest, AShiftTakenFromTheStepsIsSaid) {
    take(periodicFrameAt(0));
    take(periodicFrameAt(40));
    take(periodicFrameAt(80));
    EXPECT_EQ(controller->message(), QStringLiteral("원본 3장 보존 · 3장 연결 · 높이 240px"));
    take(periodicFrameAt(120));
    const QString guessed = QStringLiteral("\n추정으로 이은 곳 1곳 · 4번째 원본");
    EXPECT_EQ(controller->message(),
              QStringLiteral("원본 4장 보존 · 4장 연결 · 높이 280px") + guessed +
                  QStringLiteral("\n빈 줄이나 반복되는 내용이라 지금까지 스크롤한 간격에 맞춰 이었습니다. 저장하기 전에 "
                                 "결과를 확인해 주세요."));
    EXPECT_FALSE(controller->warning());
    take(frameAt(0, 99));
    EXPECT_EQ(controller->message(), QStringLiteral("이번 원본은 보존했습니다. 연결된 결과는 그대로입니다.") + guessed);
    EXPECT_EQ(view()->messageLabel()->text(), controller->message());
}

// Inside the repeated rows a screen scrolled by whole repeats shows the same
// pixels as the last one: the panel says the join could not be told, with the
// stitcher's text, instead of that the screen is the same.
TEST_F(ScrollCaptureControllerTest, TheSameScreenOverRepeatedRowsSaysTheJoinCannotBeTold) {
    take(periodicFrameAt(100));
    take(periodicFrameAt(120));
    EXPECT_EQ(controller->message(), QStringLiteral("이번 원본은 보존했습니다. 연결된 결과는 그대로입니다."));
    EXPECT_EQ(controller->warning(),
              quillstone::ScrollStitchError(quillstone::ScrollStitchError::Code::repeatingContent).description());
    EXPECT_EQ(controller->rawCount(), 2);
    EXPECT_EQ(controller->acceptedCount(), 1);
    EXPECT_EQ(view()->messageLabel()->text(), controller->message());
}

TEST_F(ScrollCaptureControllerTest, AnUnsavableFrameIsHeldUntilSavedOrExported) {
    take(frameAt(0));
    breakStaging();
    take(frameAt(50));
    const QString held = QStringLiteral("저장하지 못한 화면을 메모리에 보관하고 있습니다. 먼저 이 화면을 보관해 주세요.");
    EXPECT_TRUE(controller->hasPendingFrame());
    EXPECT_EQ(controller->message(), held);
    EXPECT_TRUE(controller->warning());
    EXPECT_FALSE(view()->frameButton()->isEnabled());
    EXPECT_FALSE(view()->saveButton()->isEnabled());
    EXPECT_TRUE(view()->retryButton()->isVisibleTo(view()));
    EXPECT_FALSE(view()->keepButton()->isVisibleTo(view()));

    // Closing is refused while the frame is held.
    QTest::mouseClick(view()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(controller->warning(), QStringLiteral("저장하지 못한 화면을 먼저 보관해야 닫을 수 있습니다."));
    EXPECT_TRUE(closes.empty());

    controller->retryPendingFrame();
    idle();
    EXPECT_TRUE(controller->hasPendingFrame());

    // An existing file is never replaced.
    const QString existing = dir.filePath("있는 파일.png");
    QFile(existing).open(QIODevice::WriteOnly);
    controller->exportPendingFrame(existing);
    idle();
    EXPECT_TRUE(controller->warning());
    EXPECT_FALSE(controller->pendingExternalCopy());

    controller->choosePendingExport();
    ASSERT_TRUE(controller->exportDialog());
    EXPECT_EQ(controller->exportDialog()->windowTitle(), QStringLiteral("저장 실패한 스크롤 화면 보관"));
    EXPECT_TRUE(controller->exportDialog()->testOption(QFileDialog::DontConfirmOverwrite));
    controller->exportDialog()->close();

    const QString copy = dir.filePath("스크롤 화면 복구.png");
    controller->exportPendingFrame(copy);
    idle();
    EXPECT_EQ(controller->pendingExternalCopy(), copy);
    EXPECT_EQ(view()->externalCopyLabel()->text(), QStringLiteral("파일 보관됨 · 스크롤 화면 복구.png"));
    EXPECT_TRUE(view()->keepButton()->isVisibleTo(view()));
    controller->keepPendingExternalCopy();
    idle();
    EXPECT_FALSE(controller->hasPendingFrame());
    EXPECT_EQ(controller->message(),
              QStringLiteral("이번 프레임은 외부 파일로 보관했습니다. 합친 이미지에는 포함되지 않습니다."));
    EXPECT_EQ(controller->rawCount(), 1);

    // A frame held again is saved by a retry once saving works.
    take(frameAt(50));
    EXPECT_TRUE(controller->hasPendingFrame());
    repairStaging();
    QTest::mouseClick(view()->retryButton(), Qt::LeftButton);
    idle();
    EXPECT_FALSE(controller->hasPendingFrame());
    EXPECT_EQ(controller->message(), QStringLiteral("원본 2장 보존 · 2장 연결 · 높이 210px"));
}

TEST_F(ScrollCaptureControllerTest, SavingTheResultClosesThePanelAndAFailedSaveCanBeRepeated) {
    take(frameAt(0));
    take(frameAt(50));
    breakStaging();
    controller->save();
    idle();
    EXPECT_EQ(controller->message(), QStringLiteral("저장을 다시 시도할 수 있습니다. 원본은 보존되어 있습니다."));
    EXPECT_TRUE(controller->warning());
    EXPECT_FALSE(view()->frameButton()->isEnabled());  // no more frames after a save was started
    EXPECT_TRUE(view()->saveButton()->isEnabled());
    repairStaging();
    changes.clear();
    QTest::mouseClick(view()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isClosed(); }, scaled(10'000)));
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0]);
    const auto items = store->items(target.id);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, *changes[0]);
    EXPECT_EQ(closes, (std::vector<std::optional<QString>>{std::nullopt}));
}

TEST_F(ScrollCaptureControllerTest, CloseWhileAFrameIsTakenCancelsItAndCloses) {
    frames->holdNext = true;
    controller->takeFrame();
    EXPECT_EQ(controller->message(), QStringLiteral("캡처할 영역을 선택하세요."));
    controller->close(false);
    EXPECT_EQ(frames->cancels, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isClosed(); }, scaled(5000)));
    EXPECT_EQ(closes, (std::vector<std::optional<QString>>{std::nullopt}));
}

// A frame that ends after the controller went (the notebook closed the scroll
// capture) touches nothing of it and saves nothing.
TEST_F(ScrollCaptureControllerTest, AFrameThatEndsAfterTheControllerWentIsLeftAlone) {
    frames->holdNext = true;
    controller->takeFrame();
    const std::shared_ptr<QPromise<QByteArray>> frame = std::exchange(frames->held, nullptr);  // not ended by cancel
    controller.reset();
    frame->addResult(frameAt(0));
    frame->finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(store->items(target.id).empty());
}

// A close asked for during an export that leaves the frame held is dropped when
// the export ends: the panel stays open, and the user's next frame does not
// close it.
TEST_F(ScrollCaptureControllerTest, CloseDuringAnotherOperationNeverOutlivesIt) {
    take(frameAt(0));
    breakStaging();
    take(frameAt(50));
    ASSERT_TRUE(controller->hasPendingFrame());
    controller->exportPendingFrame(dir.filePath("보관.png"));
    controller->close(false);
    idle();
    EXPECT_FALSE(controller->isClosed());
    EXPECT_EQ(controller->warning(), QStringLiteral("저장하지 못한 화면을 먼저 보관해야 닫을 수 있습니다."));
    controller->keepPendingExternalCopy();
    idle();
    repairStaging();
    take(frameAt(50));
    EXPECT_FALSE(controller->isClosed());
    EXPECT_TRUE(closes.empty());

    // A close during a retry that saves the frame takes effect when it ends.
    breakStaging();
    take(frameAt(100));
    ASSERT_TRUE(controller->hasPendingFrame());
    repairStaging();
    controller->retryPendingFrame();
    controller->close(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isClosed(); }, scaled(10'000)));
    EXPECT_EQ(closes, (std::vector<std::optional<QString>>{std::nullopt}));
}

}  // namespace
}  // namespace glimmerpad
