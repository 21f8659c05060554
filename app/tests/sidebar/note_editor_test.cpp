// The note editor and the input-method watcher, driven by synthetic
// input-method events as an input method sends them.
#include "views/common/capture_note_editor.h"
#include "time_scale.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/focused_note_commit.h"
#include "views/common/input_method_watcher.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using quillstone::testing::scaled;

using namespace glimmerpad;

namespace {

// Two editors in one active window, a watcher on the application, and what
// each editor published.
struct Editors {
    // Outlives the window: closing an editor commits what it still composes.
    QStringList published[2];
    InputMethodWatcher watcher;
    QWidget window;
    CaptureNoteEditor* first = new CaptureNoteEditor(&window);
    CaptureNoteEditor* second = new CaptureNoteEditor(&window);
    QLineEdit* other = new QLineEdit(&window);

    Editors() {
        watcher.install();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(other);
        first->setOnChange([this](const QString& text) { published[0].append(text); });
        second->setOnChange([this](const QString& text) { published[1].append(text); });
        window.resize(400, 500);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, scaled(5000)));
        focus(0);
    }

    CaptureNoteTextView* view(int index) const { return (index == 0 ? first : second)->textView(); }
    void focus(int index) {
        view(index)->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }
    static void preedit(QObject* receiver, const QString& text) {
        QInputMethodEvent event(text, {});
        QCoreApplication::sendEvent(receiver, &event);
    }
    static void commit(QObject* receiver, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(receiver, &event);
    }
};

// The first editor shows its note for reading only, with the notice, in
// display pieces no longer than kLongNotePiece.
void expectShownForReading(const Editors& e) {
    const CaptureNoteTextView* view = e.view(0);
    EXPECT_TRUE(view->showsLongNote());
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(e.first->longNoteNotice()->isVisible());
    int longest = 0;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    EXPECT_LE(longest, CaptureNoteTextView::kLongNotePiece);
}

enum class Step { preedit, commit, clearPreedit, keyPress, push, focusSecond, focusOther, flush };

struct Action {
    Step step;
    int editor = 0;
    const char* text = "";
};

struct Case {
    const char* name;
    std::vector<Action> actions;
    QStringList firstPublished;
    QString firstText;
    QString secondText;
};

}  // namespace

