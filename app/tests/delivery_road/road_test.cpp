// The way a person takes to the tracker, through the application's own
// controllers and sheets: connecting a key and choosing the project's
// destination in the settings, the draft opened from the sidebar or the
// library window, its send, one update, and a send stopped by a lost key that
// resumes once the key is entered again.
#include "road_fixture.h"

#include "delivery/delivery_body.h"
#include "util/text.h"

#include <QLabel>
#include <QMessageBox>

using namespace roadtest;

namespace {

QString onlyJobAfter(Road& r, const std::vector<QString>& known) {
    for (const quillstone::DeliveryStatus& status : r.delivery().statuses())
        if (std::find(known.begin(), known.end(), status.job.id) == known.end()) return status.job.id;
    return {};
}

}  // namespace

TEST(DeliveryRoad, FromTheSidebarToOneIssueThenAnUpdateAndAResumeAfterTheKeyReturns) {
    Road r;
    r.openWindows();
    const QString connectionID = r.connectAndChooseDestination();
    EXPECT_EQ(r.keys->keys.value(connectionID), r.server.options().apiKey);
    const QString projectName = r.model->currentProjectName();
    EXPECT_EQ(r.page().mappedRows(), QStringList{quillstone::isolatedName(projectName) + QStringLiteral(" · Linear 연결됨")});
    const quillstone::CaptureItem item = r.capture(QStringLiteral("로그인 버튼이 잘려 보입니다"));

    QTest::mouseClick(Road::button(*r.sidebar, QStringLiteral("Linear 이슈")), Qt::LeftButton);
    ASSERT_TRUE(Road::sendDraftIn(*r.sidebar));
    EXPECT_EQ(Road::sheetIn<DeliveryDraftView>(*r.library), nullptr);  // only where it was asked for

    // The queue takes the draft's place, and the running loop sends the job.
    DeliveryQueueView* queue = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (queue = Road::sheetIn<DeliveryQueueView>(*r.sidebar)) != nullptr; }));
    const QString created = onlyJobAfter(r, {});
    ASSERT_FALSE(created.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return r.state(created) == quillstone::TransferState::completed; }));
    ASSERT_EQ(r.server.issues().size(), 1u);
    const FakeLinearServer::Issue issue = r.server.issues().front();
    EXPECT_EQ(issue.teamID, QStringLiteral("team-1"));
    EXPECT_EQ(issue.projectID, QStringLiteral("project-1"));
    ASSERT_EQ(r.server.uploads().size(), 1u);
    const FakeLinearServer::Upload upload = r.server.uploads().front();
    EXPECT_EQ(upload.putCount, 1);
    EXPECT_TRUE(issue.description->contains(upload.assetUrl));
    EXPECT_TRUE(issue.description->contains(QStringLiteral("로그인 버튼이 잘려 보입니다")));
    EXPECT_TRUE(quillstone::DeliveryBody::carriesMarkers(*issue.description, created, created));
    ASSERT_TRUE(waitUntil([&] { return Road::row(*queue, created) && Road::row(*queue, created)->state == QStringLiteral("전송 완료"); }));
    const std::vector<DeliveryRowAction> actions = Road::row(*queue, created)->actions;
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front().label, QStringLiteral("Linear에서 열기"));
    EXPECT_EQ(actions.front().url, issue.url);

    // One update with the edited note: the same issue carries it.
    r.model->updateNote(item.id, QStringLiteral("로그인 버튼이 잘려 보입니다\n작은 창에서만 그렇습니다"));
    const auto update = [&](const std::vector<QString>& known) {
        Road::pressUpdate(*queue, created);
        return onlyJobAfter(r, known);
    };
    const QString updated = update({created});
    ASSERT_FALSE(updated.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return r.state(updated) == quillstone::TransferState::completed; }));
    ASSERT_EQ(r.server.issues().size(), 1u);
    const QString updatedText = *r.server.issues().front().description;
    EXPECT_TRUE(updatedText.contains(QStringLiteral("작은 창에서만 그렇습니다")));
    EXPECT_TRUE(quillstone::DeliveryBody::carriesMarkers(updatedText, created, updated));

    // Without its key the next update waits; entering the key again in the
    // settings lets it go on its own.
    struct Case {
        const char* name;
        std::function<void()> lose, restore;
    };
    const Case cases[] = {
        {"the keyring lost the key, entered again",
         [&] { r.keys->keys.remove(connectionID); },
         [&] { EXPECT_TRUE(r.enterKey()); }},
        {"disconnected in the settings, connected again",
         [&] { r.page().disconnectButton()->click(); },
         [&] { EXPECT_TRUE(r.enterKey()); }},
    };
    std::vector<QString> known{created, updated};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.lose();
        const QString note = QStringLiteral("로그인 버튼이 잘려 보입니다\n") + QString::fromUtf8(c.name);
        r.model->updateNote(item.id, note);
        const QString waiting = update(known);
        ASSERT_FALSE(waiting.isEmpty());
        known.push_back(waiting);
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<Road::Row> row = Road::row(*queue, waiting);
            return row && row->state == QStringLiteral("Linear 재인증 필요");
        }));
        c.restore();
        EXPECT_EQ(r.page().mappedRows(), QStringList{quillstone::isolatedName(projectName) + QStringLiteral(" · Linear 연결됨")});
        ASSERT_TRUE(waitUntil([&] { return r.state(waiting) == quillstone::TransferState::completed; }));
        ASSERT_EQ(r.server.issues().size(), 1u);
        EXPECT_TRUE(r.server.issues().front().description->contains(QString::fromUtf8(c.name)));
    }
    EXPECT_TRUE(r.server.unexpected().empty());
}

