/*
 * Compares the menu MenuCommands builds with the state of a fake model, and checks what each
 * triggered action calls. The fixture's four callbacks append to model.calls, the list the fake
 * also records its own calls in, so one list shows the order of both. A model change reaches the
 * menu through the event loop, so a test has to run pending events, directly or through find(),
 * before it reads the menu.
 */
#include "fake_shell_model.h"
#include "shell/menu_commands.h"
#include "shell_test_support.h"
#include "util/text.h"

#include <QCoreApplication>
#include <QMenu>
#include <gtest/gtest.h>

using glimmerpad::MenuCommands;
using glimmerpad::testing::FakeShellModel;

namespace {

// Names in the menu sit each in its own isolate.
const QString kHeader = quillstone::isolatedName("프로젝트 선택") + " · " + quillstone::isolatedName("작업 선택");
// Serves two places: the header in ShowsTheModelAsItIsNow, where the recent work has other names,
// and the recent work's entry in the later test, where the header keeps its placeholder names.
// Only one of them carries this text at a time, so find() is unambiguous.
const QString kRecent = quillstone::isolatedName("문서") + " · " + quillstone::isolatedName("초안");

class MenuCommandsTest : public ::testing::Test {
protected:
    MenuCommandsTest() {
        MenuCommands::Actions actions;
        actions.showLibrary = [this] { model.calls.append("showLibrary"); };
        actions.openSettings = [this] { model.calls.append("openSettings"); };
        actions.showOnboardingAgain = [this] { model.calls.append("showOnboardingAgain"); };
        actions.requestQuit = [this] { model.calls.append("requestQuit"); };
        commands = std::make_unique<MenuCommands>(model, *updates, actions);
    }

    // The action titled `text` in `menu` (searched one submenu deep).
    QAction* find(const QString& text, QMenu* menu = nullptr) {
        // Only the outer call runs events. The nested calls pass a submenu, so no rebuild can
        // delete the actions while they are being walked. A rebuild may replace what was returned
        // earlier, so look an action up again after each model change.
        if (!menu) {
            QCoreApplication::processEvents();  // pending rebuilds
            menu = commands->menu();
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
            if (action->menu()) {
                if (QAction* inner = find(text, action->menu())) return inner;
            }
        }
        return nullptr;
    }
    // Separators become "-", so comparing the list checks the grouping as well as the order.
    // Unlike find(), this does not run pending events.
    QStringList titles(QMenu* menu) {
        QStringList result;
        for (QAction* action : menu->actions()) result.append(action->isSeparator() ? "-" : action->text());
        return result;
    }

    // Members are destroyed in reverse order, so commands goes before the updates and the model it
    // was built from. Keep it last.
    FakeShellModel model;
    std::unique_ptr<glimmerpad::AppUpdateModel> updates = glimmerpad::testing::developmentUpdates();
    std::unique_ptr<MenuCommands> commands;
};

TEST_F(MenuCommandsTest, ShowsTheModelAsItIsNow) {
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(commands->menu()),
              (QStringList{kHeader, "프로젝트", "최근 만든 작업", "-", "캡처", "보관함 파일 점검·복구…",
                           "이미지 추가", "사이드바 열기", "시작 안내 다시 보기", "보관함 열기", "새 작업", "메모 추가",
                           "-", "설정…", "업데이트 확인…", "사용법·보관 설정…", "종료"}));
    EXPECT_FALSE(find(kHeader)->isEnabled());
    EXPECT_FALSE(find("최근 만든 작업")->isEnabled());
    EXPECT_FALSE(find("업데이트 확인…")->isEnabled());  // a development build cannot update
    EXPECT_EQ(find("종료")->shortcut(), QKeySequence("Ctrl+Q"));

    model.update([](FakeShellModel& m) {
        m.projectName = "문서";
        m.workName = "초안";
        m.projectList = {{"P1", "문서", {}, {}}, {"P2", "버그", {}, {}}};
        // The check mark follows this id and not projectName: the header says "문서" (P1), yet "버그"
        // (P2) is the one checked below.
        m.selectedProject = "P2";
        quillstone::Work work;
        work.id = "W1";
        work.title = "로그인 오류";
        m.recent = {{work, "버그"}};
        m.capturing = true;
        m.captureRecovery = true;
        m.manageBackup = false;
        m.importing = true;
        m.delay = 3;
        m.continuous = true;
    });
    EXPECT_NE(find(kRecent), nullptr);
    EXPECT_FALSE(find("문서")->isChecked());
    EXPECT_TRUE(find("버그")->isChecked());
    EXPECT_TRUE(find("최근 만든 작업")->isEnabled());
    EXPECT_FALSE(find("캡처")->isEnabled());
    // Index 4 is "캡처", after the header, two submenus and a separator. Capturing inserts the
    // cancel entry at 5 and captureRecovery the recovery entry at 6. The find() calls above have
    // already run the rebuild.
    EXPECT_EQ(titles(commands->menu()).mid(4, 3), (QStringList{"캡처", "캡처 취소", "저장하지 못한 캡처 복구…"}));
    EXPECT_FALSE(find("보관함 파일 점검·복구…")->isEnabled());
    EXPECT_FALSE(find("이미지 추가")->isEnabled());
    EXPECT_TRUE(find("3초 뒤")->isChecked());
    EXPECT_FALSE(find("바로 캡처")->isChecked());
    EXPECT_TRUE(find("연속 캡처")->isChecked());