TEST(NoteEditor, PublishesOnlyCommittedTextAndDropsEchoes) {
    const std::vector<Case> cases = {
        {"preedit steps publish nothing; the commit publishes the whole text once",
         {{Step::commit, 0, "메모 "}, {Step::preedit, 0, "ㄱ"}, {Step::preedit, 0, "가"}, {Step::preedit, 0, "간"},
          {Step::commit, 0, "간"}},
         {"메모 ", "메모 간"}, "메모 간", ""},
        {"a push while composing changes nothing; the next commit publishes the view's text",
         {{Step::commit, 0, "가"}, {Step::preedit, 0, "ㄴ"}, {Step::push, 0, "다른 글"}, {Step::commit, 0, "나"}},
         {"가", "가나"}, "가나", ""},
        {"focus moving to another editor commits and publishes once; the engine's echo there is dropped",
         {{Step::preedit, 0, "한"}, {Step::focusSecond}, {Step::commit, 1, "한"}},
         {"한"}, "한", ""},
        {"focus moving to another field commits once",
         {{Step::preedit, 0, "한"}, {Step::focusOther}},
         {"한"}, "한", ""},
        {"the flush seam commits and publishes once",
         {{Step::preedit, 0, "한"}, {Step::flush}, {Step::flush}},
         {"한"}, "한", ""},
        {"the echo of a commit is dropped in the same editor",
         {{Step::preedit, 0, "한"}, {Step::commit, 0, "한"}, {Step::commit, 0, "한"}},
         {"한"}, "한", ""},
        {"a commit after the preedit was cleared is kept",
         {{Step::preedit, 0, "한"}, {Step::clearPreedit}, {Step::commit, 0, "한"}},
         {"한"}, "한", ""},
        {"a key press between two equal commits keeps the second",
         {{Step::preedit, 0, "한"}, {Step::commit, 0, "한"}, {Step::keyPress}, {Step::commit, 0, "한"}},
         {"한", "한한"}, "한한", ""},
        {"a different text after a commit is kept",
         {{Step::preedit, 0, "한"}, {Step::commit, 0, "한"}, {Step::commit, 0, "글"}},
         {"한", "한글"}, "한글", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editors e;
        for (const Action& action : c.actions) {
            const QString text = QString::fromUtf8(action.text);
            QWidget* target = e.view(action.editor);
            switch (action.step) {
            case Step::preedit: Editors::preedit(target, text); break;
            case Step::commit: Editors::commit(target, text); break;
            case Step::clearPreedit: Editors::preedit(target, QString()); break;
            case Step::keyPress: QTest::keyClick(target, Qt::Key_Shift); break;
            case Step::push: (action.editor == 0 ? e.first : e.second)->setText(text); break;
            case Step::focusSecond: e.focus(1); break;
            case Step::focusOther: e.other->setFocus(); QCoreApplication::processEvents(); break;
            case Step::flush: FocusedNoteCommit().commitComposition(); break;
            }
        }
        EXPECT_EQ(e.published[0], c.firstPublished);
        EXPECT_EQ(e.view(0)->toPlainText(), c.firstText);
        EXPECT_EQ(e.view(1)->toPlainText(), c.secondText);
        EXPECT_TRUE(e.published[1].isEmpty());
        EXPECT_FALSE(e.view(0)->isComposing());
    }
}

TEST(NoteEditor, PushedTextKeepsTheSelectionOrPutsTheCaretOnAGraphemeBoundary) {
    struct PushCase {
        const char* name;
        const char* before;
        int anchor, position;
        const char* pushed;
        int expectedAnchor, expectedPosition;
    };
    const std::vector<PushCase> cases = {
        {"an equal text keeps the selection", "가나다라", 1, 3, "가나다라", 1, 3},
        {"a shorter text puts the caret at its end", "0123456789", 10, 10, "abcd", 4, 4},
        {"a longer text keeps the caret's position", "abc", 2, 2, "abcdef", 2, 2},
        {"the caret never lands inside an emoji", "abcdef", 2, 2, "a😀b", 1, 1},
        {"nor between a letter and its combining mark", "abcdef", 2, 2, "ae\u0301b", 1, 1},
    };
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editors e;
        e.first->setText(QString::fromUtf8(c.before));
        QTextCursor cursor = e.view(0)->textCursor();
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        e.view(0)->setTextCursor(cursor);
        e.first->setText(QString::fromUtf8(c.pushed));
        EXPECT_EQ(e.view(0)->toPlainText(), QString::fromUtf8(c.pushed));
        EXPECT_EQ(e.view(0)->textCursor().anchor(), c.expectedAnchor);
        EXPECT_EQ(e.view(0)->textCursor().position(), c.expectedPosition);
        EXPECT_TRUE(e.published[0].isEmpty());  // a pushed text is never reported back
    }
}

TEST(NoteEditor, TypingPublishesEachDistinctTextOnceAndShowsThePlaceholderWhileEmpty) {
    Editors e;
    EXPECT_EQ(e.view(0)->placeholderText(), "이 화면에 대해 메모하세요…");
    QTest::keyClicks(e.view(0), "ab");
    EXPECT_EQ(e.published[0], QStringList({"a", "ab"}));
    e.first->setText("ab");
    QTest::keyClick(e.view(0), Qt::Key_Backspace);
    QTest::keyClick(e.view(0), Qt::Key_Backspace);
    EXPECT_EQ(e.published[0], QStringList({"a", "ab", "a", ""}));
}