TEST(DeliveryRoad, TheLibraryToolbarOpensTheDraftInTheLibraryWindow) {
    Road r;
    r.openWindows();
    r.connectAndChooseDestination();
    r.capture(QStringLiteral("설정 화면의 저장 버튼"));

    ASSERT_TRUE(r.chooseInLibraryMenu(QStringLiteral("작업을 Linear로 보내기…")));
    ASSERT_TRUE(Road::sendDraftIn(*r.library));
    EXPECT_EQ(Road::sheetIn<DeliveryDraftView>(*r.sidebar), nullptr);
    ASSERT_TRUE(waitUntil([&] { return Road::sheetIn<DeliveryQueueView>(*r.library) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return r.server.issues().size() == 1u; }));
}

// Without a Linear connection, "Linear 이슈" in the sidebar says so in the
// sidebar alone, with where to connect: the library window open beside it
// shows no alert. The library window's own "작업을 Linear로 보내기…" says the
// same in its alert.
TEST(DeliveryRoad, WithoutAConnectionTheSidebarSaysWhereToConnectAndTheLibraryWindowStaysQuiet) {
    const QString text = QStringLiteral("이 프로젝트에 설정된 Linear 연결이 없으니 메뉴의 ‘설정…’에서 ‘Linear’ 페이지의 "
                                        "‘Linear 연결’로 이 프로젝트를 연결해 주세요.");
    Road r;
    r.openWindows();
    r.capture(QStringLiteral("연결 전 캡처"));
    auto* footerError = r.sidebar->findChild<QLabel*>(QStringLiteral("footerError"));
    ASSERT_NE(footerError, nullptr);
    const auto alerts = [&] {
        int shown = 0;
        for (QMessageBox* box : r.library->findChildren<QMessageBox*>()) shown += box->isVisible() ? 1 : 0;
        return shown;
    };

    QTest::mouseClick(Road::button(*r.sidebar, QStringLiteral("Linear 이슈")), Qt::LeftButton);
    EXPECT_TRUE(footerError->isVisibleTo(r.sidebar.get()));
    EXPECT_EQ(footerError->text(), QStringLiteral("⚠ ") + text);
    EXPECT_EQ(r.model->errorMessage(), std::nullopt);
    QTest::qWait(50);
    EXPECT_EQ(alerts(), 0);
    EXPECT_FALSE(r.model->isPreparingDelivery());
    // Other changes of the model leave it until a connection is made.
    r.capture(QStringLiteral("다음 캡처"));
    EXPECT_EQ(footerError->text(), QStringLiteral("⚠ ") + text);

    ASSERT_TRUE(r.chooseInLibraryMenu(QStringLiteral("작업을 Linear로 보내기…")));
    ASSERT_TRUE(waitUntil([&] { return alerts() == 1; }));
    QMessageBox* alert = r.library->findChild<QMessageBox*>();
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("이 프로젝트에 설정된 Linear 연결이 없으니")))
        << alert->informativeText().toStdString();
}

TEST(DeliveryRoad, ACompletedNoteOfAProjectThatDeliversOnCompletionBecomesAnIssue) {
    Road r;
    r.connectAndChooseDestination(quillstone::DeliveryPolicy::onFinalization);
    const quillstone::CaptureItem item = r.capture(QStringLiteral("결제 화면의 금액이 두 번 보입니다"));
    r.model->completeNote(item.id);
    ASSERT_TRUE(waitUntil([&] {
        return r.server.issues().size() == 1u && !r.delivery().statuses().empty() &&
               r.state(r.delivery().statuses().front().job.id) == quillstone::TransferState::completed;
    }));
    EXPECT_TRUE(r.server.issues().front().description->contains(QStringLiteral("결제 화면의 금액이 두 번 보입니다")));
    EXPECT_EQ(r.server.uploads().size(), 1u);
}
