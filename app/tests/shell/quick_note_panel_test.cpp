#include "fake_shell_model.h"
#include "shell/menu_commands.h"
#include "shell/quick_note_panel.h"
#include "event_waits.h"
#include "shell_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using glimmerpad::QuickNotePanel;
using glimmerpad::testing::FakeShellModel;

namespace {

TEST(QuickNotePanel, ShowsAFloatingPanelThatAsksForFocusOnlyWhenTold) {
    FakeShellModel model;
    QMenu menu;
    bool tray = false;
    QAction quit("종료");
    quit.setShortcut(QKeySequence("Ctrl+Q"));
    menu.addAction(&quit);
    QuickNotePanel panel(model, &menu, [&] { return tray; }, &quit);
    panel.hide();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.panel(), nullptr);

    panel.show(false);
    panel.show(false);
    ASSERT_NE(panel.panel(), nullptr);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(model.noteFocusSequence(), 2);
    EXPECT_FALSE(model.noteFocusRequested());
    const Qt::WindowFlags flags = panel.panel()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.panel()->windowTitle(), "글리머패드 사이드바");
    EXPECT_LE(panel.panel()->width(), 400);
    EXPECT_LE(panel.panel()->height(), 480);

    // The header's menu button stands in for a missing tray, checked at each show.
    EXPECT_FALSE(panel.panel()->menuButton()->isHidden());
    EXPECT_EQ(panel.panel()->menuButton()->menu(), &menu);
    tray = true;
    panel.show(true);
    EXPECT_TRUE(panel.panel()->menuButton()->isHidden());
    EXPECT_TRUE(model.noteFocusRequested());
    EXPECT_EQ(model.noteFocusSequence(), 3);

    // A refusal written by the model is shown in the panel.
    model.update([](FakeShellModel& m) { m.error = "캡처를 마치거나 취소한 뒤 종료해 주세요."; });
    EXPECT_EQ(panel.panel()->messageLabel()->text(), "캡처를 마치거나 취소한 뒤 종료해 주세요.");

    panel.hide();
    EXPECT_FALSE(panel.isVisible());
}

// Shown again beside the pointer while the pointer is over an open window
// (a capture cancelled over the settings), the panel goes beside that window
// instead of covering it; away from every window it stays at the pointer.
TEST(QuickNotePanel, ComesBackBesideAnOpenWindowRatherThanOverIt) {
    FakeShellModel model;
    QMenu menu;
    QuickNotePanel panel(model, &menu, [] { return false; });
    // A window by the screen's right edge, leaving room on its left.
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("설정"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    settings.setGeometry(available.right() - 240, available.top() + 60, 200, 300);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));

    struct Case {
        const char* pointer;
        QPoint at;
        bool besideWindow;
    };
    const Case cases[] = {
        {"over the window", settings.frameGeometry().center(), true},
        {"over the window's top", settings.frameGeometry().topLeft() + QPoint(100, 20), true},
        {"far from it", available.topLeft() + QPoint(40, 40), false},
    };
    const auto showAt = [&panel](const QPoint& pointer) {
        QCursor::setPos(pointer);
        EXPECT_TRUE(glimmerpad::testing::waitUntil([&] { return QCursor::pos() == pointer; }));
        panel.hide();
        panel.show(false);
        return panel.panel()->frameGeometry();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        settings.hide();
        const QRect alone = showAt(c.at);
        settings.show();
        const QRect shown = showAt(c.at);
        EXPECT_EQ(alone.intersects(settings.frameGeometry()), c.besideWindow);
        EXPECT_FALSE(shown.intersects(settings.frameGeometry()));
        EXPECT_TRUE(available.contains(shown));
        if (!c.besideWindow) {
            EXPECT_EQ(shown, alone);
        }
    }
}

// Ctrl+Q in the sidebar is the menu's "종료", whether the header's menu
// button shows (no tray: the menu's shortcut lives in the panel through it)
// or not, and from a field inside the panel too. A second shortcut for the
// same key would make both ambiguous, and neither would fire.
TEST(QuickNotePanel, CtrlQInThePanelIsTheMenusQuitWithOrWithoutTheMenuButton) {
    FakeShellModel model;
    auto updates = glimmerpad::testing::developmentUpdates();
    int quits = 0;
    glimmerpad::MenuCommands::Actions actions;
    actions.requestQuit = [&] { ++quits; };
    glimmerpad::MenuCommands commands(model, *updates, actions);
    bool tray = false;
    QuickNotePanel panel(model, commands.menu(), [&] { return tray; }, commands.quitAction());
    for (const bool withTray : {false, true}) {
        SCOPED_TRACE(withTray ? "tray" : "menu button");
        tray = withTray;
        panel.show(true);
        ASSERT_NE(panel.panel(), nullptr);
        EXPECT_EQ(panel.panel()->menuButton()->isHidden(), withTray);
        // A rebuilt menu keeps the one action.
        commands.rebuild();
        EXPECT_TRUE(commands.menu()->actions().contains(commands.quitAction()));
        auto* field = new QLineEdit(panel.panel());
        field->show();
        panel.panel()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.panel()));
        field->setFocus();
        const int before = quits;
        QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits, before + 1);
        QTest::keyClick(panel.panel(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits, before + 2);
        delete field;
        panel.hide();
    }
}