TEST(NoteEditor, SizesBetweenItsMinimumAndTheMaximum) {
    CaptureNoteEditor editor;
    EXPECT_EQ(editor.heightForWidth(0), -1);
    EXPECT_EQ(editor.heightForWidth(-5), -1);
    editor.setText("한 줄");
    EXPECT_EQ(editor.heightForWidth(300), CaptureNoteEditor::kDefaultMinimumHeight);
    for (int minimum : {100, 140}) {
        editor.setMinimumEditorHeight(minimum);
        EXPECT_EQ(editor.heightForWidth(300), minimum);
    }
    editor.setMinimumEditorHeight(400);
    EXPECT_EQ(editor.heightForWidth(300), CaptureNoteEditor::kMaximumHeight);
    editor.setMinimumEditorHeight(36);
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines.append(QStringLiteral("줄 %1").arg(i));
    editor.setText(lines.join('\n'));
    EXPECT_EQ(editor.heightForWidth(300), CaptureNoteEditor::kMaximumHeight);
    // Four lines sit between the two limits and grow the editor.
    editor.setText("1\n2\n3\n4");
    const int four = editor.heightForWidth(300);
    editor.setText("1\n2\n3\n4\n5\n6");
    EXPECT_GT(editor.heightForWidth(300), four);
    EXPECT_GT(four, 36);
}

// The editor shown in a window measures from its view's own layout; a hidden
// one lays the text out apart. Both must give the height the view needs for
// what it shows, the composition included, as the text grows a key at a time
// and across changes of width; below the maximum the view never scrolls.
TEST(NoteEditor, TakesTheHeightItsTextNeedsAsItIsTypedAndResized) {
    Editors e;
    CaptureNoteEditor apart;
    const QString sentence = QStringLiteral("회의에서 나온 이야기를 적어 둡니다 ");
    QString typed;
    bool reachedMaximum = false;
    const auto settlesAt = [&](const QString& shown, const char* step) {
        // A height set now is laid out in a later pass of the loop.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
        const int width = e.first->width();
        apart.setText(shown);
        const int wanted = apart.heightForWidth(width);
        const auto where = [&] { return ::testing::Message() << step << ", " << width << " px, " << shown.size() << " characters"; };
        EXPECT_EQ(e.first->heightForWidth(width), wanted) << where();
        EXPECT_EQ(e.first->height(), wanted) << where();
        if (wanted < CaptureNoteEditor::kMaximumHeight) {
            // Every line in sight, from the first.
            EXPECT_FALSE(e.view(0)->verticalScrollBar()->isVisible()) << where();
            EXPECT_EQ(e.view(0)->verticalScrollBar()->value(), 0) << where();
        }
        reachedMaximum = reachedMaximum || wanted == CaptureNoteEditor::kMaximumHeight;
        return !::testing::Test::HasFailure();
    };
    for (int windowWidth : {360, 200, 300}) {
        e.window.resize(windowWidth, 700);
        ASSERT_TRUE(settlesAt(typed, "resized"));
        for (int key = 0; key < 4 * sentence.size(); ++key) {
            // A line feed now and then, and a long run without a space.
            const QChar next = key % 37 == 36 ? QChar('\n') : key % 53 > 40 ? QChar(u'가') : sentence[key % sentence.size()];
            if (next != QChar('\n')) {
                Editors::preedit(e.view(0), QString(next));
                ASSERT_TRUE(settlesAt(typed + next, "composing"));
            }
            Editors::commit(e.view(0), QString(next));
            typed += next;
            ASSERT_EQ(e.view(0)->toPlainText(), typed);
            ASSERT_TRUE(settlesAt(typed, "committed"));
        }
    }
    EXPECT_TRUE(reachedMaximum);
}

