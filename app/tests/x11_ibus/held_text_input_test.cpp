// Korean typed through ibus-hangul into a library row whose item another
// writer removes meanwhile: the keys go on into the text held for it, the
// syllable being composed as the item went composed on there.
#include "../model/model_fixture.h"

#include "library_query.h"
#include "time_scale.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/focused_note_commit.h"
#include "views/common/input_method_watcher.h"
#include "views/library/held_notes_view.h"
#include "views/library/library_columns.h"
#include "views/library/library_view.h"

#include <QApplication>
#include <QListView>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace glimmerpad;
using quillstone::testing::scaled;

namespace {

// Types a real key sequence through the input method twice, with the edited item trashed in the
// first round and deleted in the second, while a syllable is still being composed. Each round
// waits for a known composition, removes the item through the database file instead of the open
// model, types on, and then checks the held text and the focus. The order matters: a removal
// before the composition is confirmed would test an idle row.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    return process.waitForFinished(scaled(10000)) && process.exitCode() == 0;
}

// The 40 ms wait runs the event loop, so the widgets can handle a key and the engine's answer
// before the next xdotool process starts.
void typeKeys(const QStringList& keys) {
    for (const QString& key : keys) {
        xdotool({"key", "--delay", "30", key});
        QTest::qWait(40);
    }
}

// Finished syllables lie outside both ranges: "하" is U+D558 and passes, while a loose "ㅎ" is
// U+314E and is found.
bool holdsJamo(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3131 && u <= 0x318E) || (u >= 0x1100 && u <= 0x11FF)) return true;
    }
    return false;
}

}  // namespace

TEST(KoreanInput, ASyllableComposedInALibraryRowAsItsItemGoesGoesOnInTheHeldText) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "trashed");
        modeltest::Fixture f;
        NotebookServices services = f.services();
        services.inputCommit = std::make_shared<FocusedNoteCommit>();
        NotebookModel model(std::move(services));
        InputMethodWatcher watcher;
        watcher.install();
        modeltest::addNotes(*model.store(), *model.selectedWorkID(), QString(), 2);
        model.reloadItems();
        LibraryView view(model);
        view.setGeometry(100, 100, 1120, 700);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view, scaled(5000)));
        QListView* list = view.detailColumn()->itemsList();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(1, 0));
        const QString id = model.items().at(1).id;
        QTest::keyClick(list, Qt::Key_F2);
        auto* row = qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget());
        ASSERT_NE(row, nullptr);
        const QPoint over = row->mapToGlobal(row->rect().center());
        xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())});

        // Hangul mode on (it may be on already): "ㅇ" composing.
        for (int attempt = 0; attempt < 2 && !row->isComposing(); ++attempt) {
            // Shift+space toggles the mode, so if Hangul was already on, the first try turns it
            // off. The second try turns it back on, which is why two are enough.
            typeKeys({"shift+space", "d"});
            if (QTest::qWaitFor([&] { return row->isComposing(); }, scaled(1500))) break;
            row->selectAll();  // a Latin "d" went in
            row->textCursor().removeSelectedText();
        }
        ASSERT_TRUE(row->isComposing());
        typeKeys({"k", "s", "s", "u", "d"});
        // "d", "k", "s" make "안"; the next "s" commits it, and "s", "u", "d" make "녕", which must
        // still be uncommitted when the item goes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.preedit(row) == QStringLiteral("녕"); }, scaled(3000)))
            << watcher.preedit(row).toStdString();
        ASSERT_TRUE(glimmerpad::testing::removeItemElsewhere(f.root + "/notebook.sqlite", id, deleted));
        // "g" commits "녕": its write finds the item gone while "ㅎ" composes.
        typeKeys({"g", "k", "t", "p", "d", "y", "period"});
        HeldNotesView* held = view.heldNotes();
        ASSERT_TRUE(QTest::qWaitFor([&] { return held->panels().size() == 1; }, scaled(10000)));
        CaptureNoteTextView* kept = held->panels().at(0)->editor()->textView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return kept->noteText() == QStringLiteral("안녕하세요."); }, scaled(5000)))
            << kept->noteText().toStdString();
        QTest::qWait(scaled(300));  // an echo, which must not come, would land here
        EXPECT_EQ(kept->noteText(), QStringLiteral("안녕하세요."));
        EXPECT_FALSE(holdsJamo(kept->noteText()));
        EXPECT_EQ(QApplication::focusWidget(), kept);
        // Toggles Hangul off again, so the mode does not carry over into the next round.
        typeKeys({"shift+space"});
    }
}