TEST(QuickNotePanel, DoesNothingOnceTheModelIsGone) {
    auto model = std::make_unique<FakeShellModel>();
    QuickNotePanel panel(*model, nullptr, nullptr);
    model.reset();
    panel.show(true);
    EXPECT_EQ(panel.panel(), nullptr);
    EXPECT_FALSE(panel.isVisible());
}

// Qt's accessibility bridge as far as the application sees it: a D-Bus
// virtual object that handles each request in one queued call.
class FakeAccessibilityBridge : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return false; }
    void request(std::function<void()> handle) {
        QMetaObject::invokeMethod(this, std::move(handle), Qt::QueuedConnection);
        QCoreApplication::processEvents();
    }
};

// The panel reads as a window named by its title. Shown without the focus, it
// comes forward when a screen reader acts on one of its controls (as a click
// would), and stays behind when one only reads it or when its focus moves
// for any other reason.
TEST(QuickNotePanel, IsReadAsAWindowAndComesForwardWhenAScreenReaderActsInIt) {
    FakeShellModel model;
    QuickNotePanel panel(model, nullptr, nullptr);
    panel.show(false);
    QWidget* shown = panel.panel();
    ASSERT_NE(shown, nullptr);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(shown);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "글리머패드 사이드바");

    QPushButton* open = nullptr;
    for (QPushButton* button : shown->findChildren<QPushButton*>())
        if (button->text() == "보관함 열기") open = button;
    ASSERT_NE(open, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(open);
    FakeAccessibilityBridge bridge;
    QWidget other;
    other.resize(200, 200);
    other.show();
    const auto otherActive = [&] {
        other.activateWindow();
        QApplication::setActiveWindow(&other);
        return QTest::qWaitForWindowActive(&other);
    };

    struct Case {
        const char* name;
        std::function<void()> request;
        bool forward;
    };
    const std::vector<Case> cases = {
        {"a screen reader reads a name", [&] { (void)element->text(QAccessible::Name); }, false},
        {"the focus moves without a screen reader", {}, false},
        {"a screen reader's SetFocus",
         [&] { element->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction()); }, true},
        {"a screen reader's Press",
         [&] { element->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(otherActive());
        ASSERT_FALSE(shown->isActiveWindow());
        if (c.request) {
            bridge.request(c.request);
        } else {
            QMetaObject::invokeMethod(qApp, [&] { open->setFocus(); }, Qt::QueuedConnection);
            QCoreApplication::processEvents();
        }
        QTest::qWait(50);
        EXPECT_EQ(shown->isActiveWindow(), c.forward);
        EXPECT_EQ(other.isActiveWindow(), !c.forward);
    }
}

// The header's 메뉴 button opens its menu at once on a click. A screen reader
// opens it by Press or ShowMenu (Qt's own ShowMenu does nothing for such a
// button) and has its answer before the menu closes; it reads the entries as
// the button's child and runs one, which closes the menu as a click would.
TEST(QuickNotePanel, AScreenReaderOpensTheMenuButtonsMenuAndRunsAnEntry) {
    FakeShellModel model;
    QMenu menu;
    QAction settings("설정…");
    QAction library("보관함 열기");
    menu.addAction(&settings);
    menu.addAction(&library);
    int opened = 0;
    QObject::connect(&library, &QAction::triggered, [&] { ++opened; });
    QuickNotePanel panel(model, &menu, [] { return false; });
    panel.show(false);
    QToolButton* button = panel.panel()->menuButton();
    ASSERT_EQ(button->popupMode(), QToolButton::InstantPopup);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->actionInterface(), nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "메뉴");
    const QString press = QAccessibleActionInterface::pressAction();
    const QString showMenu = QAccessibleActionInterface::showMenuAction();
    EXPECT_EQ(element->actionInterface()->actionNames(), (QStringList{press, showMenu}));
    EXPECT_EQ(element->childCount(), 0);

    FakeAccessibilityBridge bridge;
    for (const QString& action : {press, showMenu}) {
        SCOPED_TRACE(action.toStdString());
        bool answered = false;
        QStringList read;
        // The menu runs its own event loop: what the screen reader does while
        // it is open runs from there.
        QTimer whileOpen;
        whileOpen.setInterval(10);
        QObject::connect(&whileOpen, &QTimer::timeout, [&] {
            if (!menu.isVisible())
                return;
            whileOpen.stop();
            // A check that fails closes the menu still, or its loop would run on.
            const auto closed = qScopeGuard([&] { QMetaObject::invokeMethod(&menu, &QMenu::close, Qt::QueuedConnection); });
            EXPECT_TRUE(answered) << "the request waited for the menu";
            EXPECT_TRUE(element->state().expanded);
            ASSERT_EQ(element->childCount(), 1);
            QAccessibleInterface* shown = element->child(0);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->object(), &menu);
            for (int i = 0; i < shown->childCount(); ++i)
                read << shown->child(i)->text(QAccessible::Name);
            QAccessibleInterface* entry = shown->childCount() == 2 ? shown->child(1) : nullptr;
            ASSERT_NE(entry, nullptr);
            bridge.request([&] { entry->actionInterface()->doAction(press); });
        });
        whileOpen.start();
        bridge.request([&] {
            element->actionInterface()->doAction(action);
            answered = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened > 0 && !menu.isVisible(); }, 20000));
        EXPECT_EQ(read, (QStringList{"설정…", "보관함 열기"}));
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(element->childCount(), 0);
        opened = 0;
    }
}

}  // namespace