// A paragraph far longer than the editor shows keeps what its layout shaped,
// so that a blink of the caret does not shape it all again from its start
// (a short one is laid out as before); the note stays byte for byte what it
// was plus what is typed, wherever it is typed.
TEST(NoteEditor, ALongParagraphKeepsItsShapedTextAndTheNoteItsText) {
    Editors e;
    QString paragraph;
    while (paragraph.size() < CaptureNoteTextView::kLongestEditableParagraph - 100)
        paragraph += QStringLiteral("2026-12-14 worker request took 12 ms 한글 메모 ");
    const QString note = QStringLiteral("짧은 줄\n") + paragraph + QStringLiteral("\n끝");
    e.first->setText(note);
    QCoreApplication::processEvents();
    const QTextDocument* document = e.view(0)->document();
    const auto keptLayouts = [&] {
        QList<bool> kept;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            kept << block.layout()->cacheEnabled();
        return kept;
    };
    EXPECT_EQ(keptLayouts(), (QList<bool>{false, true, false}));

    // Composed and committed in the middle of the long paragraph.
    const int at = 5 + static_cast<int>(paragraph.size() / 2);
    QTextCursor caret = e.view(0)->textCursor();
    caret.setPosition(at);
    e.view(0)->setTextCursor(caret);
    Editors::preedit(e.view(0), QStringLiteral("ㄱ"));
    Editors::preedit(e.view(0), QStringLiteral("가"));
    Editors::commit(e.view(0), QStringLiteral("가"));
    QString expected = note;
    expected.insert(at, QStringLiteral("가"));
    ASSERT_FALSE(e.published[0].isEmpty());
    EXPECT_EQ(e.published[0].last(), expected);
    e.view(0)->viewport()->grab();

    // Split there: both halves are long, and the text holds the one line feed.
    QTest::keyClick(e.view(0), Qt::Key_Return);
    expected.insert(at + 1, QLatin1Char('\n'));
    EXPECT_EQ(e.published[0].last(), expected);
    EXPECT_EQ(keptLayouts(), (QList<bool>{false, true, true, false}));
    // Pushed back from the model unchanged, nothing moves.
    e.first->setText(expected);
    EXPECT_EQ(e.view(0)->toPlainText(), expected);
    EXPECT_EQ(e.view(0)->textCursor().position(), at + 2);
}

