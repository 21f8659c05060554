/*
 * Checks that the settings window is made once and shown again, which keys close it, and where
 * Ctrl+Q asks to quit. Some tests go through GlimmerpadApp with a factory for the window, others
 * build the window directly on a fake host. Key presses depend on which window is active, so the
 * tests wait for that before sending them, and quit requests are counted in the fake model's call
 * list.
 */
#include "../settings/fake_settings_host.h"
#include "fake_shell_model.h"
#include "model/settings/capture_preferences.h"
#include "model/settings/login_launch_model.h"
#include "shell/glimmerpad_app.h"
#include "shell/library_window.h"
#include "shell/settings_window.h"
#include "shell_test_support.h"
#include "views/settings/app_update_settings.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace glimmerpad;

namespace {

// Reports a fixed status and ignores registration, so running the tests leaves the machine's login
// start alone.
struct NoLaunch : LoginLaunchService {
    LoginLaunchStatus status() const override { return LoginLaunchStatus::notRegistered; }
    void registerLaunch() override {}
    void unregisterLaunch() override {}
    void openSettings() override {}
};

// Looks only at the top level and needs the exact title; gives null when there is no match.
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
    // The factory set below captures the locals by reference. They are declared before app, so
    // they outlive it.
    GlimmerpadApp::Parts parts{{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr};
    parts.makeSettingsWindow = [&]() -> SettingsWindow* {
        ++made;
        SettingsView::Sections sections;
        sections.update = [&]() -> QWidget* { return new AppUpdateSettings(*updates); };
        return new SettingsWindow(host, preferences, login, std::move(sections));
    };
    GlimmerpadApp app(model, *updates, std::move(parts));

    // Holds the window from the first pass, so the second menu item can be compared with it.
    SettingsWindow* first = nullptr;
    for (const QString item : {"설정…", "사용법·보관 설정…"}) {
        SCOPED_TRACE(item.toStdString());
        QAction* action = menuAction(app.menu(), item);
        ASSERT_NE(action, nullptr);
        action->trigger();
        // This list also holds hidden windows. The window is closed at the end of each pass, so a
        // visible one was brought up by the item just triggered.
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
    // The pointer comparison alone could be fooled by a new window at a reused address; the count
    // rules that out.
    EXPECT_EQ(made, 1);
}

TEST(SettingsWindow, EscapeAndCtrlWCloseIt) {
    settingstest::FakeSettingsHost host;
    CapturePreferences preferences(host.settings);
    NoLaunch login;
    // One window serves both keys, so the second pass also checks that present() brings it back
    // after a close.
    SettingsWindow window(host, preferences, login);
    for (const QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        SCOPED_TRACE(keys.toString().toStdString());
        window.present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, keys);
        EXPECT_FALSE(window.isVisible());
    }
}

// Escape dismisses what is open in the window first: a drop-down's list
// closes and the window stays; Escape from a field closes the window.
TEST(SettingsWindow, EscapeClosesAnOpenDropDownBeforeTheWindow) {
    settingstest::FakeSettingsHost host;
    CapturePreferences preferences(host.settings);
    NoLaunch login;
    SettingsWindow window(host, preferences, login);
    // Both children are added before present(), so they are shown along with the window; added to
    // a visible window, they would each need their own show().
    auto* box = new QComboBox(&window);
    box->addItems({QStringLiteral("가"), QStringLiteral("나")});
    auto* field = new QLineEdit(&window);
    window.present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    box->setFocus();
    box->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The open list is a popup with its own focus, so the key goes to the widget that would
    // receive it there, or to the popup itself if none has the focus.
    QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(window.isVisible());

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// Ctrl+Q quits through the one quit request from the settings window (from
// any field of it and from a sheet on it) as from the library window, and
// once: the library window's own shortcut is not answered twice. A frameless
// overlay (a capture's) and an open menu keep the key.
TEST(SettingsWindow, CtrlQQuitsFromEveryWindowOnce) {
    glimmerpad::testing::FakeShellModel model;
    model.quitAllowed = false;  // refused: the application keeps running
    auto updates = glimmerpad::testing::developmentUpdates();
    settingstest::FakeSettingsHost host;
    CapturePreferences preferences(host.settings);
    NoLaunch login;
    GlimmerpadApp::Parts parts{{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr};
    parts.makeSettingsWindow = [&]() -> SettingsWindow* { return new SettingsWindow(host, preferences, login); };
    GlimmerpadApp app(model, *updates, std::move(parts));
    app.openSettings();
    SettingsWindow* settings = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<SettingsWindow*>(widget); candidate && candidate->isVisible()) settings = candidate;
    ASSERT_NE(settings, nullptr);
    // Owned by the settings window and modal to it, so it blocks input there while shown. The
    // library case hides it before going on.
    auto* sheet = new QDialog(settings);
    sheet->setWindowModality(Qt::WindowModal);
    auto* sheetField = new QLineEdit(sheet);
    QWidget overlay(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QMenu menu;
    menu.addAction(QStringLiteral("항목"));
    // With the library window open from the start, its own shortcut exists during every case, so a
    // key answered twice would show as 2 requests.
    app.showLibrary();

    const auto quitRequests = [&] { return int(model.calls.count(QStringLiteral("prepareToQuit"))); };
    struct Case {
        const char* where;
        // Brings the place up and returns the widget that gets the key, which may be a field
        // inside the window.
        std::function<QWidget*()> show;
        int requests;
    };
    // The order matters: the second case relies on the settings window shown by the first, and the
    // fourth hides the sheet shown by the third. The menu comes last because an open popup takes
    // the keys.
    const std::vector<Case> cases = {
        {"settings window", [&] { settings->present(); return settings; }, 1},
        {"field of the settings window", [&] { return static_cast<QWidget*>(settings->findChild<QLineEdit*>()); }, 1},
        {"sheet on the settings window", [&] { sheet->show(); return sheetField; }, 1},
        {"library window", [&] { sheet->hide(); app.libraryWindow()->present(); return static_cast<QWidget*>(app.libraryWindow()); }, 1},
        {"capture overlay", [&] { overlay.show(); return &overlay; }, 0},
        {"open menu", [&] { menu.popup(QPoint(200, 200)); return static_cast<QWidget*>(&menu); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        QWidget* target = c.show();
        ASSERT_NE(target, nullptr);
        QWidget* window = target->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // A popup and a window that bypasses the window manager may never become the active
        // window, so waiting for them could time out; being exposed is enough.
        if (window->windowType() != Qt::Popup && !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint))
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        target->setFocus();
        const int before = quitRequests();
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        // Runs anything the key press queued, so a late or second request is counted in this case
        // and not in the next.
        QApplication::processEvents();
        // The list is never cleared, so only the difference counts: in the second case it goes
        // from 1 to 2, which gives 1.
        EXPECT_EQ(quitRequests() - before, c.requests);
    }
    menu.close();
}

}  // namespace
