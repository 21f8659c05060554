// The queue and change-review sheets offscreen, over a real controller.
#include "delivery_fixture.h"
#include "time_scale.h"

#include "model/delivery/delivery_change_review_model.h"
#include "model/delivery/delivery_queue_list_model.h"
#include "views/common/empty_state_widget.h"
#include "views/common/preview_image_cache.h"
#include "views/delivery/entry_preview_list.h"
#include "views/delivery/delivery_change_review_view.h"
#include "views/delivery/delivery_queue_row_delegate.h"
#include "views/delivery/delivery_queue_view.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

using quillstone::testing::scaled;

using namespace deliveryviews;

namespace {

// Reads one role down the rows in display order, so a single comparison checks both the values and
// the row order. A row with no text for the role gives an empty string rather than being skipped.
QStringList column(const QAbstractItemModel& model, int role) {
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) values << model.index(row, 0).data(role).toString();
    return values;
}

}  // namespace

// One view lives through the whole test: it starts over an empty queue and has to follow the
// controller as jobs arrive, change state and are stopped.
TEST(DeliveryQueueView, RowsNewestFirstEmptyStateAndEscape) {
    FakeLinearServer server;
    Library library(server);
    auto controller = library.controller();
    int closed = 0;
    DeliveryQueueView empty(*controller, [&closed] { ++closed; });
    EXPECT_EQ(empty.size(), QSize(650, 520));
    EXPECT_EQ(empty.windowModality(), Qt::WindowModal);
    empty.show();
    EXPECT_TRUE(empty.emptyState()->isVisible());
    EXPECT_EQ(empty.emptyState()->headlineLabel()->text(), QStringLiteral("전송할 항목이 없습니다"));
    QTest::keyClick(&empty, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);

    // Three jobs: one delivered, one rate-limited, one not prepared yet.
    const QString delivered = library.finalised(QStringLiteral("보낸 항목"));
    // This pass has to finish before the 429 is scripted below, so that the first job is delivered
    // and only the second one meets the limit.
    runPass(*controller);
    const QString limited = library.finalised(QStringLiteral("기다리는 항목"), 0xff00ff00);
    server.script(QStringLiteral("GlimmerpadAccount"), {.status = 429, .retryAfter = QByteArray("120")});
    runPass(*controller);
    server.clearScripts();
    const QString fresh = library.finalised(QStringLiteral("새 항목"), 0xffff0000);
    // No pass runs for the third job, so it stays unprepared; the refresh alone brings it into the
    // rows.
    controller->refresh();

    EXPECT_TRUE(empty.list()->isVisible());
    const DeliveryQueueListModel& rows = *empty.rows();
    // From here on the tester rechecks the model whenever it signals a change, including the one
    // caused by the click below. In Warning mode it logs an inconsistency instead of failing the
    // test.
    QAbstractItemModelTester tester(empty.rows(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // The job that is not prepared yet comes last although it was added last, and below its title
    // is the general "캡처 항목" instead of its note.
    EXPECT_EQ(column(rows, DeliveryQueueListModel::JobIDRole), (QStringList{limited, delivered, fresh}));
    EXPECT_EQ(column(rows, DeliveryQueueListModel::TitleRole),
              (QStringList{QStringLiteral("기다리는 항목"), QStringLiteral("보낸 항목"), QStringLiteral("캡처 항목")}));
    EXPECT_EQ(column(rows, DeliveryQueueListModel::StateTextRole),
              (QStringList{QStringLiteral("연결 후 다시 전송 예정"), QStringLiteral("전송 완료"), QStringLiteral("전송 대기")}));
    // Only the rate-limited job has a time for its next check; the delivered and the waiting one
    // give empty text.
    const QStringList next = column(rows, DeliveryQueueListModel::NextAttemptRole);
    EXPECT_TRUE(next[0].startsWith(QStringLiteral("다음 확인: "))) << next[0].toStdString();
    EXPECT_TRUE(next[1].isEmpty());
    EXPECT_TRUE(next[2].isEmpty());

    // A click on a row's "전송 중지" stops that job.
    const QModelIndex first = rows.index(0, 0);
    // The delegate works out the buttons from the option's rectangle, so it gets the row's place
    // in the viewport. The resulting rectangles can then be clicked in viewport coordinates.
    QStyleOptionViewItem option;
    option.initFrom(empty.list()->viewport());
    option.rect = empty.list()->visualRect(first);
    const std::vector<QRect> buttons = empty.rowDelegate()->buttonRects(option, first);
    ASSERT_EQ(buttons.size(), 2u);
    QTest::mouseClick(empty.list()->viewport(), Qt::LeftButton, {}, buttons[1].center());
    // Nothing is waited for after the click: the stored state and the row's text must both have
    // changed by the time it returns.
    EXPECT_EQ(library.status(limited)->job.state, TransferState::cancelled);
    EXPECT_EQ(rows.index(0, 0).data(DeliveryQueueListModel::StateTextRole).toString(), QStringLiteral("전송 취소"));
    EXPECT_TRUE(rows.index(0, 0).data(DeliveryQueueListModel::ActionsRole)
                    .value<std::vector<DeliveryRowAction>>()
                    .empty());

    // The link opens only through the opener, with the tracker's address.
    QList<QUrl> opened;
    // A second view over the same controller has its rows without being shown. Row 1 is the
    // delivered job, whose first action opens the issue.
    DeliveryQueueView linked(*controller, [] {}, nullptr, [&opened](const QUrl& url) { opened << url; });
    const auto actions = linked.rows()->index(1, 0).data(DeliveryQueueListModel::ActionsRole)
                             .value<std::vector<DeliveryRowAction>>();
    ASSERT_FALSE(actions.empty());
    linked.trigger(delivered, actions[0]);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(server.issues()[0].url)}));
}

