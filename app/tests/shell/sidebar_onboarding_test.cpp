#include "../model/model_fixture.h"
#include "clipped_texts.h"
#include "model/settings/onboarding_model.h"
#include "shell/glimmerpad_app.h"
#include "shell/library_window.h"
#include "shell/quick_note_panel.h"
#include "fake_shell_model.h"
#include "shell_test_support.h"
#include "views/onboarding/capture_onboarding_view.h"
#include "views/sidebar/capture_sidebar_root.h"
#include "views/sidebar/quick_note_view.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QSettings>
#include <gtest/gtest.h>

using namespace glimmerpad;

namespace {

// The application's sidebar over the real notebook model shows the first-use
// guide until it is completed, then the quick notes; "show again" from the
// shell brings the guide back into the same panel.
TEST(SidebarOnboarding, TheShellsPanelShowsTheGuideUntilItIsCompleted) {
    modeltest::Fixture fixture;
    QTemporaryDir settingsDir;
    QSettings defaults(QDir(settingsDir.path()).filePath("settings.ini"), QSettings::IniFormat);
    ScreenAccessChecks checks{[] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }};
    OnboardingModel onboarding(defaults, checks);
    ASSERT_FALSE(onboarding.hasCompleted());

    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp* shell = nullptr;
    NotebookServices services = fixture.services();
    services.makeQuickNotePanel = GlimmerpadApp::panelFactory([&shell] { return shell; });
    NotebookModel model(std::move(services));
    GlimmerpadApp app(model, *updates,
                      {{"glimmerpad", "--qa"}, nullptr, [&onboarding] { onboarding.showAgain(); },
                       [] { return false; }, {}, &onboarding});
    shell = &app;

    model.showQuickNote();
    auto* panel = dynamic_cast<QuickNotePanel*>(model.quickPanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->panel(), nullptr);
    auto* root = qobject_cast<CaptureSidebarRoot*>(panel->panel()->sidebarRoot());
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->onboardingView(), nullptr);
    EXPECT_EQ(root->quickNotes(), nullptr);

    // The guide takes the tall panel, and each of its pages shows whole there:
    // no text cut by the panel's edge or by the page's scroll area.
    EXPECT_GT(panel->panel()->height(), 480);
    const auto whole = [&](const char* page) {
        SCOPED_TRACE(page);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        for (const QString& clipped : clipping::clippedTexts(panel->panel())) ADD_FAILURE() << clipped.toStdString();
    };
    whole("1 / 3");
    onboarding.begin();
    whole("3 / 3");
    // Without a tray the last page names where the commands are.
    const QString reopen = root->onboardingView()->reopenHint()->text();
    EXPECT_FALSE(reopen.contains(QStringLiteral("트레이"))) << reopen.toStdString();
    EXPECT_TRUE(reopen.contains(QStringLiteral("사이드바 위쪽의 ‘메뉴’"))) << reopen.toStdString();
    EXPECT_TRUE(panel->panel()->menuButton()->isVisibleTo(panel->panel()));

    // "메모부터 시작" on the guide's last page: the guide's own button ends it.
    root->onboardingView()->start(false);
    EXPECT_TRUE(onboarding.hasCompleted());
    EXPECT_EQ(root->onboardingView(), nullptr);
    EXPECT_NE(root->quickNotes(), nullptr);
    // Back at the panel's usual height, the empty work shows whole.
    EXPECT_EQ(panel->panel()->height(), 480);
    whole("an empty work");

    // The sidebar's own "시작 안내 다시 보기" brings the guide back into the
    // open panel, which grows to show it whole.
    onboarding.showAgain();
    ASSERT_NE(root->onboardingView(), nullptr);
    EXPECT_GT(panel->panel()->height(), 480);
    whole("the guide again");
    root->onboardingView()->start(false);
    ASSERT_TRUE(onboarding.hasCompleted());

    // The menu's "시작 안내 다시 보기" reaches the guide the panel shows.
    for (QAction* action : app.menu()->actions()) {
        if (action->text() == QStringLiteral("시작 안내 다시 보기")) action->trigger();
    }
    EXPECT_FALSE(onboarding.hasCompleted());
    EXPECT_NE(root->onboardingView(), nullptr);
}

// A capture saved while the guide waits on "첫 캡처 하기" (taken with the hot
// key, the tray or the library window) completes the guide; a guide shown
// again later is not closed by captures saved before.
TEST(SidebarOnboarding, ACaptureByAnyRouteCompletesTheGuide) {
    QTemporaryDir settingsDir;
    QSettings defaults(QDir(settingsDir.path()).filePath("settings.ini"), QSettings::IniFormat);
    ScreenAccessChecks checks{[] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }};
    OnboardingModel onboarding(defaults, checks);
    onboarding.begin();
    glimmerpad::testing::FakeShellModel model;
    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, &onboarding});

    model.update([](auto& m) { m.projectName = QStringLiteral("다른 변화"); });
    EXPECT_FALSE(onboarding.hasCompleted());
    model.update([](auto& m) { ++m.savedCaptures; });
    EXPECT_TRUE(onboarding.hasCompleted());

    onboarding.showAgain();
    model.update([](auto& m) { m.projectName = QStringLiteral("또 다른 변화"); });
    EXPECT_FALSE(onboarding.hasCompleted());
}

}  // namespace
