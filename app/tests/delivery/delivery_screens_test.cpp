// A fixture for looking at the queue and change-review sheets on a display:
// run it explicitly under Xvfb with GLIMMERPAD_TEST_DISPLAY=1 and
// --gtest_also_run_disabled_tests, and take pictures of the root window while
// it waits (GLIMMERPAD_SCREEN_SECONDS per sheet, 4 by default).
#include "delivery_fixture.h"
#include "time_scale.h"

#include "model/delivery/delivery_change_review_model.h"
#include "views/delivery/delivery_change_review_view.h"
#include "views/delivery/delivery_queue_view.h"

#include <QListView>

using quillstone::testing::scaled;

using namespace deliveryviews;

namespace {

int seconds() {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("GLIMMERPAD_SCREEN_SECONDS", &ok);
    return ok ? value : 4;
}

TransferJob manual(Library& library, const QString& title, const QString& note, QRgb color,
                   const std::optional<QString>& parent = std::nullopt) {
    const CaptureItem item = library.capture(note, color);
    return library.services->delivery.enqueueDelivery({item.id}, Library::destination(DeliveryPolicy::manual), title,
                                                      parent, std::nullopt);
}

}  // namespace

TEST(DeliveryScreens, DISABLED_QueueAndChangeReview) {
    FakeLinearServer server;
    Library library(server);
    auto controller = library.controller();

    const TransferJob delivered = manual(library, QStringLiteral("로그인 화면 버그 모음"), QStringLiteral("로그인"), 0xff3366cc);
    const QString owner = library.finalised(QStringLiteral("설정 화면 저장 버튼이 잘려 보입니다\n창을 줄이면 버튼이 사라집니다."),
                                            0xff7744aa);
    runPass(*controller);
    const QString issueID = server.issue(delivered.id)->id;

    // A comment whose answer was lost.
    manual(library, QStringLiteral("재현 순서 추가"), QStringLiteral("재현"), 0xff22aa44, issueID);
    server.script(QStringLiteral("GlimmerpadCommentCreate"), {.drop = FakeLinearScript::Drop::afterApplying}, 1);
    runPass(*controller);

    // The tracker's copy of the second issue changed: its update stops.
    const QString ownerIssue = server.issue(owner)->id;
    server.editIssue(ownerIssue, [](auto& issue) {
        issue.description = QStringLiteral("다른 사람이 고친 설명입니다.\n\n**굵게** 쓴 부분과 <b>태그</b>도 그대로 보입니다.");
    });
    controller->update(owner);
    runPass(*controller);

    // Rate limited, then a stopped job and one that needs authentication.
    manual(library, QStringLiteral("오류 메시지가 영어로만 나옵니다: \"Invalid credentials\" — 한국어 문구가 필요하고, 긴 제목은 두 줄까지만 보입니다"),
           QStringLiteral("오류"), 0xffcc5533);
    server.script(QStringLiteral("GlimmerpadAccount"), {.status = 429, .retryAfter = QByteArray("300")});
    runPass(*controller);
    server.clearScripts();
    const TransferJob stopped = manual(library, QStringLiteral("취소한 전송"), QStringLiteral("취소"), 0xff999999);
    library.services->delivery.cancelDelivery(stopped.id);
    library.keys->keys.clear();
    manual(library, QStringLiteral("키를 다시 넣어야 하는 전송"), QStringLiteral("인증"), 0xff2299aa);
    runPass(*controller);
    library.keys->keys.insert(kConnection, server.options().apiKey);
    library.finalised(QStringLiteral("아직 준비 전인 자동 전송"), 0xffaa7722);
    controller->refresh();

    DeliveryQueueView queue(*controller, [] {});
    queue.move(80, 60);
    queue.show();
    QTest::qWait(300);
    qInfo("SHOWING queue");
    QTest::qWait(seconds() * 1000);

    // The end of the list while a pass runs (the job without a record is due).
    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true}, server.count(QStringLiteral("GlimmerpadAccount")) + 1);
    bool passed = false;
    controller->runDue([&passed] { passed = true; });
    ASSERT_TRUE(waitForHeld(server));
    queue.list()->scrollToBottom();
    QTest::qWait(300);
    qInfo("SHOWING bottom");
    QTest::qWait(seconds() * 1000);
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return passed; }, scaled(20000)));

    const QString update = controller->statuses().back().job.id;
    for (const DeliveryStatus& status : controller->statuses())
        if (status.canReviewChanges()) controller->reviewChange(status.job.id);
    ASSERT_NE(queue.changeReviewSheet(), nullptr) << update.toStdString();
    auto* sheet = qobject_cast<DeliveryChangeReviewView*>(queue.changeReviewSheet());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy(); }, scaled(20000)));
    QTest::qWait(300);
    qInfo("SHOWING review");
    QTest::qWait(seconds() * 1000);
}
