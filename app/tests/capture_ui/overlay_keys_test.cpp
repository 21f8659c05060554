#include "capture/overlay_keys.h"
#include "time_scale.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace glimmerpad {
namespace {

using quillstone::testing::scaled;

// Records the keys it is given.
class KeyTarget : public QWidget {
public:
    QList<int> pressed;
    QList<int> released;

protected:
    void keyPressEvent(QKeyEvent* event) override { pressed.append(event->key()); }
    void keyReleaseEvent(QKeyEvent* event) override { released.append(event->key()); }
};

// Keys sent to another window of ours, the active one with a text field and
// an Escape shortcut, reach the target instead, its shortcut unrun; with no
// target or once the redirect is gone they reach that window again.
TEST(OverlayKeys, KeysForAnotherWindowOfOursGoToTheTargetAndNoShortcutOfItRuns) {
    QWidget work;
    auto* field = new QLineEdit(&work);
    int closes = 0;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &work);
    QObject::connect(escape, &QShortcut::activated, [&] { ++closes; });
    work.show();
    work.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&work, scaled(5000)));

    KeyTarget overlay;
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay, scaled(5000)));
    work.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == work.windowHandle(); }, scaled(5000)));

    QWidget* target = &overlay;
    {
        OverlayKeys keys([&] { return target; });
        QTest::keyClick(work.windowHandle(), Qt::Key_A);
        QTest::keyClick(work.windowHandle(), Qt::Key_Escape);
        EXPECT_EQ(overlay.pressed, (QList<int>{Qt::Key_A, Qt::Key_Escape}));
        EXPECT_EQ(overlay.released, (QList<int>{Qt::Key_A, Qt::Key_Escape}));
        EXPECT_EQ(closes, 0);
        EXPECT_TRUE(field->text().isEmpty());

        // Keys of the target's own window are left as they come.
        QTest::keyClick(&overlay, Qt::Key_B);
        EXPECT_EQ(overlay.pressed.size(), 3);

        target = nullptr;
        QTest::keyClick(work.windowHandle(), Qt::Key_C);
        EXPECT_EQ(field->text(), QStringLiteral("c"));
    }
    QTest::keyClick(work.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(overlay.pressed.size(), 3);
}

}  // namespace
}  // namespace glimmerpad