// A paragraph holding a run without a space longer than a few lines (a
// pasted token, a line of one letter) lets the note wrap anywhere: wrapping
// at word boundaries would look ahead through the whole run for every line.
// The note wraps at words again once no such run is left; its text is what
// was set or typed in every case, and the long run is laid out in lines.
TEST(NoteEditor, ARunWithoutSpacesWrapsAnywhereAndTheTextStays) {
    const QString run(6000, QLatin1Char('x'));
    const QString words = QStringLiteral("짧은 메모 한 줄 ").repeated(600);
    struct Case {
        const char* name;
        QString note;
        QTextOption::WrapMode wrap;
    };
    const std::vector<Case> cases = {
        {"words", words, QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"one run", run, QTextOption::WrapAnywhere},
        {"a run among words", words + run + QStringLiteral(" ") + words, QTextOption::WrapAnywhere},
        {"a run in its own paragraph", words + QStringLiteral("\n") + run, QTextOption::WrapAnywhere},
        // A run holds the space after it, where the line may break.
        {"runs just short enough", QStringLiteral("%1 ").arg(QString(1023, QLatin1Char('y'))).repeated(15),
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        // No line breaks at these, spaces as they look.
        {"letters joined by no-break spaces", words + QStringLiteral("x\u00A0").repeated(3000), QTextOption::WrapAnywhere},
        {"by narrow no-break spaces", QStringLiteral("x\u202F").repeated(3000), QTextOption::WrapAnywhere},
        {"by word joiners", QStringLiteral("x\u2060").repeated(3000), QTextOption::WrapAnywhere},
        // Korean breaks lines at spaces only, as the layout has it.
        {"Korean without spaces", QStringLiteral("한글메모").repeated(2000), QTextOption::WrapAnywhere},
    };
    Editors e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.first->setText(c.note);
        QCoreApplication::processEvents();
        EXPECT_EQ(e.view(0)->wordWrapMode(), c.wrap);
        // (toPlainText() gives no-break spaces as spaces.)
        EXPECT_EQ(e.view(0)->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')), c.note);
        const QTextBlock last = e.view(0)->document()->lastBlock();
        e.view(0)->document()->documentLayout()->blockBoundingRect(last);
        EXPECT_GT(last.layout()->lineCount(), 1);
    }

    // Typed: a space in the middle of the run breaks it; taken away, the run
    // is whole again.
    e.first->setText(QString(1500, QLatin1Char('x')));
    EXPECT_EQ(e.view(0)->wordWrapMode(), QTextOption::WrapAnywhere);
    QTextCursor caret = e.view(0)->textCursor();
    caret.setPosition(750);
    e.view(0)->setTextCursor(caret);
    QTest::keyClick(e.view(0), Qt::Key_Space);
    EXPECT_EQ(e.view(0)->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTest::keyClick(e.view(0), Qt::Key_Backspace);
    EXPECT_EQ(e.view(0)->wordWrapMode(), QTextOption::WrapAnywhere);
    ASSERT_FALSE(e.published[0].isEmpty());
    EXPECT_EQ(e.published[0].last(), QString(1500, QLatin1Char('x')));

    // Typed at the end of a note that holds no-break spaces, the note keeps
    // them: only what was typed changes.
    const QString joined = QStringLiteral("x\u00A0").repeated(3000) + QStringLiteral("\n12\u202F000\u2007원");
    e.first->setText(joined);
    QCoreApplication::processEvents();
    e.view(0)->moveCursor(QTextCursor::End);
    QTest::keyClicks(e.view(0), QStringLiteral("ab"));
    ASSERT_FALSE(e.published[0].isEmpty());
    EXPECT_EQ(e.published[0].last(), joined + QStringLiteral("ab"));
    // Pushed back from the model as it was published, the text is not put in
    // again (which would drop what can be undone).
    ASSERT_TRUE(e.view(0)->document()->isUndoAvailable());
    e.first->setText(joined + QStringLiteral("ab"));
    EXPECT_TRUE(e.view(0)->document()->isUndoAvailable());
}

// A note too long to edit is shown whole for reading: its long paragraph is
// cut into pieces for the display only, nothing typed or focused hands the
// display on, a copy gives the note's own text, and the host cannot make it
// editable. A short text put in after it is edited as before.
TEST(NoteEditor, ANoteTooLongToEditIsShownWholeForReadingAndNeverHandedOn) {
    QString paragraph;
    while (paragraph.size() <= CaptureNoteTextView::kLongestEditableNote)
        paragraph += QStringLiteral("2026-12-14 worker request took 12 ms 한글 메모 x\u00A0x\u00A0x ");
    const QString note = paragraph + QStringLiteral("😀\u0301\n끝");
    Editors e;
    CaptureNoteTextView* view = e.view(0);
    e.first->setText(note);
    QCoreApplication::processEvents();
    expectShownForReading(e);
    EXPECT_GT(view->document()->blockCount(), 200);

    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), note);
    const QString shown = view->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTextCursor part = view->textCursor();
    part.setPosition(1000);
    part.setPosition(20000, QTextCursor::KeepAnchor);
    view->setTextCursor(part);
    view->copy();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied, shown.mid(1000, 19000).remove(QLatin1Char('\n')));
    EXPECT_TRUE(note.contains(copied));

    view->setHostReadOnly(false);
    EXPECT_TRUE(view->isReadOnly());
    view->moveCursor(QTextCursor::End);
    QTest::keyClick(view, Qt::Key_A);
    Editors::commit(view, QStringLiteral("가"));
    e.focus(1);
    e.first->setText(note);
    EXPECT_TRUE(e.published[0].isEmpty());
    EXPECT_EQ(view->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')), shown);

    e.first->setText(QStringLiteral("짧은 메모"));
    EXPECT_FALSE(view->showsLongNote());
    EXPECT_FALSE(view->isReadOnly());
    EXPECT_FALSE(e.first->longNoteNotice()->isVisible());
    e.focus(0);
    view->moveCursor(QTextCursor::End);
    Editors::commit(view, QStringLiteral("!"));
    EXPECT_EQ(e.published[0], QStringList{QStringLiteral("짧은 메모!")});
}

