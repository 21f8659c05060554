// A Korean sentence typed quickly through ibus-hangul and followed at once by
// a click (on another window, or inside the text) ends as exactly in the
// sidebar's note editor, which saves every committed text, as in a plain
// QTextEdit typed the same way in the same run. Both lose a late syllable
// now and then under load; the note editor must not lose it more often.
#include "../sidebar/sidebar_fixture.h"

#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/sidebar/capture_detail_page.h"
#include "time_scale.h"

#include <QCursor>
#include <QLineEdit>
#include <QProcess>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

using namespace sidebartest;
using quillstone::testing::scaled;

namespace {

// "안녕하세요." on a two-set Korean keyboard.
const QString kKeys = QStringLiteral("dkssudgktpdy.");
const QString kSentence = QStringLiteral("안녕하세요.");
constexpr int kTrials = 20;

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    return process.waitForFinished(scaled(20000)) && process.exitCode() == 0;
}

bool holdsLatin(const QString& text) {
    for (const QChar c : text)
        if (c.isLetter() && c.unicode() < 0x80) return true;
    return false;
}

bool activate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, scaled(5000));
}

// One editor under test: how to make it empty and focused, where its text is
// and what it shows.
struct Target {
    std::function<bool()> prepare;
    std::function<QWidget*()> textArea;
    std::function<QString()> text;
};

enum class Click { anotherWindow, insideTheText };

// Types the sentence at `delayMs` a key, clicks at once, and says whether the
// editor shows the sentence exactly; nothing when the input method was not
// in Hangul mode (the mode is switched and the trial does not count).
std::optional<bool> trial(const Target& target, QWidget& elsewhere, int delayMs, Click click) {
    if (!target.prepare()) return std::nullopt;
    QWidget* area = target.textArea();
    // Without a window manager the keys may go where the pointer is: it
    // waits over the editor.
    const QPoint over = area->mapToGlobal(area->rect().center());
    if (!xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())})) return std::nullopt;
    QTest::qWait(50);
    const QPoint at = click == Click::anotherWindow
                          ? elsewhere.mapToGlobal(elsewhere.rect().center())
                          : area->mapToGlobal(QPoint(area->fontMetrics().horizontalAdvance(QStringLiteral("안")) + 4,
                                                     area->fontMetrics().height() / 2 + 4));
    // The click follows the last key at once (xdotool's "type" takes every
    // word after it for text, so the click is a second run in the same shell).
    QProcess typing;
    typing.start("sh", {"-c", QStringLiteral("xdotool type --delay %1 '%2' && xdotool mousemove %3 %4 click 1")
                                  .arg(delayMs)
                                  .arg(kKeys)
                                  .arg(at.x())
                                  .arg(at.y())});
    if (!typing.waitForFinished(scaled(20000)) || typing.exitCode() != 0) return std::nullopt;
    QString last;
    // Settled: the same text for a while (the engine's last commit included).
    for (int quiet = 0; quiet < 5;) {
        QTest::qWait(60);
        const QString now = target.text();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    if (holdsLatin(last)) {
        activate(area->window());
        area->setFocus();
        xdotool({"key", "shift+space"});
        QTest::qWait(scaled(200));
        return std::nullopt;
    }
    if (last != kSentence) std::printf("  missed: \"%s\"\n", qPrintable(last));
    return last == kSentence;
}

// Exact results of paired trials: the note editor and the reference typed one
// right after the other, in alternating order, so that load hits both alike.
struct Pairs {
    int app = 0;
    int reference = 0;
    int onlyReference = 0;  // the reference exact, the note editor not
    int onlyApp = 0;
};

}  // namespace

