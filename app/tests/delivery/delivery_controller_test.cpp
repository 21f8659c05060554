// The delivery controller against the fake tracker: its loop, its passes and
// the user's actions, through the real worker and a library file.
#include "util/background_thread.h"
#include "delivery_fixture.h"
#include "time_scale.h"

#include "delivery/delivery_error.h"
#include "linear/linear_error.h"
#include "model/delivery/delivery_change_review_model.h"
#include "model/delivery/delivery_resolution_model.h"
#include "model/delivery/delivery_row_action.h"
#include "store/store_error.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>

using quillstone::testing::scaled;

using namespace deliveryviews;

namespace {

using Kind = DeliveryRowAction::Kind;

std::vector<Kind> kinds(const DeliveryStatus& status, bool processing = false) {
    std::vector<Kind> result;
    for (const DeliveryRowAction& action : deliveryRowActions(status, processing, LinearHosts::forTests()))
        result.push_back(action.kind);
    return result;
}

}  // namespace

// One loop however often it is started; a restart passes at once; a stopped
// loop stays still.
TEST(DeliveryController, LoopStartsOnceAndRestartsAtOnce) {
    FakeLinearServer server;
    Library library(server);
    int passes = 0;
    auto controller = library.controller([&passes] {
        ++passes;
        return QDateTime::currentDateTimeUtc();
    });
    controller->start();
    controller->start();
    EXPECT_TRUE(controller->isStarted());
    // "At once" is sooner than the loop's pause, however busy the machine.
    const int atOnce = std::min(scaled(500), int(DeliveryController::kPause.count()) - 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes >= 1; }, atOnce));
    QCoreApplication::processEvents();
    EXPECT_EQ(passes, 1);

    controller->stop();
    controller->stop();  // without a loop: nothing
    EXPECT_FALSE(controller->isStarted());
    controller->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes >= 2; }, atOnce));  // at once, not after the pause
    EXPECT_TRUE(QTest::qWaitFor([&] { return passes >= 3; }, scaled(3000)));  // re-armed after the pass

    controller->stop();
    const int stoppedAt = passes;
    QTest::qWait(scaled(1200));
    EXPECT_EQ(passes, stoppedAt);
}

// A pass asked for while one runs returns at once without a refresh; a stop
// during the pass ends it before its next job and the loop stays down.
TEST(DeliveryController, StopDuringAPass) {
    FakeLinearServer server;
    Library library(server);
    const QString first = library.finalised(QStringLiteral("하나"));
    const QString second = library.finalised(QStringLiteral("둘"), 0xff00ff00);
    auto controller = library.controller();
    ASSERT_EQ(controller->statuses().size(), 2u);

    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true}, 1);
    controller->start();
    ASSERT_TRUE(waitForHeld(server));
    EXPECT_TRUE(controller->isProcessing());

    QSignalSpy changed(controller.get(), &DeliveryController::changed);
    bool returned = false;
    controller->runDue([&returned] { returned = true; });
    EXPECT_TRUE(returned);
    EXPECT_EQ(changed.count(), 0);

    controller->stop();
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isProcessing(); }, scaled(10000)));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(library.status(first)->record->errorCode, QStringLiteral("interrupted"));
    EXPECT_EQ(controller->stateText(*library.status(first)), QStringLiteral("전송 대기"));
    EXPECT_FALSE(library.status(second)->record.has_value());  // never started
    EXPECT_TRUE(server.issues().empty());
    const int accountReads = server.count(QStringLiteral("GlimmerpadAccount"));
    QTest::qWait(scaled(1200));
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadAccount")), accountReads);
    EXPECT_TRUE(server.unexpected().empty());
}

// A finalised capture goes from waiting to delivered with its link and the
// update button; an idle pass then publishes nothing.
TEST(DeliveryController, FinalisedItemIsDeliveredEndToEnd) {
    FakeLinearServer server;
    Library library(server);
    const QString job = library.finalised(QStringLiteral("제목\n본문"));
    auto controller = library.controller();
    ASSERT_EQ(controller->statuses().size(), 1u);
    EXPECT_EQ(controller->stateText(controller->statuses()[0]), QStringLiteral("전송 대기"));
    EXPECT_EQ(kinds(controller->statuses()[0]), (std::vector<Kind>{Kind::retry, Kind::cancel}));

    runPass(*controller);
    ASSERT_EQ(controller->statuses().size(), 1u);
    const DeliveryStatus& done = controller->statuses()[0];
    EXPECT_EQ(controller->stateText(done), QStringLiteral("전송 완료"));
    const std::vector<DeliveryRowAction> actions = deliveryRowActions(done, false, LinearHosts::forTests());
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].label, QStringLiteral("Linear에서 열기"));
    EXPECT_EQ(actions[0].url, server.issues()[0].url);
    EXPECT_EQ(actions[1].label, QStringLiteral("현재 내용으로 업데이트"));

    QSignalSpy changed(controller.get(), &DeliveryController::changed);
    runPass(*controller);
    EXPECT_EQ(changed.count(), 0);

    controller->update(job);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_EQ(controller->statuses().size(), 2u);
    EXPECT_TRUE(server.unexpected().empty());
}

