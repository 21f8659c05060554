// The delivery queue's painted rows as assistive technology reads them: one
// list item per job, its buttons as elements whose press does what a click does.
#include "delivery_fixture.h"

#include "accessible_rows.h"
#include "views/delivery/delivery_queue_view.h"

#include <QListView>

using namespace deliveryviews;
using namespace glimmerpad::testing;

TEST(DeliveryQueueAccessibility, RowsReadTheirStateAndTheirButtonsAct) {
    FakeLinearServer server;
    Library library(server);
    auto controller = library.controller();
    const QString delivered = library.finalised(QStringLiteral("보낸 항목"));
    runPass(*controller);
    const QString limited = library.finalised(QStringLiteral("기다리는 항목"), 0xff00ff00);
    server.script(QStringLiteral("GlimmerpadAccount"), {.status = 429, .retryAfter = QByteArray("120")});
    runPass(*controller);
    server.clearScripts();
    DeliveryQueueView queue(*controller, [] {});
    queue.show();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(queue.list());
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface* waiting = list->child(0);
    EXPECT_EQ(describeElement(waiting), "기다리는 항목 | list item");
    EXPECT_TRUE(waiting->text(QAccessible::Description).startsWith("연결 후 다시 전송 예정, 다음 확인: "))
        << waiting->text(QAccessible::Description).toStdString();
    EXPECT_EQ(describeElement(list->child(1)), "보낸 항목 | list item");
    EXPECT_EQ(list->child(1)->text(QAccessible::Description), "전송 완료");
    const QStringList buttons = describeChildren(waiting);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1], "전송 중지 | button");

    // "전송 중지" stops that job, as a click does.
    childNamed(waiting, "전송 중지")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(library.status(limited)->job.state, TransferState::cancelled);
    EXPECT_EQ(library.status(delivered)->job.state, TransferState::completed);
}