TEST(KoreanInput, ASentenceFollowedAtOnceByAClickIsAsExactAsInAPlainEditor) {
    // Notes are used in turn, emptied before they are typed in again.
    constexpr int kNotes = 21;
    const QPoint pointer = QCursor::pos();  // put back at the end, for the tests that follow
    Sidebar s(kNotes);
    QWidget elsewhere;
    elsewhere.setGeometry(900, 420, 300, 200);
    new QLineEdit(&elsewhere);
    elsewhere.show();
    QTextEdit plain;
    plain.setGeometry(450, 420, 400, 200);
    plain.show();
    ASSERT_TRUE(activate(s.view.get()));

    int item = 0;
    Target app{
        [&] {
            if (!activate(s.view.get())) return false;
            const QString id = s.id(item++ % kNotes);
            if (!s.model->note(id).isEmpty()) s.model->updateNote(id, QString());
            s.view->openDetail(id);
            CaptureNoteTextView* editor = s.view->detailPage()->editor()->textView();
            return QTest::qWaitFor([&] { return editor->hasFocus() && editor->toPlainText().isEmpty(); },
                                   scaled(3000));
        },
        [&]() -> QWidget* { return s.view->detailPage()->editor()->textView(); },
        [&] { return s.view->detailPage()->editor()->textView()->toPlainText(); }};
    Target reference{[&] {
                         plain.clear();
                         if (!activate(&plain)) return false;
                         plain.setFocus();
                         return QTest::qWaitFor([&] { return plain.hasFocus(); }, scaled(3000));
                     },
                     [&]() -> QWidget* { return plain.viewport(); }, [&] { return plain.toPlainText(); }};

    // Hangul mode may be off: a trial typed in Latin letters switches it and
    // is typed again.
    Pairs all;
    for (const int delayMs : {5, 15}) {
        for (const Click click : {Click::anotherWindow, Click::insideTheText}) {
            Pairs pairs;
            for (int n = 0; n < kTrials; ++n) {
                std::optional<bool> exact[2];
                for (int attempt = 0; attempt < 3 && !(exact[0] && exact[1]); ++attempt) {
                    // Alternating which editor goes first.
                    const bool appFirst = n % 2 == 0;
                    const Target& firstTarget = appFirst ? app : reference;
                    const Target& secondTarget = appFirst ? reference : app;
                    std::optional<bool> first = trial(firstTarget, elsewhere, delayMs, click);
                    std::optional<bool> second = first ? trial(secondTarget, elsewhere, delayMs, click) : std::nullopt;
                    exact[0] = appFirst ? first : second;
                    exact[1] = appFirst ? second : first;
                }
                ASSERT_TRUE(exact[0] && exact[1]) << "the input method did not stay in Hangul mode";
                pairs.app += *exact[0];
                pairs.reference += *exact[1];
                pairs.onlyReference += *exact[1] && !*exact[0];
                pairs.onlyApp += *exact[0] && !*exact[1];
            }
            std::printf("%2d ms a key, click %s: note editor exact %2d of %d, plain QTextEdit %2d of %d\n", delayMs,
                        click == Click::anotherWindow ? "on another window" : "inside the text    ", pairs.app,
                        kTrials, pairs.reference, kTrials);
            all.app += pairs.app;
            all.reference += pairs.reference;
            all.onlyReference += pairs.onlyReference;
            all.onlyApp += pairs.onlyApp;
        }
    }
    std::printf("all: note editor %d, plain QTextEdit %d of %d (reference alone exact %d, note editor alone %d)\n",
                all.app, all.reference, 4 * kTrials, all.onlyReference, all.onlyApp);
    std::fflush(stdout);
    // A sign test over the pairs where only one was exact: the note editor
    // falls behind only by chance (one run in a hundred) or by a fault.
    const int split = all.onlyReference + all.onlyApp;
    EXPECT_LE(all.onlyReference - all.onlyApp, static_cast<int>(std::ceil(2.33 * std::sqrt(double(split)))))
        << "the note editor lost the last syllable more often than a plain QTextEdit";
    // What the note editor showed is what the library keeps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model->editorDrafts().isEmpty(); }, scaled(10000)));
    for (int i = 0; i < kNotes; ++i) EXPECT_EQ(s.model->note(s.id(i)), s.model->store()->item(s.id(i)).note);

    // The engine is left in Latin mode, as the other tests expect it.
    plain.clear();
    ASSERT_TRUE(activate(&plain));
    plain.setFocus();
    const QPoint over = plain.mapToGlobal(plain.rect().center());
    xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())});
    xdotool({"key", "g"});
    QTest::qWait(scaled(300));
    if (!holdsLatin(plain.toPlainText())) xdotool({"key", "shift+space"});
    QTest::qWait(scaled(200));
    xdotool({"mousemove", QString::number(pointer.x()), QString::number(pointer.y())});
}