// The queue stacks the change review; the sheet loads on appearance, cannot
// be closed while it works, shows the tracker's text literally, and clears
// the slot when it closes so that the same job can be opened again.
TEST(DeliveryQueueView, ChangeReviewSheet) {
    FakeLinearServer server;
    Library library(server);
    const QString owner = library.finalised(QStringLiteral("제목\n본문"));
    auto controller = library.controller();
    runPass(*controller);
    const QString issueID = server.issues()[0].id;
    // Read as rich text, this would come back from the text field without its tags, so the
    // comparison below fails unless the markup is shown as plain characters.
    const QString literal = QStringLiteral("<img src=\"file:///etc/hostname\"><b>x</b>");
    // The issue has to change after its delivery and before the update runs; that difference is
    // what stops the update and makes it reviewable.
    server.editIssue(issueID, [&](auto& issue) { issue.description = literal; });
    controller->update(owner);
    runPass(*controller);
    const QString update = controller->statuses().back().job.id;

    DeliveryQueueView queue(*controller, [] {});
    queue.show();
    // The last argument picks which request of this name to hold: with two already received it is
    // 3, the next one. It must be set before the review opens, because opening starts the load.
    // Later reloads are not held.
    server.script(QStringLiteral("GlimmerpadIssue"), {.hold = true}, server.count(QStringLiteral("GlimmerpadIssue")) + 1);
    controller->reviewChange(update);
    ASSERT_NE(queue.changeReviewSheet(), nullptr);
    auto* sheet = qobject_cast<DeliveryChangeReviewView*>(queue.changeReviewSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(820, 650));
    // Once the request is known to be held, the sheet stays busy until the release, so the checks
    // below do not depend on timing.
    ASSERT_TRUE(waitForHeld(server));
    EXPECT_TRUE(sheet->busyIndicator()->isVisible());
    EXPECT_FALSE(sheet->hint()->isVisible());
    EXPECT_FALSE(sheet->closeButton()->isEnabled());
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    sheet->reject();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(controller->hasChangeReview());
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy(); }, scaled(20000)));

    EXPECT_EQ(sheet->remoteHeading()->text(), QStringLiteral("Linear 현재 본문"));
    EXPECT_EQ(sheet->remoteBody()->toPlainText(), literal);
    EXPECT_TRUE(sheet->remoteBody()->isReadOnly());
    EXPECT_FALSE(sheet->linkButton()->isHidden());
    // A finished load is not enough to add the comment; the confirmation must be ticked as well.
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    sheet->confirmation()->setChecked(true);
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->reloadButton()->click();  // a reload unticks the confirmation
    // This wait works only because the click makes the model busy before returning; otherwise it
    // would end at once on the old state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy(); }, scaled(20000)));
    EXPECT_FALSE(sheet->confirmation()->isChecked());
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    // An issue without description reads "본문 없음".
    server.editIssue(issueID, [](auto& issue) { issue.description = std::nullopt; });
    sheet->reloadButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy(); }, scaled(20000)));
    // A missing description is a normal answer, not a failed load.
    EXPECT_EQ(sheet->model().error(), std::nullopt);
    EXPECT_EQ(sheet->remoteBody()->toPlainText(), QStringLiteral("본문 없음"));

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(controller->hasChangeReview());
    EXPECT_EQ(queue.changeReviewSheet(), nullptr);
    controller->reviewChange(update);
    ASSERT_NE(queue.changeReviewSheet(), nullptr);

    // Keeping the tracker's copy closes the sheet and the row says so.
    auto* again = qobject_cast<DeliveryChangeReviewView*>(queue.changeReviewSheet());
    // The reopened sheet loads again, and its buttons are used only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again->model().isBusy(); }, scaled(20000)));
    again->keepButton()->click();
    EXPECT_FALSE(controller->hasChangeReview());
    EXPECT_EQ(controller->stateText(*library.status(update)), QStringLiteral("원격 내용 유지 · 업데이트 취소됨"));
    EXPECT_TRUE(server.unexpected().empty());
}

// A note's line breaks are kept in the preview of what a comment would carry.
TEST(DeliveryChangeReviewView, PreviewNotesKeepTheirLineBreaks) {
    EntryPreviewList list(PreviewImageCache::shared(), 200, QStringLiteral("새 댓글에 보낼 이미지 "));
    list.resize(400, 300);
    // Both notes have the same words and no image, and differ only in a space against a line
    // break. Were the break folded into a space, the two heights would be equal.
    list.setEntries({{1, QStringLiteral("첫 줄 둘째 줄"), std::nullopt}, {2, QStringLiteral("첫 줄\n둘째 줄"), std::nullopt}});
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.widget = &list;
    const int oneLine = list.itemDelegate()->sizeHint(option, list.model()->index(0, 0)).height();
    const int twoLines = list.itemDelegate()->sizeHint(option, list.model()->index(1, 0)).height();
    EXPECT_GT(twoLines, oneLine);
}
