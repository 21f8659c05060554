// A fixture for looking at the sidebar and the library window with the draft
// and queue sheets open: run it explicitly under Xvfb with
// GLIMMERPAD_TEST_DISPLAY=1 and --gtest_also_run_disabled_tests; it saves a picture of the screen at every
// step into GLIMMERPAD_SCREEN_DIR (/tmp by default).
#include "road_fixture.h"

#include <QGuiApplication>
#include <QScreen>

using namespace roadtest;

namespace {

void shoot(const QString& name) {
    QTest::qWait(600);
    const QString folder = qEnvironmentVariable("GLIMMERPAD_SCREEN_DIR", QStringLiteral("/tmp"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/road-") + name + QStringLiteral(".png"));
}

}  // namespace

TEST(DeliveryRoadScreens, DISABLED_DraftAndQueueInBothWindows) {
    Road r;
    r.openWindows();
    r.library->window()->move(40, 40);
    r.sidebar->window()->move(1480, 40);
    r.connectAndChooseDestination();
    r.settingsPage->resize(640, 560);
    r.settingsPage->move(900, 420);
    shoot(QStringLiteral("settings-linear"));
    r.settingsPage->hide();
    r.capture(QStringLiteral("로그인 버튼이 잘려 보입니다\n작은 창에서만 그렇습니다"));
    r.capture(QStringLiteral("설정 화면의 저장 버튼이 보이지 않습니다"));

    QTest::mouseClick(Road::button(*r.sidebar, QStringLiteral("Linear 이슈")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return Road::sheetIn<DeliveryDraftView>(*r.sidebar) != nullptr; }));
    shoot(QStringLiteral("sidebar-draft"));
    ASSERT_TRUE(Road::sendDraftIn(*r.sidebar));
    ASSERT_TRUE(waitUntil([&] { return r.server.issues().size() == 1u && !r.delivery().isProcessing(); }));
    shoot(QStringLiteral("sidebar-queue"));
    Road::sheetIn<DeliveryQueueView>(*r.sidebar)->reject();

    ASSERT_TRUE(r.chooseInLibraryMenu(QStringLiteral("작업을 Linear로 보내기…")));
    ASSERT_TRUE(waitUntil([&] { return Road::sheetIn<DeliveryDraftView>(*r.library) != nullptr; }));
    shoot(QStringLiteral("library-draft"));
    ASSERT_TRUE(Road::sendDraftIn(*r.library));
    ASSERT_TRUE(waitUntil([&] { return r.server.issues().size() == 2u && !r.delivery().isProcessing(); }));
    shoot(QStringLiteral("library-queue"));

    // The key is disconnected: an update waits for it, and the page says so.
    r.page().disconnectButton()->click();
    DeliveryQueueView& queue = *Road::sheetIn<DeliveryQueueView>(*r.library);
    const QString jobID = queue.rows()->index(0).data(DeliveryQueueListModel::JobIDRole).toString();
    Road::pressUpdate(queue, jobID);
    ASSERT_TRUE(waitUntil([&] { return !r.delivery().isProcessing() && r.delivery().statuses().size() == 3u; }));
    QTest::qWait(1500);
    shoot(QStringLiteral("library-queue-waiting"));
    r.settingsPage->show();
    shoot(QStringLiteral("settings-linear-disconnected"));
}
