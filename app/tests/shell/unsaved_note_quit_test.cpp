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
#include <sqlite3.h>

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

}  // namespace

// The note open in the sidebar loses its item to another writer of the library
// (a second connection trashes it, or deletes its row) while the person types.
// The quit asks; "계속" keeps the application and the text in its editor,
// quitting without it ends the application.
TEST(UnsavedNoteQuit, TheQuitAsksAndTheTextSurvivesAnswerToGoOn) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "trashed");
        modeltest::Fixture fixture;
        auto updates = glimmerpad::testing::developmentUpdates();
        GlimmerpadApp* shell = nullptr;
        NotebookServices services = fixture.services();
        services.makeQuickNotePanel = GlimmerpadApp::panelFactory([&shell] { return shell; });
        NotebookModel model(std::move(services));
        GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
        shell = &app;
        const QString id = modeltest::addNotes(*model.store(), *model.selectedWorkID(), "처음", 1)[0].id;
        model.reloadItems();

        model.showQuickNote();
        auto* panel = dynamic_cast<QuickNotePanel*>(model.quickPanel());
        ASSERT_NE(panel, nullptr);
        auto* root = qobject_cast<CaptureSidebarRoot*>(panel->panel()->sidebarRoot());
        ASSERT_NE(root, nullptr);
        QuickNoteView* view = root->quickNotes();
        ASSERT_NE(view, nullptr);
        view->openDetail(id);
        ASSERT_NE(view->detailPage(), nullptr);
        CaptureNoteTextView* editor = view->detailPage()->editor()->textView();

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(fixture.root + "/notebook.sqlite").constData(), &other), SQLITE_OK);
        const std::string sql = (deleted ? "DELETE FROM items" : "UPDATE items SET isTrashed = 1") +
                                std::string(" WHERE id = '") + id.toStdString() + "'";
        ASSERT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);

        editor->moveCursor(QTextCursor::End);
        QInputMethodEvent typed;
        typed.setCommitString(" 그리고 이어 쓴 글");
        QCoreApplication::sendEvent(editor, &typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.items().empty(); }, scaled(10000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->detailPage() && view->detailPage()->isItemGone(); },
                                    scaled(5000)));
        const QString text = QStringLiteral("처음 그리고 이어 쓴 글");
        EXPECT_EQ(editor->toPlainText(), text);
        QCoreApplication::processEvents();
        const QRect frame = panel->panel()->geometry();

        EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
        QMessageBox* box = shownQuestion();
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
        QInputMethodEvent more;
        more.setCommitString("!");
        QCoreApplication::sendEvent(QApplication::focusWidget(), &more);
        EXPECT_EQ(editor->toPlainText(), text + "!");
        EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
        box = shownQuestion();
        ASSERT_NE(box, nullptr);
        answer(box, "저장하지 않고 종료");
        EXPECT_FALSE(model.hasUnsavedNotes());
        EXPECT_TRUE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    }
}

// A row of the library window has its note typed when another writer removes
// the item. The text stays in the window, above the items; the quit asks, with
// that text in sight; "계속" puts the keys back into it, and quitting without
// it ends the application.
TEST(UnsavedNoteQuit, TextTypedInALibraryRowForAnItemGoneHoldsTheQuit) {
    modeltest::Fixture fixture;
    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp* shell = nullptr;
    NotebookServices services = fixture.services();
    services.makeQuickNotePanel = GlimmerpadApp::panelFactory([&shell] { return shell; });
    NotebookModel model(std::move(services));
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
    shell = &app;
    const QString id = modeltest::addNotes(*model.store(), *model.selectedWorkID(), "처음", 1)[0].id;
    model.reloadItems();

    app.showLibrary();
    LibraryWindow* window = app.libraryWindow();
    ASSERT_NE(window, nullptr);
    auto* library = qobject_cast<LibraryView*>(window->centralWidget());
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, scaled(5000)));
    QListView* list = library->detailColumn()->itemsList();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_NE(qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget()), nullptr);
    qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget())->moveCursor(QTextCursor::End);

    ASSERT_TRUE(glimmerpad::testing::removeItemElsewhere(fixture.root + "/notebook.sqlite", id, false));
    QInputMethodEvent typed;
    typed.setCommitString(" 그리고");
    QCoreApplication::sendEvent(QApplication::focusWidget(), &typed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->heldNotes()->panels().isEmpty(); }, scaled(10000)));
    CaptureNoteTextView* kept = library->heldNotes()->panels().at(0)->editor()->textView();
    const QString text = QStringLiteral("처음 그리고");
    EXPECT_EQ(kept->noteText(), text);

    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    QMessageBox* box = shownQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(window->isVisible());
    answer(box, "계속");
    QCoreApplication::processEvents();
    EXPECT_EQ(shownQuestion(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == kept; }, scaled(5000)));
    QInputMethodEvent more;
    more.setCommitString("!");
    QCoreApplication::sendEvent(QApplication::focusWidget(), &more);
    EXPECT_EQ(kept->noteText(), text + "!");

    // Closed with Ctrl+W, the window keeps the text: the quit still asks.
    window->close();
    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    box = shownQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(window->isVisible());
    answer(box, "저장하지 않고 종료");
    EXPECT_FALSE(model.hasUnsavedNotes());
    EXPECT_TRUE(app.requestQuit(GlimmerpadApp::QuitSource::user));
}