// A note of a million units with a grapheme cluster no line can break in
// (conjoining jamo, emoji joined by zero-width joiners) is shown for reading
// as a note past the editable length is, saying why, its clusters cut into
// pieces about a line long for the display alone; Korean without spaces
// (syllables, each a cluster) stays editable and wraps anywhere. A paste
// that makes such a cluster, with the text around it, shows the note for
// reading and hands it on whole.
TEST(NoteEditor, ANoteWithAClusterNoLineCanBreakIsShownForReading) {
    const struct {
        const char* name;
        QString note;
        bool unlayoutable;
    } cases[] = {
        // In paragraphs short enough to edit.
        {"Korean without spaces",
         (QStringLiteral("한글메모").repeated(4000) + QLatin1Char('\n')).repeated(62) + QStringLiteral("끝"), false},
        {"conjoining jamo", QString(1'000'000, QChar(0x1100)), true},
        {"emoji joined", QStringLiteral("😀\u200D").repeated(333'332) + QStringLiteral("😀"), true},
    };
    Editors e;
    CaptureNoteTextView* view = e.view(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.note.size(), CaptureNoteTextView::kLongestEditableNote);
        e.first->setText(c.note);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->showsUnlayoutableNote(), c.unlayoutable);
        EXPECT_EQ(view->showsLongNote(), c.unlayoutable);
        EXPECT_EQ(view->isReadOnly(), c.unlayoutable);
        EXPECT_EQ(e.first->longNoteNotice()->isVisible(), c.unlayoutable);
        if (!c.unlayoutable) {
            EXPECT_EQ(view->wordWrapMode(), QTextOption::WrapAnywhere);
            continue;
        }
        EXPECT_EQ(e.first->longNoteNotice()->text(),
                  QStringLiteral("메모에 줄을 나눌 수 없을 만큼 길게 이어진 글자가 있어 여기서는 읽기만 할 수 "
                                 "있습니다. 메모는 그대로 보관됩니다."));
        int longest = 0;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            longest = std::max(longest, block.length() - 1);
        EXPECT_LE(longest, CaptureNoteTextView::kLongClusterPiece);
        view->selectAll();
        view->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), c.note);
    }
    EXPECT_TRUE(e.published[0].isEmpty());

    e.first->setText(QStringLiteral("앞 뒤"));
    EXPECT_FALSE(view->showsLongNote());
    QTextCursor caret = view->textCursor();
    caret.setPosition(1);
    view->setTextCursor(caret);
    const QString jamo(600, QChar(0x1100));
    QApplication::clipboard()->setText(jamo);
    view->paste();
    EXPECT_FALSE(view->showsLongNote());
    ASSERT_EQ(e.published[0].size(), 1);
    view->paste();
    QCoreApplication::processEvents();
    const QString note = QStringLiteral("앞") + jamo + jamo + QStringLiteral(" 뒤");
    ASSERT_EQ(e.published[0].size(), 2);
    EXPECT_EQ(e.published[0].back(), note);
    EXPECT_TRUE(view->showsUnlayoutableNote());
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(e.first->longNoteNotice()->isVisible());
}

