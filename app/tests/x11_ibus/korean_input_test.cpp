// Korean typed with xdotool through ibus-hangul into the note editors: what
// reaches the library is exactly what the engine committed, once.
#include "../sidebar/sidebar_fixture.h"

#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/sidebar_item_stack.h"
#include "time_scale.h"

#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace sidebartest;
using quillstone::testing::scaled;

namespace {

void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    ASSERT_TRUE(process.waitForFinished(scaled(10000)));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void typeKeys(const QStringList& keys) {
    for (const QString& key : keys) {
        xdotool({"key", "--delay", "30", key});
        QTest::qWait(40);
    }
}

// A lone jamo (compatibility or conjoining) means a half-composed syllable.
bool holdsJamo(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3131 && u <= 0x318E) || (u >= 0x1100 && u <= 0x11FF)) return true;
    }
    return false;
}

void activate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, scaled(5000)));
}

// Two note editors in one window, a second window, and what each editor
// published.
struct TwoEditors {
    InputMethodWatcher watcher;
    QWidget window;
    QWidget elsewhere;
    CaptureNoteEditor* first = new CaptureNoteEditor(&window);
    CaptureNoteEditor* second = new CaptureNoteEditor(&window);
    QStringList published[2];

    TwoEditors() {
        watcher.install();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        first->setOnChange([this](const QString& text) { published[0].append(text); });
        second->setOnChange([this](const QString& text) { published[1].append(text); });
        window.setGeometry(100, 100, 400, 300);
        elsewhere.setGeometry(600, 100, 300, 200);
        new QLineEdit(&elsewhere);
        elsewhere.show();
        activate(&window);
        first->textView()->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return first->textView()->hasFocus(); }, scaled(3000)));
    }

    // Switches to Hangul (the engine's mode may be on already, per input
    // context or not) and composes "한" in the first editor.
    void composeHan() {
        for (int attempt = 0; attempt < 2 && !first->textView()->isComposing(); ++attempt) {
            typeKeys({"shift+space", "g"});
            if (QTest::qWaitFor([&] { return first->textView()->isComposing(); }, scaled(1500))) break;
            first->setText(QString());  // a Latin "g" went in: switch back and try again
            published[0].clear();
        }
        typeKeys({"k", "s"});
        // The engine answers each key in its own time: the focus moves only
        // once the last key is in the composition ("하" still composing
        // means "ㄴ" is under way, and would land wherever the focus is then).
        EXPECT_TRUE(QTest::qWaitFor([&] { return composition() == QStringLiteral("한"); }, scaled(3000)))
            << composition().toStdString();
        EXPECT_TRUE(published[0].isEmpty());
    }
    QString composition() const { return watcher.preedit(first->textView()); }
    QString all() const { return first->textView()->toPlainText() + "|" + second->textView()->toPlainText(); }
};

}  // namespace

TEST(KoreanInput, SidebarSavesExactlyWhatWasCommitted) {
    Sidebar s(1);
    QStringList notes;
    QObject watching;  // goes before `notes` does
    QObject::connect(s.model.get(), &NotebookModel::changed, &watching, [&] {
        if (!s.items().empty()) notes.append(s.model->note(s.id(0)));
    });
    activate(s.view.get());
    s.view->openDetail(s.id(0));
    CaptureNoteTextView* editor = s.view->detailPage()->editor()->textView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, scaled(3000)));

    typeKeys({"shift+space", "r", "k", "space", "g", "k", "s"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isComposing(); }, scaled(3000)));
    EXPECT_EQ(s.model->note(s.id(0)), "가 ");
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.model->store()->item(s.id(0)).note == "가 "; }, scaled(3000)));
    typeKeys({"ctrl+Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->detailID(); }, scaled(3000)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.model->store()->item(s.id(0)).note == "가 한"; }, scaled(3000)));
    QTest::qWait(scaled(300));  // an engine's late echo, which must not come, would land here
    EXPECT_EQ(s.model->store()->item(s.id(0)).note, "가 한");
    for (const QString& note : notes) EXPECT_FALSE(holdsJamo(note)) << note.toStdString();
    EXPECT_EQ(notes.count("가 한") > 0, true);
    typeKeys({"shift+space"});
}

TEST(KoreanInput, ASyllableBeingComposedIsLeftOnceWhereverTheFocusGoes) {
    struct Case {
        const char* name;
        std::function<void(TwoEditors&)> move;
    };
    const std::vector<Case> cases = {
        {"to a second note editor", [](TwoEditors& e) { e.second->textView()->setFocus(); }},
        {"the window hidden", [](TwoEditors& e) { e.window.hide(); }},
        {"another window focused", [](TwoEditors& e) { activate(&e.elsewhere); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoEditors e;
        e.composeHan();
        c.move(e);
        EXPECT_TRUE(QTest::qWaitFor([&] { return e.all() == "한|" && !e.published[0].isEmpty(); }, scaled(3000)));
        QTest::qWait(scaled(300));  // a second commit or an echo, which must not come, would land here
        EXPECT_EQ(e.all(), "한|");
        EXPECT_EQ(e.published[0], QStringList({"한"}));
        EXPECT_TRUE(e.published[1].isEmpty());
    }
}

// Syllables typed one after the other, each committed by the next one's
// first letter, reach the note whole (no loose jamo).
TEST(KoreanInput, SyllablesTypedInARowStayWhole) {
    Sidebar s(1);
    activate(s.view.get());
    s.view->openDetail(s.id(0));
    CaptureNoteTextView* editor = s.view->detailPage()->editor()->textView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, scaled(3000)));

    // Hangul mode on (it may be on already), then "한글어" without a pause.
    for (int attempt = 0; attempt < 2 && !editor->isComposing(); ++attempt) {
        typeKeys({"shift+space", "g"});
        if (QTest::qWaitFor([&] { return editor->isComposing(); }, scaled(1500))) break;
        s.view->detailPage()->editor()->setText(QString());  // a Latin "g" went in
    }
    ASSERT_TRUE(editor->isComposing());
    typeKeys({"k", "s", "r", "m", "f", "d", "j"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isComposing(); }, scaled(3000)));
    typeKeys({"ctrl+Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->detailID(); }, scaled(3000)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.model->store()->item(s.id(0)).note == "한글어"; }, scaled(3000)));
    QTest::qWait(scaled(300));  // as above
    EXPECT_EQ(s.model->store()->item(s.id(0)).note, "한글어");
    typeKeys({"shift+space"});
}
