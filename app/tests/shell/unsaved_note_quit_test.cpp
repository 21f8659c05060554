// Quitting while the sidebar holds text that the library could not take.
#include "../model/model_fixture.h"
#include "shell/glimmerpad_app.h"
#include "shell/library_window.h"
#include "shell/quick_note_panel.h"
#include "shell_test_support.h"
#include "time_scale.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/library/held_notes_view.h"
#include "views/library/library_columns.h"
#include "views/library/library_view.h"
#include "library_query.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/capture_sidebar_root.h"
#include "views/sidebar/quick_note_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace glimmerpad;
using quillstone::testing::scaled;

namespace {

QMessageBox* shownQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "quitWithoutNotesQuestion" && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    }
    return nullptr;
}

void answer(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Commits `text` into the widget, as an input method does.
void commit(QWidget* into, const QString& text) {
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(into, &typed);
}

// The editor of the first note the library window holds above its items,
// once there is one; nullptr, with a failure added, when none comes.
CaptureNoteTextView* heldNote(LibraryView* library) {
    if (!QTest::qWaitFor([&] { return !library->heldNotes()->panels().isEmpty(); }, scaled(10000))) {
        ADD_FAILURE() << "no text held";
        return nullptr;
    }
    return library->heldNotes()->panels().at(0)->editor()->textView();
}

// The application over a library of one note, "처음", with its sidebar panel
// made by the application.
struct OneNoteApp {
    modeltest::Fixture fixture;
    std::unique_ptr<AppUpdateModel> updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp* shell = nullptr;
    NotebookModel model{withPanelOf(fixture.services(), shell)};
    GlimmerpadApp app{model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr}};
    QString id;
    // The library window and its view, once editFirstRow has shown them.
    LibraryWindow* window = nullptr;
    LibraryView* library = nullptr;

    OneNoteApp() {
        shell = &app;
        id = modeltest::addNotes(*model.store(), *model.selectedWorkID(), "처음", 1)[0].id;
        model.reloadItems();
    }

    static NotebookServices withPanelOf(NotebookServices services, GlimmerpadApp*& shell) {
        services.makeQuickNotePanel = GlimmerpadApp::panelFactory([&shell] { return shell; });
        return services;
    }

    // Removes the note's item as a second program writing the library does.
    bool removeElsewhere(bool deleteRow) {
        return glimmerpad::testing::removeItemElsewhere(fixture.root + "/notebook.sqlite", id, deleteRow);
    }

    // Shows the library window and opens the note of its first row with F2,
    // the cursor at the end of its text (under ASSERT_NO_FATAL_FAILURE).
    void editFirstRow() {
        app.showLibrary();
        window = app.libraryWindow();
        ASSERT_NE(window, nullptr);
        library = qobject_cast<LibraryView*>(window->centralWidget());
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, scaled(5000)));
        QListView* list = library->detailColumn()->itemsList();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_F2);
        auto* row = qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget());
        ASSERT_NE(row, nullptr);
        row->moveCursor(QTextCursor::End);
    }

    // The first row's note opened, its item removed by another writer, then
    // " 그리고" typed into it: the editor holding the text above the items,
    // or nullptr with a failure added.
    CaptureNoteTextView* textHeldForAGoneItem(bool deleteRow) {
        editFirstRow();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        if (!removeElsewhere(deleteRow)) {
            ADD_FAILURE() << "the item was not removed";
            return nullptr;
        }
        commit(QApplication::focusWidget(), " 그리고");
        return heldNote(library);
    }

    // A quit the person asks for, refused: the question it shows.
    QMessageBox* quitAsks() {
        EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
        return shownQuestion();
    }

    // Answers the question to quit without the text: nothing is held, and the
    // next quit goes ahead.
    void quitWithoutTheText(QMessageBox* box) {
        answer(box, "저장하지 않고 종료");
        EXPECT_FALSE(model.hasUnsavedNotes());
        EXPECT_TRUE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    }
};

}  // namespace

// The note open in the sidebar loses its item to another writer of the library
// (a second connection trashes it, or deletes its row) while the person types.
// The quit asks; "계속" keeps the application and the text in its editor,
// quitting without it ends the application.
TEST(UnsavedNoteQuit, TheQuitAsksAndTheTextSurvivesAnswerToGoOn) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "trashed");
        OneNoteApp a;
        NotebookModel& model = a.model;

        model.showQuickNote();
        auto* panel = dynamic_cast<QuickNotePanel*>(model.quickPanel());
        ASSERT_NE(panel, nullptr);
        auto* root = qobject_cast<CaptureSidebarRoot*>(panel->panel()->sidebarRoot());
        ASSERT_NE(root, nullptr);
        QuickNoteView* view = root->quickNotes();
        ASSERT_NE(view, nullptr);
        view->openDetail(a.id);
        ASSERT_NE(view->detailPage(), nullptr);
        CaptureNoteTextView* editor = view->detailPage()->editor()->textView();

        ASSERT_TRUE(a.removeElsewhere(deleted));
        editor->moveCursor(QTextCursor::End);
        commit(editor, " 그리고 이어 쓴 글");
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.items().empty(); }, scaled(10000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->detailPage() && view->detailPage()->isItemGone(); },
                                    scaled(5000)));
        const QString text = QStringLiteral("처음 그리고 이어 쓴 글");
        EXPECT_EQ(editor->toPlainText(), text);
        QCoreApplication::processEvents();
        const QRect frame = panel->panel()->geometry();

        QMessageBox* box = a.quitAsks();
        ASSERT_NE(box, nullptr);
        // The sidebar stays as it was, the note page whole (not at the list's
        // height, with its footer under its buttons).
        EXPECT_EQ(panel->panel()->geometry(), frame);
        answer(box, "계속");
        QCoreApplication::processEvents();
        EXPECT_EQ(shownQuestion(), nullptr);
        ASSERT_NE(view->detailPage(), nullptr);
        EXPECT_EQ(view->detailPage()->editor()->textView(), editor);
        EXPECT_EQ(editor->toPlainText(), text);
        EXPECT_EQ(model.errorMessage(),
                  "입력한 내용을 아직 저장하지 못했습니다. 항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요.");
        EXPECT_EQ(panel->panel()->geometry(), frame);
        // The keys go on into the note.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }, scaled(5000)));

        // More typed after going on is held as well; then the person quits
        // without it.
        commit(QApplication::focusWidget(), "!");
        EXPECT_EQ(editor->toPlainText(), text + "!");
        box = a.quitAsks();
        ASSERT_NE(box, nullptr);
        a.quitWithoutTheText(box);
    }
}