// A paragraph is laid out whole at each key typed in it: a note with a
// paragraph longer than kLongestEditableParagraph is shown for reading as a
// note past the editable length is, saying why, whatever its script (words
// found by dictionary or not); one just short of it is edited. A paste that
// makes such a paragraph keeps the note whole and shows it for reading.
TEST(NoteEditor, ANoteWithAParagraphTooLongToEditIsShownForReading) {
    const qsizetype longest = CaptureNoteTextView::kLongestEditableParagraph;
    const auto paragraphOf = [](const char* unit, qsizetype size) {
        const QString text = QString::fromUtf8(unit);
        return text.repeated(size / text.size() + 1).left(size);
    };
    const char* const scripts[] = {"worker request took 12 ms 한글 메모 ", "한글메모", "ภาษาไทยดี", "ພາສາລາວດີ",
                                   "ភាសាខ្មែរល្អ", "မြန်မာဘာသာ", "中文的句子很好", "日本語のテキストです"};
    Editors e;
    CaptureNoteTextView* view = e.view(0);
    for (const char* script : scripts) {
        for (const bool tooLong : {false, true}) {
            SCOPED_TRACE(std::string(script) + (tooLong ? " past the bound" : " at the bound"));
            const QString note = QStringLiteral("첫 줄\n") + paragraphOf(script, longest + (tooLong ? 1 : 0)) +
                                 QStringLiteral("\n끝");
            e.first->setText(note);
            QCoreApplication::processEvents();
            EXPECT_EQ(view->showsLongNote(), tooLong);
            EXPECT_EQ(view->showsLongParagraphNote(), tooLong);
            EXPECT_EQ(view->isReadOnly(), tooLong);
            if (!tooLong) {
                EXPECT_EQ(view->noteText(), note);
                continue;
            }
            expectShownForReading(e);
            EXPECT_EQ(e.first->longNoteNotice()->text(),
                      QStringLiteral("메모의 한 문단이 2만 자를 넘어 여기서는 읽기만 할 수 있습니다. 메모는 그대로 "
                                     "보관됩니다."));
            view->selectAll();
            view->copy();
            EXPECT_EQ(QApplication::clipboard()->text(), note);
        }
    }
    EXPECT_TRUE(e.published[0].isEmpty());

    // Pasted: within a paragraph, as its first or last line, or in between.
    const QString half = paragraphOf("ภาษาไทยดี", longest / 2);
    const struct {
        const char* name;
        QString before;
        QString pasted;
        bool tooLong;
    } pastes[] = {
        // With "뒤" after it.
        {"within a paragraph", half, paragraphOf("ภาษาไทยดี", longest - half.size() - 1), false},
        {"one more", half, paragraphOf("ภาษาไทยดี", longest - half.size()), true},
        {"ending the paragraph before", half, half + half + QStringLiteral("\n짧은 줄"), true},
        {"starting the paragraph after", QString(), QStringLiteral("짧은 줄\n") + paragraphOf("日本語", longest), true},
        {"a paragraph in between", QString(), QStringLiteral("앞\n") + paragraphOf("中文", longest + 1) + QStringLiteral("\n뒤"),
         true},
        {"short paragraphs", half, QStringLiteral("\n") + half + QStringLiteral("\n"), false},
    };
    for (const auto& c : pastes) {
        SCOPED_TRACE(c.name);
        e.published[0].clear();
        e.first->setText(c.before + QStringLiteral("|뒤"));
        QTextCursor caret = view->textCursor();
        caret.setPosition(static_cast<int>(c.before.size()));
        caret.setPosition(static_cast<int>(c.before.size()) + 1, QTextCursor::KeepAnchor);  // "|" goes
        view->setTextCursor(caret);
        QApplication::clipboard()->setText(c.pasted);
        view->paste();
        QCoreApplication::processEvents();
        const QString note = c.before + c.pasted + QStringLiteral("뒤");
        ASSERT_EQ(e.published[0].size(), 1);
        EXPECT_EQ(e.published[0].back(), note);
        EXPECT_EQ(view->showsLongParagraphNote(), c.tooLong);
        EXPECT_EQ(view->isReadOnly(), c.tooLong);
    }
}