    // Changes only these two fields; the rest of the state set above still holds. The cancel entry
    // belongs to capturing, while a scroll capture turns region capture off and adds an entry for
    // its own window.
    model.update([](FakeShellModel& m) {
        m.capturing = false;
        m.scrollCapture = true;
    });
    EXPECT_EQ(find("캡처 취소"), nullptr);
    EXPECT_FALSE(find("영역 캡처")->isEnabled());
    EXPECT_NE(find("스크롤 캡처 창 보기"), nullptr);
}

// A library that takes no writes: the commands that would save are off and
// give the reason; opening, browsing and the settings stay.
TEST_F(MenuCommandsTest, CommandsThatSaveAreOffWhileNothingCanBeSaved) {
    const QString reason = QStringLiteral("읽기 전용 보관함이라 캡처와 메모를 저장할 수 없습니다.");
    model.update([&](FakeShellModel& m) { m.unsaved = reason; });
    for (const char* text : {"캡처", "이미지 추가", "새 작업", "메모 추가"}) {
        SCOPED_TRACE(text);
        QAction* action = find(QString::fromUtf8(text));
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(action->toolTip(), reason);
    }
    // QMenu hides its actions' tooltips by default, so without this the reason would be set but
    // not seen.
    EXPECT_TRUE(commands->menu()->toolTipsVisible());
    for (const char* text : {"보관함 열기", "사이드바 열기", "설정…", "프로젝트"})
        EXPECT_TRUE(find(QString::fromUtf8(text))->isEnabled()) << text;

    // Clearing the reason turns the same four back on, which shows that it alone had disabled
    // them.
    model.update([](FakeShellModel& m) { m.unsaved.reset(); });
    for (const char* text : {"캡처", "이미지 추가", "새 작업", "메모 추가"})
        EXPECT_TRUE(find(QString::fromUtf8(text))->isEnabled()) << text;
}

TEST_F(MenuCommandsTest, RebuildingLeavesNothingOfTheEarlierMenuBehind) {
    QCoreApplication::processEvents();
    // Counted again after direct rebuilds with no events run in between, so objects merely queued
    // for deletion would still be counted: a rebuild has to delete the old ones before it returns.
    const qsizetype objects = commands->menu()->findChildren<QObject*>().size();
    for (int i = 0; i < 3; ++i) commands->rebuild();
    EXPECT_EQ(commands->menu()->findChildren<QObject*>().size(), objects);
    // If each rebuild left its submenus behind, there would be 12 direct ones after three rebuilds
    // instead of 3.
    EXPECT_EQ(commands->menu()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 3);
}

TEST_F(MenuCommandsTest, CommandsCallTheModelAndShowTheLibraryWhereTheyLead) {
    model.update([](FakeShellModel& m) {
        m.projectList = {{"P1", "문서", {}, {}}};
        quillstone::Work work;
        work.id = "W1";
        work.title = "초안";
        m.recent = {{work, "문서"}};
        // The recovery entry is listed only with this set; without it, its case below would stop
        // at the null check.
        m.captureRecovery = true;
    });
    struct Case {
        QString item;
        QStringList calls;
    };
    // The order within calls matters: the model acts first and the library comes up after it. Each
    // item is looked up by its title, so these texts must match the menu exactly.
    const std::vector<Case> cases{
        {"문서", {"selectProject P1"}},
        {kRecent, {"openRecentWork W1", "showLibrary"}},
        {"영역 캡처", {"capture region"}},
        {"같은 영역 다시 캡처", {"capture repeatRegion"}},
        {"스크롤 캡처 실험…", {"startScrollCapture"}},
        {"5초 뒤", {"setCaptureDelay 5"}},
        {"연속 캡처", {"setContinuousCapture 1"}},
        {"저장하지 못한 캡처 복구…", {"setShowingCaptureRecovery 1", "showLibrary"}},
        {"보관함 파일 점검·복구…", {"openStorageRepair", "showLibrary"}},
        {"이미지 추가", {"chooseImages"}},
        {"사이드바 열기", {"showQuickNote"}},
        {"시작 안내 다시 보기", {"showOnboardingAgain", "showQuickNote"}},
        {"보관함 열기", {"showLibrary"}},
        {"새 작업", {"newWork", "showLibrary"}},
        {"메모 추가", {"addNote", "showLibrary"}},
        {"설정…", {"openSettings"}},
        {"사용법·보관 설정…", {"openSettings"}},
        {"종료", {"requestQuit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        // Leaves only this trigger's calls in the list, since the cases share one model.
        model.calls.clear();
        QAction* action = find(c.item);
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_EQ(model.calls, c.calls);
    }
    // A recent work that cannot be opened does not bring up the library.
    model.openRecentAnswer = false;
    model.calls.clear();
    find(kRecent)->trigger();
    // The same entry gave a second call, "showLibrary", in the table above; here the model's
    // refusal stops it.
    EXPECT_EQ(model.calls, QStringList{"openRecentWork W1"});
}

}  // namespace
