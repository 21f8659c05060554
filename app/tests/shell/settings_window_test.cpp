#include "../settings/fake_settings_host.h"
#include "fake_shell_model.h"
#include "model/settings/capture_preferences.h"
#include "model/settings/login_launch_model.h"
#include "shell/glimmerpad_app.h"
#include "shell/library_window.h"
#include "shell/settings_window.h"
#include "shell_test_support.h"
#include "views/settings/app_update_settings.h"

#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace glimmerpad;

namespace {

struct NoLaunch : LoginLaunchService {
    LoginLaunchStatus status() const override { return LoginLaunchStatus::notRegistered; }
    void registerLaunch() override {}
    void unregisterLaunch() override {}
    void openSettings() override {}
};

QAction* menuAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

TEST(SettingsWindow, BothMenuItemsShowOneWindowWithTheSettingsViewAndItsUpdateSection) {
    glimmerpad::testing::FakeShellModel model;
    auto updates = glimmerpad::testing::developmentUpdates();
    settingstest::FakeSettingsHost host;
    CapturePreferences preferences(host.settings);
    NoLaunch login;
    int made = 0;
    GlimmerpadApp::Parts parts{{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr};
    parts.makeSettingsWindow = [&]() -> SettingsWindow* {
        ++made;
        SettingsView::Sections sections;
        sections.update = [&]() -> QWidget* { return new AppUpdateSettings(*updates); };
        return new SettingsWindow(host, preferences, login, std::move(sections));
    };
    GlimmerpadApp app(model, *updates, std::move(parts));

    SettingsWindow* first = nullptr;
    for (const QString item : {"설정…", "사용법·보관 설정…"}) {
        SCOPED_TRACE(item.toStdString());
        QAction* action = menuAction(app.menu(), item);
        ASSERT_NE(action, nullptr);
        action->trigger();
        auto windows = QApplication::topLevelWidgets();
        SettingsWindow* window = nullptr;
        for (QWidget* widget : windows)
            if (auto* candidate = qobject_cast<SettingsWindow*>(widget); candidate && candidate->isVisible())
                window = candidate;
        ASSERT_NE(window, nullptr);
        if (!first) first = window;
        EXPECT_EQ(window, first);
        EXPECT_EQ(window->windowTitle(), "설정");
        EXPECT_EQ(window->size(), QSize(600, 620));
        EXPECT_NE(window->findChild<AppUpdateSettings*>(), nullptr);
        window->close();
    }
    EXPECT_EQ(made, 1);
}

TEST(SettingsWindow, EscapeAndCtrlWCloseIt) {
    settingstest::FakeSettingsHost host;
    CapturePreferences preferences(host.settings);
    NoLaunch login;
    SettingsWindow window(host, preferences, login);
    for (const QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        SCOPED_TRACE(keys.toString().toStdString());
        window.present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, keys);
        EXPECT_FALSE(window.isVisible());
    }
}

}  // namespace