// Ctrl+Q again while the question is open leaves the keyboard with it: a
// Return then answers it ("계속", the default) instead of going into the held
// text behind it, and nothing but the answer closes it.
TEST(UnsavedNoteQuit, TheQuestionKeepsTheKeyboardUntilItIsAnswered) {
    modeltest::Fixture fixture;
    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp* shell = nullptr;
    NotebookServices services = fixture.services();
    services.makeQuickNotePanel = GlimmerpadApp::panelFactory([&shell] { return shell; });
    NotebookModel model(std::move(services));
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
    shell = &app;
    const QString id = modeltest::addNotes(*model.store(), *model.selectedWorkID(), "처음", 1)[0].id;
    model.reloadItems();

    app.showLibrary();
    LibraryWindow* window = app.libraryWindow();
    auto* library = qobject_cast<LibraryView*>(window->centralWidget());
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, scaled(5000)));
    QListView* list = library->detailColumn()->itemsList();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_NE(qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget()), nullptr);
    qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget())->moveCursor(QTextCursor::End);
    ASSERT_TRUE(glimmerpad::testing::removeItemElsewhere(fixture.root + "/notebook.sqlite", id, true));
    QInputMethodEvent typed;
    typed.setCommitString(" 그리고");
    QCoreApplication::sendEvent(QApplication::focusWidget(), &typed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->heldNotes()->panels().isEmpty(); }, scaled(10000)));
    CaptureNoteTextView* kept = library->heldNotes()->panels().at(0)->editor()->textView();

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
    EXPECT_TRUE(model.hasUnsavedNotes());
}

// The sidebar's page and a library row are open on the same note when another
// writer removes its item; the person goes on typing in the library window and
// closes it. The sidebar shows the whole text held, and leaving its page lets
// nothing go that the library window still holds.
TEST(UnsavedNoteQuit, TheSidebarShowsTheWholeTextHeldInTheLibraryWindow) {
    modeltest::Fixture fixture;
    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp* shell = nullptr;
    NotebookServices services = fixture.services();
    services.makeQuickNotePanel = GlimmerpadApp::panelFactory([&shell] { return shell; });
    NotebookModel model(std::move(services));
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
    shell = &app;
    const QString id = modeltest::addNotes(*model.store(), *model.selectedWorkID(), "처음", 1)[0].id;
    model.reloadItems();

    model.showQuickNote();
    auto* panel = dynamic_cast<QuickNotePanel*>(model.quickPanel());
    ASSERT_NE(panel, nullptr);
    QuickNoteView* sidebar = qobject_cast<CaptureSidebarRoot*>(panel->panel()->sidebarRoot())->quickNotes();
    sidebar->openDetail(id);
    ASSERT_NE(sidebar->detailPage(), nullptr);
    CaptureNoteTextView* page = sidebar->detailPage()->editor()->textView();

    app.showLibrary();
    LibraryWindow* window = app.libraryWindow();
    auto* library = qobject_cast<LibraryView*>(window->centralWidget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, scaled(5000)));
    QListView* list = library->detailColumn()->itemsList();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_F2);
    auto* row = qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget());
    ASSERT_NE(row, nullptr);
    row->moveCursor(QTextCursor::End);
    const auto type = [](const QString& text) {
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &typed);
    };
    type(" 그리고");
    EXPECT_EQ(page->noteText(), QStringLiteral("처음 그리고"));

    ASSERT_TRUE(glimmerpad::testing::removeItemElsewhere(fixture.root + "/notebook.sqlite", id, true));
    type(" 더");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->heldNotes()->panels().isEmpty(); }, scaled(10000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->detailPage() && sidebar->detailPage()->isItemGone(); },
                                scaled(5000)));
    CaptureNoteTextView* kept = library->heldNotes()->panels().at(0)->editor()->textView();
    ASSERT_EQ(QApplication::focusWidget(), kept);
    type(" 많이 쓴 글");
    window->close();
    QCoreApplication::processEvents();
    const QString whole = QStringLiteral("처음 그리고 더 많이 쓴 글");
    EXPECT_EQ(kept->noteText(), whole);
    ASSERT_NE(sidebar->detailPage(), nullptr);
    EXPECT_EQ(sidebar->detailPage()->editor()->textView()->noteText(), whole);

    // The sidebar's page let go, the library window still holds the text.
    sidebar->returnToList();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.hasUnsavedNotes());
    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    QMessageBox* box = shownQuestion();
    ASSERT_NE(box, nullptr);
    answer(box, "계속");
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(kept->noteText(), whole);
}