// A key that was never saved: the provider fails with the authentication
// text before any request; the job waits until the connection is restored.
TEST(DeliveryController, KeyNeverSavedFailsWithoutARequest) {
    FakeLinearServer server;
    Library library(server);
    library.keys->keys.clear();
    try {
        library.services->provider->remote(kConnection, {});
        ADD_FAILURE() << "no error";
    } catch (const LinearError& error) {
        EXPECT_EQ(error.code(), LinearError::Code::authentication);
        EXPECT_EQ(error.description(), QStringLiteral("Linear 연결을 다시 인증해 주세요."));
    }
    EXPECT_TRUE(server.requests().empty());

    const QString job = library.finalised(QStringLiteral("메모"));
    auto controller = library.controller();
    runPass(*controller);
    EXPECT_EQ(controller->stateText(*library.status(job)), QStringLiteral("Linear 재인증 필요"));
    EXPECT_TRUE(server.requests().empty());

    library.keys->keys.insert(kConnection, server.options().apiKey);
    controller->connectionRestored(kConnection);
    runPass(*controller);
    EXPECT_EQ(library.status(job)->job.state, TransferState::completed);
}

// Retry, cancel and resolve publish the store's refusals; a success clears
// the error; retry of a stopped update opens its change review instead.
TEST(DeliveryController, ActionsAndTheirRefusals) {
    FakeLinearServer server;
    Library library(server);
    const QString owner = library.finalised(QStringLiteral("제목\n본문"));
    auto controller = library.controller();
    runPass(*controller);
    ASSERT_EQ(library.status(owner)->job.state, TransferState::completed);

    const QString invalid = StoreError(StoreError::Code::invalidTransition).description();
    controller->retry(owner);
    EXPECT_EQ(controller->error(), invalid);
    controller->resolve(owner);
    EXPECT_EQ(controller->resolution(), nullptr);
    EXPECT_EQ(controller->error(), invalid);

    // The tracker's copy changes: the update stops and awaits a change review.
    server.editIssue(server.issues()[0].id, [](auto& issue) { issue.title = QStringLiteral("남이 고친 제목"); });
    controller->update(owner);
    EXPECT_EQ(controller->error(), std::nullopt);
    runPass(*controller);
    const QString update = controller->statuses().back().job.id;
    ASSERT_NE(update, owner);
    ASSERT_TRUE(library.status(update)->canReviewChanges());
    EXPECT_EQ(controller->stateText(*library.status(update)), QStringLiteral("Linear에서 수정된 내용 확인 필요"));
    const DeliveryStatus before = *library.status(update);
    controller->retry(update);
    ASSERT_NE(controller->changeReview(), nullptr);
    EXPECT_EQ(controller->changeReview()->id(), update);
    EXPECT_EQ(*library.status(update), before);
    controller->clearChangeReview();
    EXPECT_FALSE(controller->hasChangeReview());

    // A refusal followed by a successful stop leaves no error.
    controller->retry(owner);
    ASSERT_TRUE(controller->error().has_value());
    controller->cancel(update);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_EQ(library.status(update)->job.state, TransferState::cancelled);
    EXPECT_TRUE(server.unexpected().empty());
}

// A comment whose answer was lost is unsettled: resolve opens a comment resolution.
TEST(DeliveryController, ResolveOpensTheResolutionOfAnUnsettledComment) {
    FakeLinearServer server;
    Library library(server, DeliveryPolicy::manual);
    const CaptureItem first = library.capture(QStringLiteral("이슈"));
    const TransferJob issue = library.services->delivery.enqueueDelivery(
        {first.id}, Library::destination(DeliveryPolicy::manual), QStringLiteral("이슈"), std::nullopt, std::nullopt);
    auto controller = library.controller();
    runPass(*controller);
    ASSERT_EQ(server.issues().size(), 1u);

    const CaptureItem second = library.capture(QStringLiteral("댓글"), 0xff00ff00);
    const TransferJob comment = library.services->delivery.enqueueDelivery(
        {second.id}, Library::destination(DeliveryPolicy::manual), QStringLiteral("댓글"), issue.id, std::nullopt);
    server.script(QStringLiteral("GlimmerpadCommentCreate"), {.drop = FakeLinearScript::Drop::afterApplying}, 1);
    runPass(*controller);
    const DeliveryStatus unsettled = *library.status(comment.id);
    ASSERT_EQ(unsettled.job.state, TransferState::outcomeUnknown);
    EXPECT_EQ(kinds(unsettled), (std::vector<Kind>{Kind::checkResult, Kind::resolve, Kind::cancel}));

    controller->resolve(comment.id);
    ASSERT_NE(controller->resolution(), nullptr);
    EXPECT_TRUE(controller->resolution()->isComment());
    EXPECT_EQ(controller->error(), std::nullopt);
}

// Destroying the controller while the tracker holds a request of its pass or
// of its change review returns, and nothing is published afterwards.
TEST(DeliveryController, DestroyedWhileACallIsHeld) {
    FakeLinearServer server;
    Library library(server);
    library.finalised(QStringLiteral("메모"));
    auto controller = library.controller();
    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true}, 1);
    controller->start();
    ASSERT_TRUE(waitForHeld(server));
    controller.reset();
    server.release();

    // A change review whose tracker read is held when the controller goes.
    FakeLinearServer tracker;
    Library other(tracker);
    const QString owner = other.finalised(QStringLiteral("제목\n본문"));
    auto reviewing = other.controller();
    runPass(*reviewing);
    tracker.editIssue(tracker.issues()[0].id, [](auto& issue) { issue.description = QStringLiteral("다른 본문"); });
    reviewing->update(owner);
    runPass(*reviewing);
    const QString update = reviewing->statuses().back().job.id;
    reviewing->reviewChange(update);
    ASSERT_NE(reviewing->changeReview(), nullptr);
    tracker.script(QStringLiteral("GlimmerpadIssue"), {.hold = true}, tracker.count(QStringLiteral("GlimmerpadIssue")) + 1);
    reviewing->changeReview()->load();
    ASSERT_TRUE(waitForHeld(tracker));
    reviewing.reset();
    tracker.release();
    quillstone::backgroundPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(other.status(update)->job.state, TransferState::preparing);
}