// A paste that takes the note past what can be edited is kept whole and shows
// the note for reading, as opening a note that long does; a paste within the
// limit is typed text as ever.
TEST(NoteEditor, APastePastTheEditableLengthKeepsTheNoteAndShowsItForReading) {
    Editors e;
    CaptureNoteTextView* view = e.view(0);
    e.first->setText(QStringLiteral("앞 뒤"));
    QTextCursor caret = view->textCursor();
    caret.setPosition(2);
    view->setTextCursor(caret);
    QApplication::clipboard()->setText(QStringLiteral("붙임\r\n"));
    view->paste();
    ASSERT_EQ(e.published[0].size(), 1);
    EXPECT_EQ(e.published[0].back(), QStringLiteral("앞 붙임\n뒤"));
    EXPECT_FALSE(view->showsLongNote());

    const QString huge = QString(CaptureNoteTextView::kLongestEditableNote, QLatin1Char('x')) + QStringLiteral("\r\n끝");
    caret = view->textCursor();
    caret.setPosition(0);
    caret.setPosition(1, QTextCursor::KeepAnchor);  // "앞" goes
    view->setTextCursor(caret);
    QApplication::clipboard()->setText(huge);
    view->paste();
    QCoreApplication::processEvents();
    const QString note = QString(CaptureNoteTextView::kLongestEditableNote, QLatin1Char('x')) + QStringLiteral("\n끝 붙임\n뒤");
    ASSERT_EQ(e.published[0].size(), 2);
    EXPECT_EQ(e.published[0].back(), note);
    expectShownForReading(e);
    // The model's echo changes nothing and is not handed on again.
    e.first->setText(note);
    EXPECT_EQ(e.published[0].size(), 2);
    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), note);
}

// A text put in from outside has a scroll bar exactly when it goes past the
// greatest height, reaching its end; put in short again, it shows from its
// first line without one.
TEST(NoteEditor, ATextPutInScrollsOnlyPastTheGreatestHeight) {
    struct Case {
        const char* name;
        QString note;
        bool scrolls;
    };
    const std::vector<Case> cases = {
        {"one line", QStringLiteral("한 줄"), false},
        {"many lines", QStringLiteral("줄\n").repeated(40), true},
        {"a long paragraph", QStringLiteral("짧은 메모 한 줄 ").repeated(400), true},
        {"a long run", QString(20000, QLatin1Char('x')), true},
        {"four lines", QStringLiteral("1\n2\n3\n4"), false},
    };
    Editors e;
    CaptureNoteTextView* view = e.view(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.first->setText(c.note);
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(view->toPlainText(), c.note);
        EXPECT_EQ(view->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_EQ(view->verticalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(e.first->height(), c.scrolls ? CaptureNoteEditor::kMaximumHeight : e.first->heightForWidth(e.first->width()));
        if (!c.scrolls) {
            EXPECT_EQ(view->verticalScrollBar()->value(), 0);
        }
    }
}

TEST(NoteEditor, AsksForTheFocusOnceForEachRisingEdge) {
    Editors e;
    e.other->setFocus();
    QCoreApplication::processEvents();
    int focusNotices = 0;
    e.first->setOnFocus([&] { ++focusNotices; });

    e.first->setText(QStringLiteral("첫 줄\n둘째 줄"));
    e.first->setWantsFocus(true);
    e.first->setWantsFocus(true);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(e.view(0)->hasFocus());
    EXPECT_EQ(focusNotices, 1);
    // The caret waits after the text, where typing goes on.
    EXPECT_TRUE(e.view(0)->textCursor().atEnd());

    // Still wanted: no second request.
    e.other->setFocus();
    e.first->setWantsFocus(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(e.view(0)->hasFocus());

    // False then true: a second request.
    e.first->setWantsFocus(false);
    e.first->setWantsFocus(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(e.view(0)->hasFocus());

    // Turned false before it runs: cancelled.
    e.other->setFocus();
    e.first->setWantsFocus(false);
    e.first->setWantsFocus(true);
    e.first->setWantsFocus(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(e.view(0)->hasFocus());

    // The focus notice comes only while the view still has the focus.
    focusNotices = 0;
    e.view(0)->setFocus();
    e.other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(focusNotices, 0);
}
