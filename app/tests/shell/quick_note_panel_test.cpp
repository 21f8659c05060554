#include "fake_shell_model.h"
#include "shell/quick_note_panel.h"

#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <gtest/gtest.h>

using glimmerpad::QuickNotePanel;
using glimmerpad::testing::FakeShellModel;

namespace {

TEST(QuickNotePanel, ShowsAFloatingPanelThatAsksForFocusOnlyWhenTold) {
    FakeShellModel model;
    QMenu menu;
    bool tray = false;
    int quits = 0;
    QuickNotePanel panel(model, &menu, [&] { return tray; }, [&] { ++quits; });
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

    // Ctrl+Q in the panel is the application's quit request.
    const auto shortcuts = panel.panel()->findChildren<QShortcut*>();
    ASSERT_EQ(shortcuts.size(), 1);
    EXPECT_EQ(shortcuts.front()->key(), QKeySequence("Ctrl+Q"));
    emit shortcuts.front()->activated();
    EXPECT_EQ(quits, 1);

    panel.hide();
    EXPECT_FALSE(panel.isVisible());
}

TEST(QuickNotePanel, DoesNothingOnceTheModelIsGone) {
    auto model = std::make_unique<FakeShellModel>();
    QuickNotePanel panel(*model, nullptr, nullptr);
    model.reset();
    panel.show(true);
    EXPECT_EQ(panel.panel(), nullptr);
    EXPECT_FALSE(panel.isVisible());
}

}  // namespace