// A row of the library window has its note typed when another writer removes
// the item. The text stays in the window, above the items; the quit asks, with
// that text in sight; "계속" puts the keys back into it, and quitting without
// it ends the application.
TEST(UnsavedNoteQuit, TextTypedInALibraryRowForAnItemGoneHoldsTheQuit) {
    OneNoteApp a;
    CaptureNoteTextView* kept = a.textHeldForAGoneItem(false);
    ASSERT_NE(kept, nullptr);
    const QString text = QStringLiteral("처음 그리고");
    EXPECT_EQ(kept->noteText(), text);

    QMessageBox* box = a.quitAsks();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(a.window->isVisible());
    answer(box, "계속");
    QCoreApplication::processEvents();
    EXPECT_EQ(shownQuestion(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == kept; }, scaled(5000)));
    commit(QApplication::focusWidget(), "!");
    EXPECT_EQ(kept->noteText(), text + "!");

    // Closed with Ctrl+W, the window keeps the text: the quit still asks.
    a.window->close();
    box = a.quitAsks();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(a.window->isVisible());
    a.quitWithoutTheText(box);
}

// Ctrl+Q again while the question is open leaves the keyboard with it: a
// Return then answers it ("계속", the default) instead of going into the held
// text behind it, and nothing but the answer closes it.
TEST(UnsavedNoteQuit, TheQuestionKeepsTheKeyboardUntilItIsAnswered) {
    OneNoteApp a;
    CaptureNoteTextView* kept = a.textHeldForAGoneItem(true);
    ASSERT_NE(kept, nullptr);

    // The first Ctrl+Q, typed into the held text.
    QTest::keyClick(kept, Qt::Key_Q, Qt::ControlModifier);
    QMessageBox* box = shownQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    ASSERT_TRUE(QTest::qWaitForWindowActive(box, scaled(5000)));
    for (int again = 0; again < 2; ++again) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(shownQuestion(), box);
        EXPECT_EQ(QApplication::activeWindow(), box);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->window(), box);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return shownQuestion() == nullptr; }, scaled(5000)));
    EXPECT_EQ(kept->noteText(), QStringLiteral("처음 그리고"));
    // Answered, the keys go back into the held text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == kept; }, scaled(5000)));
    EXPECT_TRUE(a.model.hasUnsavedNotes());
}

// The sidebar's page and a library row are open on the same note when another
// writer removes its item; the person goes on typing in the library window and
// closes it. The sidebar shows the whole text held, and leaving its page lets
// nothing go that the library window still holds.
TEST(UnsavedNoteQuit, TheSidebarShowsTheWholeTextHeldInTheLibraryWindow) {
    OneNoteApp a;

    a.model.showQuickNote();
    auto* panel = dynamic_cast<QuickNotePanel*>(a.model.quickPanel());
    ASSERT_NE(panel, nullptr);
    QuickNoteView* sidebar = qobject_cast<CaptureSidebarRoot*>(panel->panel()->sidebarRoot())->quickNotes();
    sidebar->openDetail(a.id);
    ASSERT_NE(sidebar->detailPage(), nullptr);
    CaptureNoteTextView* page = sidebar->detailPage()->editor()->textView();

    ASSERT_NO_FATAL_FAILURE(a.editFirstRow());
    const auto type = [](const QString& text) { commit(QApplication::focusWidget(), text); };
    type(" 그리고");
    EXPECT_EQ(page->noteText(), QStringLiteral("처음 그리고"));

    ASSERT_TRUE(a.removeElsewhere(true));
    type(" 더");
    CaptureNoteTextView* kept = heldNote(a.library);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->detailPage() && sidebar->detailPage()->isItemGone(); },
                                scaled(5000)));
    ASSERT_EQ(QApplication::focusWidget(), kept);
    type(" 많이 쓴 글");
    a.window->close();
    QCoreApplication::processEvents();
    const QString whole = QStringLiteral("처음 그리고 더 많이 쓴 글");
    EXPECT_EQ(kept->noteText(), whole);
    ASSERT_NE(sidebar->detailPage(), nullptr);
    EXPECT_EQ(sidebar->detailPage()->editor()->textView()->noteText(), whole);

    // The sidebar's page let go, the library window still holds the text.
    sidebar->returnToList();
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.model.hasUnsavedNotes());
    QMessageBox* box = a.quitAsks();
    ASSERT_NE(box, nullptr);
    answer(box, "계속");
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.window->isVisible());
    EXPECT_EQ(kept->noteText(), whole);
}
