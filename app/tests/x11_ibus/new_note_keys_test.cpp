// Latin text typed through the input method (in Latin mode) at once after a
// click on "메모 추가": the keys that come while the new note's page is being
// made reach its editor in the order typed.
#include "../sidebar/sidebar_fixture.h"

#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/sidebar_footer.h"
#include "time_scale.h"

#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdio>

using namespace sidebartest;
using quillstone::testing::scaled;

namespace {

bool holdsHangul(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x1100 && c.unicode() <= 0xD7FF) return true;
    return false;
}

}  // namespace

TEST(LatinInput, KeysTypedAsANewNoteOpensReachItInOrder) {
    const QString sentence = QStringLiteral("anchor bridge cobalt");
    constexpr int kTrials = 8;
    Sidebar s(1);  // with no item the footer and its button are not shown
    s.view->show();
    s.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.view.get(), scaled(5000)));
    QPushButton* add = s.view->footer()->addNoteButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return add->isVisible() && add->isEnabled(); }, scaled(5000)));
    int exact = 0;
    QStringList missed;
    for (int trial = 0, attempts = 0; trial < kTrials && attempts < kTrials + 3; ++attempts) {
        const std::size_t before = s.items().size();
        const QPoint at = add->mapToGlobal(add->rect().center());
        QProcess typing;
        typing.start("sh", {"-c", QStringLiteral("xdotool mousemove %1 %2 click 1 type --delay 5 '%3'")
                                      .arg(at.x())
                                      .arg(at.y())
                                      .arg(sentence)});
        ASSERT_TRUE(typing.waitForFinished(scaled(20000)) && typing.exitCode() == 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.items().size() == before + 1 && s.view->detailPage(); },
                                    scaled(10000)));
        CaptureNoteTextView* editor = s.view->detailPage()->editor()->textView();
        QString last;
        for (int quiet = 0; quiet < 5;) {  // settled: the same text for a while
            QTest::qWait(60);
            const QString now = editor->noteText();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        // A key that reached the button instead (a space) added another note.
        EXPECT_EQ(s.items().size(), before + 1);
        s.view->returnToList();
        if (holdsHangul(last)) {  // the engine was in Hangul mode: switched, typed again
            QProcess::execute("xdotool", {"key", "shift+space"});
            QTest::qWait(scaled(200));
            continue;
        }
        ++trial;
        if (last == sentence)
            ++exact;
        else
            missed << last;
    }
    std::printf("exact %d of %d\n", exact, kTrials);
    for (const QString& text : missed) std::printf("  typed: \"%s\"\n", qPrintable(text));
    EXPECT_EQ(exact, kTrials);
    EXPECT_TRUE(missed.isEmpty());
}
