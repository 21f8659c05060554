// The library window over a real notebook model on a temporary library: the
// selection flow of the columns, the detail column's choice, the capture rows'
// model and the search results list.
#include "../model/model_fixture.h"
#include "model/library/capture_items_model.h"
#include "time_scale.h"
#include "views/common/capture_note_editor.h"
#include "views/common/bounded_text_layout.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/name_rule_line.h"
#include "views/common/input_method_watcher.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "views/common/preview_image_cache.h"
#include "views/library/capture_row_delegate.h"
#include "views/library/capture_row_menu.h"
#include "views/library/held_notes_view.h"
#include "views/library/library_columns.h"
#include "views/library/library_toolbar.h"
#include "views/library/library_view.h"
#include "views/library/naming_sheets.h"
#include "views/library/new_project_sheet.h"
#include "views/library/ocr_view.h"
#include "model/library/ocr_controller.h"
#include "model/library/storage_repair_model.h"
#include "views/library/search_items_view.h"
#include "views/library/selection_list.h"
#include "util/text.h"
#include "library_query.h"
#include "input_method_script.h"

#include <QAccessible>
#include <QBuffer>
#include <QElapsedTimer>
#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

using quillstone::testing::scaled;

using namespace modeltest;

namespace {

struct Library {
    Fixture f;
    std::unique_ptr<NotebookModel> model;
    InputMethodWatcher watcher;
    std::unique_ptr<LibraryView> view;

    Library() {
        model = f.open();
        watcher.install();
    }

    void show(SheetFactories sheets = {}) {
        view = std::make_unique<LibraryView>(*model, std::move(sheets));
        view->resize(1120, 760);
        view->show();
    }

    NotebookStore& store() { return *model->store(); }
    QString projectID() const { return *model->selectedProjectID(); }
    QString workID() const { return *model->selectedWorkID(); }

    // Shows the window over two items noted `note` and waits until it is the
    // active window: its list of items, or nullptr with a failure added.
    QListView* showTwoItemsActive(const QString& note) {
        addNotes(store(), workID(), note, 2);
        model->reloadItems();
        show();
        QApplication::setActiveWindow(view.get());
        if (!QTest::qWaitForWindowActive(view.get(), scaled(5000))) {
            ADD_FAILURE() << "the library window is not active";
            return nullptr;
        }
        return view->detailColumn()->itemsList();
    }
};

// Makes the row current in the list with the keyboard there and opens its
// note with F2, the cursor at the end of its text: the row's editor, or
// nullptr with a failure added.
CaptureNoteTextView* editRow(QListView* list, int row) {
    list->setFocus();
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_F2);
    auto* editor = qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget());
    if (!editor) {
        ADD_FAILURE() << "F2 opened no note editor";
        return nullptr;
    }
    editor->moveCursor(QTextCursor::End);
    return editor;
}

// Triggers the entry labelled `text` of `menu` (its submenus included) and deletes the menu.
void trigger(QMenu* menu, const QString& text) {
    QAction* found = nullptr;
    for (QMenu* m : QList<QMenu*>{menu} + menu->findChildren<QMenu*>())
        for (QAction* action : m->actions())
            if (action->text() == text) found = action;
    ASSERT_NE(found, nullptr) << text.toStdString();
    EXPECT_TRUE(found->isEnabled()) << text.toStdString();
    found->trigger();
    delete menu;
}

// Each entry as "text" or "text (꺼짐)" when disabled.
QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text() + (action->isEnabled() ? "" : " (꺼짐)");
    delete menu;
    return texts;
}

template <class Dialog>
Dialog* openDialog(QWidget* window) {
    QApplication::processEvents();
    for (Dialog* dialog : window->findChildren<Dialog*>())
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

// Presses the button labelled `text` of the visible message box.
void answer(QWidget* window, const QString& text) {
    auto* box = openDialog<QMessageBox>(window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text) {
            button->click();
            QApplication::processEvents();
            return;
        }
    FAIL() << "no button " << text.toStdString();
}

void pickRow(SelectionList* list, int row) {
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

}  // namespace

TEST(LibraryView, ProjectPicksGoToTheModelAndARefusedPickKeepsThePreviousRow) {
    Library l;
    const QString first = l.projectID();
    const QString second = l.store().createProject(QStringLiteral("두 번째 프로젝트")).id;
    l.model->load(*l.store().selection());
    l.show();
    SelectionList* list = l.view->projectsColumn()->list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->idAt(list->selectedRow()), first);

    // A pick the model takes moves the selection.
    pickRow(list, list->rowOf(second));
    EXPECT_EQ(l.model->selectedProjectID(), second);
    EXPECT_EQ(list->idAt(list->selectedRow()), second);

    // While storage repair is open the model refuses: the previous row stays selected.
    l.model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
    pickRow(list, list->rowOf(first));
    EXPECT_EQ(l.model->selectedProjectID(), second);
    EXPECT_EQ(list->idAt(list->selectedRow()), second);
    l.model->testAccess().workflows().storageRepair = nullptr;
    l.model->setErrorMessage(std::nullopt);

    // Clearing the list's selection asks nothing of the model.
    QSignalSpy changes(l.model.get(), &NotebookModel::changed);
    list->selectionModel()->clearCurrentIndex();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(l.model->selectedProjectID(), second);
}

TEST(LibraryView, WorkPicksShowTheModelsSelection) {
    Library l;
    const QString original = l.workID();
    const QString other = l.store().createWork(l.projectID(), QStringLiteral("회의 메모")).id;
    l.model->refreshWorkLists();
    l.show();
    SelectionList* list = l.view->worksColumn()->list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->idAt(list->selectedRow()), original);
    pickRow(list, list->rowOf(other));
    // The list always shows the model's selection, whatever the pick did.
    EXPECT_EQ(list->idAt(list->selectedRow()), *l.model->selectedWorkID());
}

// The window follows the library through a trash and a restore: the status
// of an earlier moment leaves the footer, the trash the restore emptied gives
// way to the work, and a click on the selected work or project leaves the
// trash.
TEST(LibraryView, TrashAndRestoreAreFollowedAndAClickOnTheSelectedRowLeavesTheTrash) {
    Library l;
    addNotes(l.store(), l.workID(), QStringLiteral("되살릴 메모"), 2);
    l.model->reloadItems();
    l.show();
    const QString handedOn = QStringLiteral("전달 완료 · 이전 캡처는 보관했습니다.");
    const QString saving = QStringLiteral("캡처와 메모는 자동으로 저장됩니다.");
    l.model->testAccess().setStatusMessage(handedOn);
    EXPECT_EQ(l.view->statusLine()->text(), handedOn);

    trigger(makeCaptureRowMenu(*l.model, l.model->items().at(0), nullptr), QStringLiteral("휴지통으로"));
    EXPECT_EQ(l.view->statusLine()->text(), saving);
    QTest::mouseClick(l.view->projectsColumn()->trashButton(), Qt::LeftButton);
    DetailColumn* detail = l.view->detailColumn();
    TrashItemsView* trash = detail->trashView();
    ASSERT_EQ(detail->page(), DetailColumn::Page::trash);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.model->readingTrash(); }, quillstone::testing::scaled(10000)));
    ASSERT_EQ(trash->buttons().size(), 1);
    trash->buttons().at(0)->click();
    // The restore emptied the trash: it gives way once read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.model->readingTrash(); }, quillstone::testing::scaled(10000)));
    EXPECT_EQ(detail->page(), DetailColumn::Page::items);
    EXPECT_EQ(detail->itemsModel()->rowCount(), 2);
    EXPECT_EQ(l.view->statusLine()->text(), saving);

    for (SelectionList* list : {l.view->worksColumn()->list(), l.view->projectsColumn()->list()}) {
        l.model->setShowingTrash(true);
        ASSERT_EQ(detail->page(), DetailColumn::Page::trash);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !l.model->readingTrash(); }, quillstone::testing::scaled(10000)));
        EXPECT_TRUE(trash->showsEmptyState());
        const QRect row = list->visualRect(list->model()->index(list->selectedRow(), 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_EQ(detail->page(), DetailColumn::Page::items);
        EXPECT_EQ(detail->itemsModel()->rowCount(), 2);
    }
    EXPECT_FALSE(l.model->errorMessage());
}

TEST(LibraryView, DetailColumnChoosesTrashThenSearchThenItemsThenEmpty) {
    struct Case {
        bool trash;
        bool search;
        bool items;
        DetailColumn::Page page;
    };
    const Case cases[] = {
        {true, true, true, DetailColumn::Page::trash},   {true, false, false, DetailColumn::Page::trash},
        {false, true, true, DetailColumn::Page::search}, {false, true, false, DetailColumn::Page::search},
        {false, false, true, DetailColumn::Page::items}, {false, false, false, DetailColumn::Page::empty},
    };
    for (const Case& c : cases) {
        Library l;
        if (c.items) {
            addNotes(l.store(), l.workID(), QStringLiteral("회의록 정리"), 2);
            l.model->reloadItems();
        }
        l.show();
        if (c.search) l.model->setSearchQuery(QStringLiteral("회의"));
        if (c.trash) l.model->setShowingTrash(true);
        EXPECT_EQ(DetailColumn::pageFor(*l.model), c.page) << c.trash << c.search << c.items;
        EXPECT_EQ(l.view->detailColumn()->page(), c.page) << c.trash << c.search << c.items;
    }
}

TEST(LibraryView, TypingASearchLeavesTheTrashAndTheFieldFollowsTheModel) {
    Library l;
    l.show();
    l.model->setShowingTrash(true);
    QLineEdit* field = l.view->searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(l.model->searchQuery(), QStringLiteral("abc"));
    EXPECT_FALSE(l.model->showingTrash());

    l.model->clearSearch();
    EXPECT_EQ(field->text(), QString());

    // While a syllable is being composed the model's text is not pushed in.
    QInputMethodEvent composing(QStringLiteral("ㅎ"), {});
    QCoreApplication::sendEvent(field, &composing);
    l.model->setSearchQuery(QStringLiteral("다른 검색"));
    EXPECT_NE(field->text(), QStringLiteral("다른 검색"));
}

TEST(LibraryView, AddNoteFromTheEmptyStateSelectsTheNewRow) {
    Library l;
    l.show();
    ASSERT_EQ(l.view->detailColumn()->page(), DetailColumn::Page::empty);
    l.model->addNote();
    ASSERT_EQ(l.view->detailColumn()->page(), DetailColumn::Page::items);
    QListView* list = l.view->detailColumn()->itemsList();
    EXPECT_EQ(list->currentIndex().data(CaptureItemsModel::IdRole).toString(), *l.model->selectedItemID());
}

// A library open for reading only: every control of the window that would
// save is off and says why; reading, copying and browsing stay on.
TEST(LibraryView, ALibraryOpenForReadingOffersNoControlThatSaves) {
    Library l;
    quillstone::CaptureJournal journal(l.store());
    l.model->storage()->save(quillstone::testing::solidPng(8, 8, 0xff336699), journal.beginCapture(l.workID()));
    addNotes(l.store(), l.workID(), QStringLiteral("메모"), 1);
    const QString emptyWork = l.store().createWork(l.projectID(), QStringLiteral("빈 작업")).id;
    l.model.reset();
    l.f.readOnlyFolder = true;
    l.model = l.f.open();
    ASSERT_TRUE(l.model->isReadOnly());
    const QString reason = l.model->savingUnavailableReason().value_or(QString());
    ASSERT_FALSE(reason.isEmpty());
    l.show();

    LibraryToolbar* bar = l.view->toolbar();
    for (QAction* action : {bar->newWorkAction(), bar->addNoteAction(), bar->captureAction(), bar->addImagesAction()}) {
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(action->toolTip(), reason);
    }
    EXPECT_TRUE(bar->outputAction()->isEnabled());
    EXPECT_EQ(l.view->statusLine()->text().contains(QStringLiteral("읽기 전용")), true)
        << l.view->statusLine()->text().toStdString();
    EXPECT_FALSE(l.view->projectsColumn()->addButton()->isEnabled());
    EXPECT_EQ(l.view->projectsColumn()->addButton()->toolTip(), reason);

    const auto items = l.model->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(entries(makeCaptureRowMenu(*l.model, items.at(0), nullptr)),
              (QStringList{"이미지만 복사", "PNG로 저장…", "공유 설명 복사", "이미지 속 글자", "화면에 고정", "위로 (꺼짐)",
                           "아래로 (꺼짐)", "다른 작업으로 이동 (꺼짐)", "새 작업으로 분리 (꺼짐)", "휴지통으로 (꺼짐)"}));
    EXPECT_EQ(entries(l.view->worksColumn()->makeMenu(l.workID(), nullptr)),
              (QStringList{"이름 바꾸기 (꺼짐)", "목록 위에 고정 (꺼짐)", "위로 이동 (꺼짐)", "아래로 이동 (꺼짐)",
                           "작업 삭제… (꺼짐)"}));
    EXPECT_EQ(entries(l.view->projectsColumn()->makeMenu(l.projectID(), nullptr)),
              (QStringList{"이름 바꾸기… (꺼짐)", "프로젝트 삭제… (꺼짐)"}));
    // The painted row's "이미지 편집" and "작성 완료" do not answer.
    const QRect row(0, 0, 700, 400);
    for (const CaptureRowDelegate::Button& button :
         CaptureRowDelegate(*l.model, PreviewImageCache::shared()).buttons(row, l.view->detailColumn()->itemsModel()->index(0))) {
        if (button.text == QStringLiteral("이미지 편집") || button.text == QStringLiteral("작성 완료")) {
            EXPECT_FALSE(button.enabled) << button.text.toStdString();
        }
    }

    // An empty work's "메모 추가" and "이미지 추가" are off too.
    l.model->selectWork(emptyWork);
    ASSERT_EQ(l.view->detailColumn()->page(), DetailColumn::Page::empty);
    for (QPushButton* button : l.view->detailColumn()->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(l.view.get())) continue;
        if (button->text() == QStringLiteral("메모 추가") || button->text() == QStringLiteral("이미지 추가")) {
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
            EXPECT_EQ(button->toolTip(), reason);
        }
    }

    // Image files dragged onto the window are not taken, and no import sheet
    // opens.
    QTemporaryDir files;
    const QString path = QDir(files.path()).filePath(QStringLiteral("a.png"));
    writeFile(path, quillstone::testing::solidPng(8, 8, 0xff336699));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(l.view.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(LibraryView::stageDrop(*l.model, &data));
    EXPECT_EQ(l.model->importDraft(), nullptr);
    EXPECT_EQ(l.model->errorMessage(), reason);
}

TEST(CaptureItemsModel, DiffsByIdentifierAndRevision) {
    auto item = [](const char* id, std::int64_t revision) {
        quillstone::CaptureItem made;
        made.id = QString::fromLatin1(id);
        made.revision = revision;
        return made;
    };
    CaptureItemsModel rows;
    rows.setItems({item("a", 1), item("b", 1)});
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

    rows.setItems({item("a", 1), item("b", 2)});  // one row's revision
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);

    rows.setItems({item("a", 1), item("b", 2), item("c", 1)});  // appended
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);

    rows.setItems({item("b", 2), item("a", 1)});  // reordered and shortened
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows.rowOf(QStringLiteral("a")), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
}

// A row shows its note's draft; a keystroke changes that row alone, and the
// draft's end changes nothing more once the written note is listed.
TEST(CaptureItemsModel, ShowsDraftsChangingOnlyTheirRows) {
    auto item = [](const char* id, const char* note, std::int64_t revision) {
        quillstone::CaptureItem made;
        made.id = QString::fromLatin1(id);
        made.note = QString::fromUtf8(note);
        made.revision = revision;
        return made;
    };
    CaptureItemsModel rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setItems({item("a", "첫", 1), item("b", "둘", 1), item("c", "셋", 1)});
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    const auto shown = [&](int row) { return rows.index(row).data(Qt::DisplayRole).toString(); };

    rows.setDrafts({{QStringLiteral("b"), QStringLiteral("둘 더")}});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(shown(1), "둘 더");
    EXPECT_EQ(shown(0), "첫");

    // The same drafts, and a draft of an item not listed: nothing.
    rows.setDrafts({{QStringLiteral("b"), QStringLiteral("둘 더")}, {QStringLiteral("z"), QStringLiteral("밖")}});
    EXPECT_EQ(changed.count(), 1);

    // Written: the record's change is the row's one change; the draft goes unseen.
    rows.setItems({item("a", "첫", 1), item("b", "둘 더", 2), item("c", "셋", 1)});
    rows.setDrafts({});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(shown(1), "둘 더");
}

// The search results list and the field's clear button have names, and a hit
// reads on one line, without the direction marks and isolates that keep its
// names apart on screen, as listed and after its note is typed in.
TEST(SearchItemsView, ResultsAndTheClearButtonReadPlainlyToAScreenReader) {
    Library l;
    const std::vector<quillstone::CaptureItem> notes =
        addNotes(l.store(), l.workID(), QStringLiteral("회의\u200f 결과\n\n\u2067다음\u2069 단계"), 1);
    l.model->reloadItems();
    l.store().renameWork(l.workID(), QStringLiteral("주간\u200e보고"));
    l.model->refreshWorkLists();
    l.show();
    l.model->setSearchQuery(QStringLiteral("회의"));
    QApplication::processEvents();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(l.view->detailColumn()->searchView());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("검색 결과"));

    QToolButton* clear = l.view->searchField()->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    QAccessibleInterface* clearElement = QAccessible::queryAccessibleInterface(clear);
    ASSERT_NE(clearElement, nullptr);
    EXPECT_EQ(clearElement->text(QAccessible::Name), QStringLiteral("검색어 지우기"));

    const auto spokenHit = [&]() -> QString {
        for (int i = 0; i < list->childCount(); ++i) {
            const QString name = list->child(i)->text(QAccessible::Name);
            if (name.contains(QStringLiteral("회의"))) return name;
        }
        return {};
    };
    for (const QString& typed : {QString(), QStringLiteral("회의 결과\r\n\u200f다시 확인")}) {
        SCOPED_TRACE(typed.toStdString());
        if (!typed.isEmpty()) {
            l.model->updateNote(notes.front().id, typed);
            QApplication::processEvents();
        }
        const QString name = spokenHit();
        ASSERT_FALSE(name.isEmpty());
        EXPECT_TRUE(name.contains(QStringLiteral(" · 주간보고, 회의"))) << name.toStdString();
        for (const char16_t hidden : {u'\u200e', u'\u200f', u'\u2066', u'\u2067', u'\u2068', u'\u2069', u'\n', u'\r'})
            EXPECT_FALSE(name.contains(QChar(hidden))) << name.toStdString();
        EXPECT_TRUE(name.endsWith(typed.isEmpty() ? QStringLiteral("다음 단계") : QStringLiteral("다시 확인")))
            << name.toStdString();
    }
}

TEST(SearchItemsView, SectionsHitsAndTheNextPageRow) {
    Library l;
    addNotes(l.store(), l.workID(), QString(), 1);
    addNotes(l.store(), l.workID(), QStringLiteral("회의 결과"), 250);
    l.model->reloadItems();
    l.store().renameWork(l.workID(), QStringLiteral("회의 정리"));
    l.model->refreshWorkLists();
    l.show();
    auto kinds = [&] {
        std::map<SearchItemsView::Kind, int> counts;
        QStandardItemModel* rows = l.view->detailColumn()->searchView()->rows();
        for (int r = 0; r < rows->rowCount(); ++r)
            ++counts[static_cast<SearchItemsView::Kind>(rows->item(r)->data(SearchItemsView::KindRole).toInt())];
        return counts;
    };

    // A full page of 200 hits ends in "결과 더 보기", with the work's name match above.
    l.model->setSearchQuery(QStringLiteral("회의"));
    auto counts = kinds();
    EXPECT_EQ(counts[SearchItemsView::Kind::hit], 200);
    EXPECT_EQ(counts[SearchItemsView::Kind::more], 1);
    EXPECT_EQ(counts[SearchItemsView::Kind::work], 1);
    QStandardItemModel* rows = l.view->detailColumn()->searchView()->rows();
    EXPECT_EQ(rows->item(rows->rowCount() - 1)->text(), QStringLiteral("결과 더 보기"));

    // The next page is appended behind the shown rows, not rebuilt.
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    l.model->loadMoreSearch();
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(removed.count(), 1);  // only the "결과 더 보기" row
    EXPECT_EQ(removed.at(0).at(1).toInt(), rows->rowCount());
    EXPECT_EQ(kinds()[SearchItemsView::Kind::more], 0);
    EXPECT_EQ(kinds()[SearchItemsView::Kind::hit], 251);  // the empty note matches by its work's title

    // A filter hides the name sections; an empty note reads "빈 메모".
    l.model->setSearchQuery(QString());
    l.model->setSearchSource(SearchSource::note);
    counts = kinds();
    EXPECT_EQ(counts[SearchItemsView::Kind::work], 0);
    EXPECT_EQ(counts[SearchItemsView::Kind::project], 0);
    bool emptyNote = false;
    for (int r = 0; r < rows->rowCount(); ++r)
        emptyNote = emptyNote || rows->item(r)->text().endsWith(QStringLiteral("\n빈 메모"));
    EXPECT_TRUE(emptyNote);
}

TEST(LibraryView, ADropIsAcceptedOnlyAsACopyThatPublishedAnImportDraft) {
    Library l;
    QTemporaryDir files;
    QList<QUrl> three;
    for (const char* name : {"c.png", "a.png", "b.png"}) {
        const QString path = QDir(files.path()).filePath(QString::fromLatin1(name));
        writeFile(path, QByteArray("x"));
        three.append(QUrl::fromLocalFile(path));
    }
    l.show();
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool importing;
    };
    const Case cases[] = {
        {"no files", {}, false},
        {"a web address", {QUrl(QStringLiteral("https://example.com/a.png"))}, false},
        {"an import running", three, true},
        // Nothing is staged by the model here, so nothing may look accepted.
        {"three files, nothing staged", three, false},
    };
    for (const Case& c : cases) {
        l.model->testAccess().setImporting(c.importing);
        QMimeData data;
        if (c.urls.isEmpty())
            data.setText(QStringLiteral("글자만"));
        else
            data.setUrls(c.urls);
        QDropEvent drop(QPointF(400, 300), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(l.view.get(), &drop);
        EXPECT_FALSE(drop.isAccepted()) << c.name;
        EXPECT_NE(drop.dropAction(), Qt::MoveAction) << c.name;
    }
    l.model->testAccess().setImporting(false);

    // The files of a drop keep their order; only local files count.
    QMimeData mixed;
    mixed.setUrls({three[0], QUrl(QStringLiteral("https://example.com/x.png")), three[1], three[2]});
    EXPECT_EQ(LibraryView::droppedFiles(&mixed), three);

    // A move-only drag is not taken: the source would delete the files.
    QDragEnterEvent moveOnly(QPoint(400, 300), Qt::MoveAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(l.view.get(), &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted());
    QDragEnterEvent either(QPoint(400, 300), Qt::CopyAction | Qt::MoveAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(l.view.get(), &either);
    EXPECT_TRUE(either.isAccepted());
    EXPECT_EQ(either.dropAction(), Qt::CopyAction);
}

TEST(NewProjectSheet, BlankNamesWaitAndARefusedNameKeepsTheSheet) {
    Library l;
    l.show();
    NewProjectSheet* sheet = l.view->newProjectSheet();
    QTest::mouseClick(l.view->projectsColumn()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->isVisible());
    QLineEdit* name = sheet->nameField();
    name->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());

    // 201 syllables are refused while typing: the sheet and the text stay.
    const QString tooLong(201, QChar(0xAC00));
    name->setText(tooLong);
    EXPECT_FALSE(sheet->addProject());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(name->text(), tooLong);
    EXPECT_FALSE(l.model->errorMessage().has_value());

    // 200 syllables with blanks around them make the project, selected, and the sheet closes empty.
    name->setText(QStringLiteral("  ") + QString(200, QChar(0xAC00)) + QStringLiteral(" "));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_EQ(l.model->currentProjectName(), QString(200, QChar(0xAC00)));
}

TEST(TrashItemsView, EmptyTrashAndOnlyTheSectionsThatHaveRows) {
    Library l;
    const auto notes = addNotes(l.store(), l.workID(), QString(), 2);
    l.store().updateNote(notes[1].id, QStringLiteral("지난 회의 메모"));
    l.model->reloadItems();
    l.show();
    l.model->setShowingTrash(true);
    TrashItemsView* trash = qobject_cast<TrashItemsView*>(l.view->detailColumn()->currentWidget());
    ASSERT_NE(trash, nullptr);
    // Not said empty before it was read.
    EXPECT_FALSE(trash->showsEmptyState());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.model->readingTrash(); }, quillstone::testing::scaled(10000)));
    EXPECT_TRUE(trash->showsEmptyState());

    l.store().trashItem(notes[0].id);
    l.store().trashItem(notes[1].id);
    l.model->setShowingTrash(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.model->readingTrash(); }, quillstone::testing::scaled(10000)));
    EXPECT_FALSE(trash->showsEmptyState());
    EXPECT_EQ(trash->title()->text(), QStringLiteral("휴지통 · ") + quillstone::isolatedName(l.model->currentProjectName()));
    QStringList texts;
    for (int r = 0; r < trash->rows()->rowCount(); ++r) texts << trash->rows()->item(r)->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("현재 프로젝트의 항목"), QStringLiteral("메모\n설명 없는 이미지"),
                                  QStringLiteral("메모\n지난 회의 메모")}));
}

TEST(CaptureRowDelegate, ReturnAndF2EditTheNoteAndKoreanIsSavedOnceWhenCommitted) {
    Library l;
    QListView* list = l.showTwoItemsActive(QStringLiteral("첫 메모"));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));
    const QString itemID = l.model->items().at(1).id;

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_F2}) {
        QTest::keyClick(list, key);
        auto* editor = qobject_cast<CaptureNoteEditor*>(QApplication::focusWidget()->parentWidget());
        ASSERT_NE(editor, nullptr) << key;
        // Escape returns to the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), list) << key;
    }

    QTest::keyClick(list, Qt::Key_F2);
    QWidget* text = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<CaptureNoteTextView*>(text), nullptr);
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    QSignalSpy changes(l.model.get(), &NotebookModel::changed);
    // Composing "한" writes nothing; the commit writes it once.
    QInputMethodEvent composing(QStringLiteral("하"), {});
    QCoreApplication::sendEvent(text, &composing);
    QInputMethodEvent composing2(QStringLiteral("한"), {});
    QCoreApplication::sendEvent(text, &composing2);
    EXPECT_EQ(l.store().item(itemID).note, QStringLiteral("첫 메모"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("한"));
    QCoreApplication::sendEvent(text, &commit);
    EXPECT_EQ(l.model->note(itemID), QStringLiteral("첫 메모한"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return l.store().item(itemID).note == QStringLiteral("첫 메모한"); },
                                quillstone::testing::scaled(5000)));
    const std::int64_t revision = l.store().item(itemID).revision;

    // Leaving the editor closes it without writing the same text again.
    list->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(l.store().item(itemID).note, QStringLiteral("첫 메모한"));
    EXPECT_EQ(l.store().item(itemID).revision, revision);
    EXPECT_EQ(qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget()), nullptr);
}

namespace {

// Commits `text` into the widget with the keyboard focus, as an input method does.
void typeCommitted(const QString& text) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(focused, &typed);
}

// Counts the warnings of an editor handed to a view that no longer has it.
struct ForeignEditorWarnings {
    static inline int count = 0;
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QStringLiteral("commitData called with an editor"))) ++count;
    }
    QtMessageHandler previous = qInstallMessageHandler(&handler);
    ForeignEditorWarnings() { count = 0; }
    ~ForeignEditorWarnings() { qInstallMessageHandler(previous); }
};

}  // namespace

// A row's note is being typed when another writer of the library removes the
// item (a second connection trashes it, or deletes its row). The row goes with
// its item; what was typed stays above the items with the notice, the keys go
// on into it, the window raises no alert in the person's way, and the text
// holds a quit until the person closes it.
TEST(CaptureRowDelegate, TextTypedForARowAnotherWriterRemovesStaysInSightAndTakesTheNextKeys) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "trashed");
        Library l;
        ForeignEditorWarnings warnings;
        QListView* list = l.showTwoItemsActive(QStringLiteral("첫 메모"));
        ASSERT_NE(list, nullptr);
        const QString id = l.model->items().at(1).id;
        ASSERT_NE(editRow(list, 1), nullptr);
        typeCommitted(QStringLiteral(" 이어서"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.store().item(id).note == QStringLiteral("첫 메모 이어서"); },
                                    scaled(5000)));

        ASSERT_TRUE(glimmerpad::testing::removeItemElsewhere(l.f.root + "/notebook.sqlite", id, deleted));
        typeCommitted(QStringLiteral(" 쓰는"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.model->items().size() == 1; }, scaled(10000)));
        QCoreApplication::processEvents();
        EXPECT_EQ(list->model()->rowCount(), 1);

        const QList<HeldNotePanel*> held = l.view->heldNotes()->panels();
        ASSERT_EQ(held.size(), 1);
        EXPECT_TRUE(held[0]->isVisible());
        EXPECT_EQ(held[0]->notice()->text(), QStringLiteral("이 항목은 보관함에 없어 메모를 저장할 수 없습니다. "
                                                            "입력한 내용은 닫으면 사라지니 필요하면 복사해 두세요."));
        CaptureNoteTextView* kept = held[0]->editor()->textView();
        EXPECT_EQ(kept->noteText(), QStringLiteral("첫 메모 이어서 쓰는"));
        EXPECT_FALSE(kept->isReadOnly());
        EXPECT_EQ(QApplication::focusWidget(), kept);
        EXPECT_EQ(l.view->errorAlert(), nullptr);

        // The next keys go on where they went; the text holds the quit.
        typeCommitted(QStringLiteral(" 글"));
        EXPECT_EQ(kept->noteText(), QStringLiteral("첫 메모 이어서 쓰는 글"));
        EXPECT_TRUE(l.model->hasUnsavedNotes());
        EXPECT_FALSE(l.model->prepareForRestart());
        EXPECT_TRUE(l.model->quitWaitsForUnsavedNotes());
        kept->selectAll();
        EXPECT_EQ(kept->textCursor().selectedText(), QStringLiteral("첫 메모 이어서 쓰는 글"));
        EXPECT_EQ(warnings.count, 0);

        // Closing lets the text go.
        held[0]->closeButton()->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(l.view->heldNotes()->panels().isEmpty());
        EXPECT_FALSE(l.view->heldNotes()->isVisible());
        EXPECT_FALSE(l.model->hasUnsavedNotes());
        EXPECT_TRUE(l.model->prepareForRestart());
    }
}

// The item goes while a syllable is being composed in its row (the removal is
// found by the write of the syllable committed before it): the keys go on into
// the held text as typed, the syllable under way composed on there, each
// syllable once and whole.
TEST(CaptureRowDelegate, ASyllableComposedAsTheItemGoesGoesOnInTheHeldText) {
    using glimmerpad::testing::ImeKey;
    struct Case {
        const char* name;
        bool deleted;
        std::vector<ImeKey> keys;
        std::size_t removedBefore;  // the key before which the item goes
        QString typed;
    };
    const std::vector<Case> cases = {
        {"trashed, 녕 composing", false, glimmerpad::testing::annyeonghaseyo(), 6, "안녕하세요"},
        {"deleted, 안 composing", true, glimmerpad::testing::annyeonghaseyo(), 3, "안녕하세요"},
        {"trashed, the final consonant starting the next syllable", false, glimmerpad::testing::ana(), 3, "아나"},
        {"deleted, Latin", true, glimmerpad::testing::latin("anchor"), 3, "anchor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library l;
        QListView* list = l.showTwoItemsActive(QStringLiteral("첫 메모"));
        ASSERT_NE(list, nullptr);
        const QString id = l.model->items().at(1).id;
        ASSERT_NE(editRow(list, 1), nullptr);

        HeldNotesView* held = l.view->heldNotes();
        for (std::size_t k = 0; k < c.keys.size(); ++k) {
            if (k == c.removedBefore) {
                ASSERT_TRUE(glimmerpad::testing::removeItemElsewhere(l.f.root + "/notebook.sqlite", id, c.deleted));
            }
            ASSERT_TRUE(glimmerpad::testing::sendImeKey(c.keys[k]));
            // The first text committed after the removal finds the item gone.
            if (k >= c.removedBefore && !c.keys[k].commit.isEmpty()) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !held->panels().isEmpty(); }, scaled(10000)));
            }
        }
        ASSERT_EQ(held->panels().size(), 1);
        CaptureNoteTextView* kept = held->panels().at(0)->editor()->textView();
        EXPECT_EQ(QApplication::focusWidget(), kept);
        EXPECT_FALSE(kept->isComposing());
        EXPECT_EQ(kept->noteText(), QStringLiteral("첫 메모") + c.typed);
        EXPECT_TRUE(l.model->hasUnsavedNotes());
    }
}

// One click on a row's note, whether the row is the selected one or not,
// opens its editor with the keyboard focus there, even from another column,
// before anything else is handled: keys typed at once after the click land
// in the note, in order, where the click put the caret.
TEST(CaptureRowDelegate, OneClickOnARowsDescriptionPutsTheCursorThere) {
    const QString note = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row);
        Library l;
        QListView* list = l.showTwoItemsActive(note);
        ASSERT_NE(list, nullptr);
        list->setCurrentIndex(list->model()->index(0, 0));
        l.view->worksColumn()->list()->setFocus();
        QCoreApplication::processEvents();
        const QModelIndex index = list->model()->index(row, 0);
        const QRect area = l.view->detailColumn()->rowDelegate()->noteRect(list->visualRect(index), index);
        // In the middle of the first line, after about thirteen letters.
        const QFontMetrics metrics(list->font());
        const QPoint at(area.left() + metrics.horizontalAdvance(note.left(13)), area.top() + metrics.height() / 2 + 4);
        ASSERT_TRUE(area.contains(at));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        // The keys follow at once: no event is handled in between.
        QWindow* window = list->window()->windowHandle();
        for (const char key : {'X', 'Y', 'Z'}) QTest::keyClick(window, key);
        auto* editor = qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        const QString typed = editor->noteText();
        const qsizetype caret = typed.indexOf(QStringLiteral("XYZ"));
        ASSERT_NE(caret, -1) << typed.toStdString();
        EXPECT_EQ(QString(typed).remove(caret, 3), note) << typed.toStdString();
        // Where the click was, give or take a letter for the editor's margins.
        EXPECT_GE(caret, 10) << typed.toStdString();
        EXPECT_LE(caret, 16) << typed.toStdString();
        const QString id = l.model->items().at(row).id;
        EXPECT_EQ(l.model->note(id), typed);
    }
}

// A dialog or a menu over the library window takes the keyboard for a while
// (a PNG's save dialog, the row's "…" menu): the row's note stays open, and
// when the window has the keyboard again the keys go on into the note, at
// the caret where it was.
TEST(CaptureRowDelegate, ARowsNoteKeepsItsCaretThroughADialogOverTheWindow) {
    Library l;
    QListView* list = l.showTwoItemsActive(QStringLiteral("abcdef"));
    ASSERT_NE(list, nullptr);
    const QPointer<CaptureNoteTextView> editor = editRow(list, 0);
    ASSERT_NE(editor, nullptr);
    QTextCursor caret = editor->textCursor();
    caret.setPosition(3);
    editor->setTextCursor(caret);

    QDialog dialog(l.view.get());
    auto* name = new QLineEdit(&dialog);
    dialog.open();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, scaled(5000)));
    name->setFocus();
    QCoreApplication::processEvents();
    dialog.accept();
    QApplication::setActiveWindow(l.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(l.view.get(), scaled(5000)));

    ASSERT_FALSE(editor.isNull()) << "the row's note closed while the dialog had the keyboard";
    EXPECT_EQ(QApplication::focusWidget(), editor.data());
    for (const char key : {'X', 'Y'}) QTest::keyClick(l.view->windowHandle(), key);
    EXPECT_EQ(editor->noteText(), QStringLiteral("abcXYdef"));
    EXPECT_EQ(l.model->note(l.model->items().at(0).id), QStringLiteral("abcXYdef"));
}

// A large image's PNG is written behind a row, far down a long list, whose
// note has the keyboard; its preview arrives meanwhile and the row grows, so
// the list lays its rows out again. The keys typed while and after the file
// is written, Latin and Korean, are the note's, in order, and the save ends.
TEST(CaptureRowDelegate, KeysTypedWhileALargeImagesPngIsWrittenReachTheRowsNote) {
    Library l;
    auto chooser = std::make_shared<fakes::FakeFileChooser>();
    l.model.reset();
    NotebookServices services = l.f.services();
    services.fileChooser = chooser;
    l.model = std::make_unique<NotebookModel>(std::move(services));
    // The image comes after more rows than the list lays out at once.
    addNotes(l.store(), l.workID(), QStringLiteral("앞선 메모"), 60);
    {
        // 4000x20000: a few seconds to read, shrink and write.
        QImage tall(4000, 20000, QImage::Format_RGB32);
        tall.fill(Qt::white);
        for (int y = 0; y < tall.height(); y += 500)
            std::fill_n(reinterpret_cast<QRgb*>(tall.scanLine(y)), tall.width(), qRgb(y % 256, 40, 90));
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        ASSERT_TRUE(tall.save(&png, "PNG"));
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(l.store()).beginCapture(l.workID());
        const quillstone::CaptureItem item = l.model->storage()->save(png.data(), ticket);
        l.store().updateNote(item.id, QStringLiteral("메모"));
    }
    l.model->reloadItems();
    l.show();
    l.view->resize(900, 600);
    QApplication::setActiveWindow(l.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(l.view.get(), scaled(5000)));
    QListView* list = l.view->detailColumn()->itemsList();
    const int row = static_cast<int>(l.model->items().size()) - 1;
    ASSERT_TRUE(l.model->items().at(row).assetID);
    const QString id = l.model->items().at(row).id;
    ASSERT_NE(editRow(list, row), nullptr);

    const QString path = QDir(l.f.temp.path()).filePath(QStringLiteral("큰 사본.png"));
    chooser->saveAnswers.push_back(path);
    l.model->chooseImageExport(id);
    EXPECT_TRUE(l.model->isExporting());

    // A Latin word and a Korean one every 300 ms until the file is written
    // and the preview shown, and once more after.
    QString typed;
    int sent = 0;
    int words = 0;
    const auto typeWord = [&] {
        const QString latin = QStringLiteral(" w%1").arg(words++);
        for (const QChar c : latin) {
            if (QWidget* focused = QApplication::focusWidget())
                QTest::keyClick(focused->window()->windowHandle(), c.toLatin1());
            ++sent;
        }
        typed += latin;
        for (const glimmerpad::testing::ImeKey& key : glimmerpad::testing::annyeonghaseyo()) {
            glimmerpad::testing::sendImeKey(key);
            ++sent;
        }
        typed += QStringLiteral("안녕하세요");
    };
    QElapsedTimer clock;
    clock.start();
    const int pendingHeight = list->visualRect(list->model()->index(row, 0)).height();
    const auto previewShown = [&] {
        return list->visualRect(list->model()->index(row, 0)).height() > pendingHeight;
    };
    while ((l.model->isExporting() || !previewShown()) && clock.elapsed() < scaled(120000)) {
        typeWord();
        QTest::qWait(300);
    }
    EXPECT_FALSE(l.model->isExporting()) << "the save did not end";
    EXPECT_TRUE(previewShown()) << "the preview never came";
    typeWord();
    QCoreApplication::processEvents();

    const QString note = l.model->note(id);
    const QString expected = QStringLiteral("메모") + typed;
    qsizetype reached = 0;
    while (reached < note.size() && reached < expected.size() && note[reached] == expected[reached]) ++reached;
    EXPECT_EQ(note, expected) << reached - 2 << " of " << typed.size() << " characters typed reached the note ("
                              << sent << " keys)";
    EXPECT_EQ(l.model->savedImageURL(id), path);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(LibraryToolbar, PresenceEnablingFilterIconAndTheTrashRule) {
    Library l;
    l.show();
    LibraryToolbar* bar = l.view->toolbar();
    auto state = [&] {
        return std::tuple{bar->captureAction()->isEnabled(), bar->cancelCaptureAction()->isVisible(),
                          bar->addImagesAction()->isEnabled(), bar->cancelImportAction()->isVisible(),
                          bar->outputAction()->isEnabled(), bar->outputAction()->text()};
    };
    using S = decltype(state());
    // The output menu opens whatever the state; what hands the work on is
    // disabled in it while there is nothing to hand on, the repair never.
    const auto enabledOutputs = [&] {
        emit bar->outputMenu()->aboutToShow();
        QStringList enabled;
        for (QAction* action : bar->outputMenu()->actions())
            if (!action->isSeparator() && action->isEnabled()) enabled << action->text();
        return enabled;
    };
    // (The repair waits for a capture, an import or an export to end.)
    const QStringList busy{"Linear 전송 상태", "고정 이미지 모두 닫기"};
    const QStringList always = busy + QStringList{"보관함 파일 점검·복구…"};
    // An empty work: the conditional buttons absent.
    EXPECT_EQ(state(), (S{true, false, true, false, true, QStringLiteral("전달")}));
    EXPECT_EQ(enabledOutputs(), always);
    addNotes(l.store(), l.workID(), QStringLiteral("메모"), 1);
    l.model->reloadItems();
    EXPECT_EQ(state(), (S{true, false, true, false, true, QStringLiteral("전달")}));
    EXPECT_EQ(enabledOutputs().size(), bar->outputMenu()->actions().size() - 2);  // the separator, the guide
    l.model->testAccess().setCapturing(true);
    EXPECT_EQ(state(), (S{false, true, true, false, true, QStringLiteral("전달")}));
    EXPECT_EQ(enabledOutputs(), busy);
    l.model->testAccess().setCapturing(false);
    l.model->testAccess().setImporting(true);
    EXPECT_EQ(state(), (S{true, false, false, true, true, QStringLiteral("전달")}));
    EXPECT_EQ(enabledOutputs(), busy);
    l.model->testAccess().setImporting(false);
    l.model->testAccess().setExporting(true);
    EXPECT_EQ(state(), (S{true, false, true, false, true, QStringLiteral("준비 중")}));
    EXPECT_EQ(enabledOutputs(), busy);
    l.model->testAccess().setExporting(false);

    // The scope alone neither fills the filter icon nor leaves the trash; a filter does both.
    l.model->setShowingTrash(true);
    l.model->setSearchScope(SearchScope::allProjects);
    EXPECT_FALSE(LibraryToolbar::filterIsFilled(*l.model));
    EXPECT_TRUE(l.model->showingTrash());
    l.model->setSearchCompletion(SearchCompletion::draft);
    EXPECT_TRUE(LibraryToolbar::filterIsFilled(*l.model));
    EXPECT_FALSE(l.model->showingTrash());

    // "검색·필터 지우기" keeps the scope; with a scrolling capture open the modes are disabled.
    emit bar->filterMenu()->aboutToShow();
    QAction* clear = bar->filterMenu()->actions().last();
    EXPECT_EQ(clear->text(), QStringLiteral("검색·필터 지우기"));
    clear->trigger();
    EXPECT_EQ(l.model->searchScope(), SearchScope::allProjects);
    EXPECT_FALSE(l.model->hasSearch());
    emit bar->captureMenu()->aboutToShow();
    EXPECT_EQ(bar->captureMenu()->actions().at(2)->text(), QStringLiteral("통합 캡처"));
    EXPECT_TRUE(bar->captureMenu()->actions().at(2)->isEnabled());
}

// A click on a menu button's label, not only on its arrow, opens its menu.
TEST(LibraryToolbar, AClickOnAMenuButtonsLabelOpensItsMenu) {
    Library l;
    addNotes(l.store(), l.workID(), QStringLiteral("메모"), 1);
    l.model->reloadItems();
    l.show();
    LibraryToolbar* bar = l.view->toolbar();
    for (const auto& [action, menu] : {std::pair{bar->filterAction(), bar->filterMenu()},
                                       std::pair{bar->captureAction(), bar->captureMenu()},
                                       std::pair{bar->outputAction(), bar->outputMenu()}}) {
        SCOPED_TRACE(action->text().toStdString());
        QToolButton* button = nullptr;
        for (QToolButton* candidate : bar->findChildren<QToolButton*>())
            if (candidate->defaultAction() == action) button = candidate;
        ASSERT_NE(button, nullptr);
        QSignalSpy shown(menu, &QMenu::aboutToShow);
        const QMetaObject::Connection close =
            QObject::connect(menu, &QMenu::aboutToShow, menu, [menu = menu] { QTimer::singleShot(0, menu, &QMenu::close); });
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 3, button->height() / 2));
        QObject::disconnect(close);
        EXPECT_EQ(shown.count(), 1);
    }
}

// Each row is as tall as its own two lines need, whatever rows came before:
// a Korean title is taller than a Latin one.
TEST(SelectionList, EveryRowShowsBothItsLines) {
    SelectionList list;
    list.resize(256, 400);
    list.show();
    const QString date = QStringLiteral("\n수정 12 Dec 2026 21:01:26");
    list.setRows({{"a", QStringLiteral("Lighthouse") + date, {}}});
    QApplication::processEvents();
    list.setRows({{"b", QStringLiteral("새 작업"), {}}, {"a", QStringLiteral("Lighthouse") + date, {}}});
    QApplication::processEvents();
    // A row that gains a line, and one that changes in place (another date).
    list.setRows({{"b", QStringLiteral("새 작업") + date, {}},
                  {"a", QStringLiteral("Lighthouse\n수정 13 Dec 2026 08:00:00"), {}}});
    QApplication::processEvents();
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = list.model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(&list);
        EXPECT_GE(list.visualRect(index).height(), list.itemDelegate()->sizeHint(option, index).height()) << row;
    }
    EXPECT_EQ(list.model()->index(1, 0).data().toString(), "Lighthouse\n수정 13 Dec 2026 08:00:00");
}

// A screen reader finds the search field and both lists by name, and reads a
// work row as its title and date on one line, without the invisible
// direction marks that keep the title apart in the painted row.
TEST(LibraryView, SearchFieldListsAndWorkRowsReadPlainlyToAScreenReader) {
    Library l;
    ASSERT_TRUE(l.model->renameWork(l.workID(), QStringLiteral("회의 정리")));
    l.show();
    QApplication::processEvents();
    struct Case {
        const char* element;
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    const Case cases[] = {
        {"search field", l.view->searchField(), QAccessible::EditableText, QStringLiteral("검색")},
        {"projects", l.view->projectsColumn()->list(), QAccessible::List, QStringLiteral("프로젝트 목록")},
        {"works", l.view->worksColumn()->list(), QAccessible::List, QStringLiteral("작업 목록")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), c.role);
        EXPECT_EQ(element->text(QAccessible::Name), c.name);
    }
    // The row as first listed, and after a rename changes it in place.
    for (const QString& title : {QStringLiteral("회의 정리"), QStringLiteral("주간\u202e보고")}) {
        SCOPED_TRACE(title.toStdString());
        if (l.model->works().front().title != title) {
            ASSERT_TRUE(l.model->renameWork(l.workID(), title));
        }
        QApplication::processEvents();
        QAccessibleInterface* works = QAccessible::queryAccessibleInterface(l.view->worksColumn()->list());
        ASSERT_EQ(works->childCount(), 1);
        const QString name = works->child(0)->text(QAccessible::Name);
        EXPECT_TRUE(name.startsWith(title + QStringLiteral(", 수정 "))) << name.toStdString();
        for (const QChar hidden : {QChar(0x2068), QChar(0x2069), QChar(u'\n')})
            EXPECT_FALSE(name.contains(hidden)) << name.toStdString();
        // The painted row keeps its isolate and its two lines.
        const QString shown = l.view->worksColumn()->list()->model()->index(0, 0).data().toString();
        EXPECT_TRUE(shown.startsWith(QChar(0x2068)) && shown.contains(QChar(u'\n'))) << shown.toStdString();
    }
}

// A screen reader opens a project's or a work's menu from its row by the
// row's ShowMenu and finds its entries under the row while it is shown, as
// it does for a menu a right click opened; an entry it runs does what a click
// does and closes the menu.
TEST(LibraryView, AScreenReaderOpensAProjectOrWorkRowsMenuFromTheRow) {
    Library l;
    l.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.view.get()));
    const QString show = QAccessibleActionInterface::showMenuAction();
    const QString press = QAccessibleActionInterface::pressAction();
    const struct {
        const char* list;
        SelectionList* widget;
        QString entry;
    } cases[] = {
        {"projects", l.view->projectsColumn()->list(), QStringLiteral("프로젝트 삭제…")},
        {"works", l.view->worksColumn()->list(), QStringLiteral("목록 위에 고정")},
    };
    // The entries under the row's element while its menu is shown.
    const auto entriesUnder = [](QAccessibleInterface* row) {
        QStringList names;
        for (int i = 0; i < row->childCount(); ++i)
            for (int j = 0; j < row->child(i)->childCount(); ++j)
                names << row->child(i)->child(j)->text(QAccessible::Name);
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_EQ(list->childCount(), 1);
        QAccessibleInterface* row = list->child(0);
        ASSERT_NE(row->actionInterface(), nullptr);
        EXPECT_TRUE(row->actionInterface()->actionNames().contains(show));
        EXPECT_EQ(row->childCount(), 0);

        row->actionInterface()->doAction(show);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(row->childCount(), 1);
        EXPECT_EQ(row->child(0)->object(), menu);
        EXPECT_TRUE(entriesUnder(row).contains(c.entry)) << entriesUnder(row).join(", ").toStdString();
        menu->close();
        QApplication::processEvents();
        EXPECT_EQ(row->childCount(), 0);

        // Opened by a right click: under the row as well.
        const QRect at = c.widget->visualRect(c.widget->model()->index(0, 0));
        emit c.widget->customContextMenuRequested(at.center());
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(row->childCount(), 1);
        EXPECT_EQ(row->child(0)->object(), menu);
        menu->close();
        QApplication::processEvents();
    }
    // An entry run over the accessibility interface pins the work and closes its menu.
    QAccessibleInterface* work = QAccessible::queryAccessibleInterface(l.view->worksColumn()->list())->child(0);
    work->actionInterface()->doAction(show);
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_FALSE(menu.isNull());
    QAccessibleInterface* shown = work->child(0);
    QAccessibleInterface* pin = nullptr;
    for (int i = 0; i < shown->childCount(); ++i)
        if (shown->child(i)->text(QAccessible::Name) == QStringLiteral("목록 위에 고정")) pin = shown->child(i);
    ASSERT_NE(pin, nullptr);
    pin->actionInterface()->doAction(press);
    QApplication::processEvents();
    EXPECT_TRUE(menu.isNull() || !menu->isVisible());
    EXPECT_TRUE(l.model->workDetails().value(l.workID()).isPinned);
}

// A screen reader sets the search field's text through its editable text
// (AT-SPI's setTextContents replaces the whole of it) and the search starts,
// as when the text is typed; the status line is named by its whole text,
// however little of it the window shows.
TEST(LibraryView, TextAScreenReaderSetsSearchesAndTheStatusLineIsNamedWhole) {
    Library l;
    l.show();
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(l.view->searchField());
    ASSERT_NE(field->editableTextInterface(), nullptr);
    field->editableTextInterface()->replaceText(0, field->textInterface()->characterCount(), QStringLiteral("회의"));
    EXPECT_EQ(l.model->searchQuery(), QStringLiteral("회의"));
    field->editableTextInterface()->insertText(2, QStringLiteral(" 정리"));
    EXPECT_EQ(l.model->searchQuery(), QStringLiteral("회의 정리"));
    field->editableTextInterface()->deleteText(0, field->textInterface()->characterCount());
    EXPECT_EQ(l.model->searchQuery(), QString());

    const QString status = QStringLiteral("작업을 복원했습니다. ").repeated(12).trimmed();
    l.model->testAccess().setStatusMessage(status);
    QApplication::processEvents();
    QLabel* line = l.view->statusLine();
    ASSERT_NE(line->text(), status) << "the window shows all of the status";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), status);
}

TEST(OCRView, TheSheetFollowsTheInspectedItemAndShowsItsState) {
    Library l;
    addNotes(l.store(), l.workID(), QStringLiteral("메모"), 1);
    l.model->reloadItems();
    l.show();
    OCRController* ocr = l.model->ocr();
    ASSERT_NE(ocr, nullptr);
    ASSERT_NE(l.view->ocrPresenter(), nullptr);
    const QString itemID = l.model->items().front().id;

    ocr->setInspectedItemID(itemID);
    QDialog* sheet = l.view->ocrPresenter()->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    OCRView* view = sheet->findChild<OCRView*>();
    ASSERT_NE(view, nullptr);
    // No row and nothing running: the unread placeholder with "다시 읽기" enabled, no copy.
    EXPECT_EQ(view->state(), OCRView::State::unread);
    EXPECT_EQ(view->placeholderTitle()->text(), QStringLiteral("글자를 아직 읽지 못했습니다"));
    EXPECT_TRUE(view->retryButton()->isEnabled());
    EXPECT_FALSE(view->copyButton()->isVisible());

    // Closing the sheet clears the inspected item.
    sheet->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ocr->inspectedItemID().has_value());
    EXPECT_EQ(l.view->ocrPresenter()->sheet(), nullptr);
}

TEST(CaptureRowMenu, EntriesPerItemKindOutputStateAndMoveTargets) {
    Library l;
    quillstone::CaptureJournal journal(l.store());
    const auto picture = l.model->storage()->save(quillstone::testing::solidPng(8, 8, 0xff336699),
                                                  journal.beginCapture(l.workID()));
    addNotes(l.store(), l.workID(), QStringLiteral("메모"), 1);
    l.store().createWork(l.projectID(), QStringLiteral("다른 작업"));
    l.model->refreshWorkLists();
    l.model->reloadItems();
    auto titles = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("—")
                                            : action->text() + (action->isEnabled() ? "" : " (꺼짐)"));
        delete menu;
        return texts;
    };
    const QStringList image = titles(makeCaptureRowMenu(*l.model, l.model->items().at(0), nullptr));
    EXPECT_EQ(image, (QStringList{"이미지만 복사", "PNG로 저장…", "공유 설명 복사", "이미지 속 글자", "화면에 고정",
                                  "위로 (꺼짐)", "아래로", "다른 작업으로 이동", "새 작업으로 분리", "—",
                                  "휴지통으로"}));
    const QStringList note = titles(makeCaptureRowMenu(*l.model, l.model->items().at(1), nullptr));
    EXPECT_EQ(note, (QStringList{"공유 설명 복사", "위로", "아래로 (꺼짐)", "다른 작업으로 이동",
                                 "새 작업으로 분리", "—", "휴지통으로"}));

    // While an export runs the output entries are disabled.
    l.model->testAccess().setExporting(true);
    EXPECT_EQ(titles(makeCaptureRowMenu(*l.model, l.model->items().at(0), nullptr)).mid(0, 3),
              (QStringList{"이미지만 복사 (꺼짐)", "PNG로 저장… (꺼짐)", "공유 설명 복사 (꺼짐)"}));
    l.model->testAccess().setExporting(false);

    // The move submenu leaves out the item's own work.
    QMenu* menu = makeCaptureRowMenu(*l.model, l.model->items().at(0), nullptr);
    QMenu* move = menu->findChildren<QMenu*>().value(0);
    ASSERT_NE(move, nullptr);
    QStringList targets;
    for (QAction* action : move->actions()) targets << action->text();
    EXPECT_FALSE(targets.join('|').contains(l.model->currentWorkName()));
    delete menu;

    // "이미지 속 글자" opens the recognised-text sheet for the item.
    l.show();
    menu = makeCaptureRowMenu(*l.model, l.model->items().at(0), nullptr);
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("이미지 속 글자")) action->trigger();
    delete menu;
    EXPECT_EQ(l.model->ocr()->inspectedItemID(), picture.id);
}

TEST(CaptureRowMenu, SplitPinAndMoveReachTheModel) {
    Library l;
    quillstone::CaptureJournal journal(l.store());
    const auto picture = l.model->storage()->save(quillstone::testing::solidPng(8, 8, 0xff336699),
                                                  journal.beginCapture(l.workID()));
    const auto note = addNotes(l.store(), l.workID(), QStringLiteral("나눌 메모"), 1).at(0);
    const QString other = l.store().createWork(l.projectID(), QStringLiteral("다른 작업")).id;
    l.model->refreshWorkLists();
    l.model->reloadItems();
    const QString work = l.workID();

    trigger(makeCaptureRowMenu(*l.model, l.model->items().at(0), nullptr), QStringLiteral("화면에 고정"));
    EXPECT_TRUE(l.f.log().contains(QStringLiteral("pins.pin ") + picture.id));

    trigger(makeCaptureRowMenu(*l.model, l.model->items().at(0), nullptr),
            quillstone::isolatedName(l.model->currentProjectName()) + QStringLiteral(" · ") +
                quillstone::isolatedName(QStringLiteral("다른 작업")));
    EXPECT_EQ(l.store().items(other).size(), 1u);
    EXPECT_EQ(l.workID(), work);

    trigger(makeCaptureRowMenu(*l.model, l.model->items().at(0), nullptr), QStringLiteral("새 작업으로 분리"));
    EXPECT_TRUE(l.store().items(work).empty());
    bool found = false;
    for (const quillstone::Work& w : l.store().works(l.projectID()))
        if (w.title == NotebookModel::splitTitle(note.note)) found = l.store().items(w.id).size() == 1;
    EXPECT_TRUE(found);
    EXPECT_FALSE(l.model->errorMessage().has_value());
}

TEST(WorksColumn, MenuPinsMovesWithinTheManualOrderAndDeletesOnlyAfterConfirming) {
    Library l;
    l.store().createWork(l.projectID(), QStringLiteral("둘째 작업"));
    l.store().createWork(l.projectID(), QStringLiteral("셋째 작업"));
    l.model->refreshWorkLists();
    l.show();
    WorksColumn* column = l.view->worksColumn();
    auto order = [&] {
        QStringList ids;
        for (const quillstone::Work& w : l.model->displayedWorks()) ids << w.id;
        return ids;
    };
    ASSERT_EQ(order().size(), 3);
    const QString first = order()[0], second = order()[1], third = order()[2];
    EXPECT_EQ(entries(column->makeMenu(first, nullptr)),
              (QStringList{"이름 바꾸기", "목록 위에 고정", "위로 이동 (꺼짐)", "아래로 이동", "작업 삭제…"}));

    // Pinning the last work puts it first; it cannot move down across the unpinned ones.
    trigger(column->makeMenu(third, nullptr), QStringLiteral("목록 위에 고정"));
    EXPECT_EQ(order(), (QStringList{third, first, second}));
    EXPECT_EQ(entries(column->makeMenu(third, nullptr)),
              (QStringList{"이름 바꾸기", "고정 해제", "위로 이동 (꺼짐)", "아래로 이동 (꺼짐)", "작업 삭제…"}));
    // Rows carry the modification line under the title.
    SelectionList* list = column->list();
    EXPECT_TRUE(list->model()->index(0, 0).data().toString().contains(QStringLiteral("\n수정 ")));
    trigger(column->makeMenu(first, nullptr), QStringLiteral("아래로 이동"));
    EXPECT_EQ(order(), (QStringList{third, second, first}));

    // Under an automatic sort nothing moves.
    l.model->setWorkSort(WorkSort::title);
    for (const QString& id : order()) {
        const QStringList menu = entries(column->makeMenu(id, nullptr));
        EXPECT_TRUE(menu.contains("위로 이동 (꺼짐)") && menu.contains("아래로 이동 (꺼짐)"));
    }
    l.model->setWorkSort(WorkSort::manual);

    // While an export runs deleting is not offered.
    l.model->testAccess().setExporting(true);
    EXPECT_TRUE(entries(column->makeMenu(second, nullptr)).contains("작업 삭제… (꺼짐)"));
    l.model->testAccess().setExporting(false);

    // "취소" keeps the work; "작업 삭제" trashes it. The question names the work.
    l.model->renameWork(second, QStringLiteral("지울 작업"));
    trigger(column->makeMenu(second, nullptr), QStringLiteral("작업 삭제…"));
    auto* box = openDialog<QMessageBox>(l.view.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("‘\u2068지울 작업\u2069’의 캡처와 메모는 휴지통에서 복원할 수 있습니다. 새 전송은 중지되지만 "
                                          "이미 시작된 전송은 완료될 수 있습니다. Linear의 이슈는 삭제하지 않습니다."));
    answer(l.view.get(), QStringLiteral("취소"));
    EXPECT_EQ(order().size(), 3);
    trigger(column->makeMenu(second, nullptr), QStringLiteral("작업 삭제…"));
    answer(l.view.get(), QStringLiteral("작업 삭제"));
    EXPECT_EQ(order(), (QStringList{third, first}));
}

TEST(ProjectsColumn, DeleteIsOfferedOnlyWhenIdleAndAsksFirst) {
    Library l;
    l.model->createProject(QStringLiteral("지울 프로젝트"));
    const QString doomed = l.projectID();
    l.show();
    ProjectsColumn* column = l.view->projectsColumn();
    EXPECT_EQ(entries(column->makeMenu(doomed, nullptr)), (QStringList{"이름 바꾸기…", "프로젝트 삭제…"}));
    l.model->testAccess().setExporting(true);
    EXPECT_EQ(entries(column->makeMenu(doomed, nullptr)), (QStringList{"이름 바꾸기…", "프로젝트 삭제… (꺼짐)"}));
    l.model->testAccess().setExporting(false);

    trigger(column->makeMenu(doomed, nullptr), QStringLiteral("프로젝트 삭제…"));
    auto* box = openDialog<QMessageBox>(l.view.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("프로젝트를 휴지통으로 옮길까요?"));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("‘\u2068지울 프로젝트\u2069’의 캡처와 메모는")));
    answer(l.view.get(), QStringLiteral("프로젝트 삭제"));
    for (const quillstone::Project& p : l.model->projects()) EXPECT_NE(p.id, doomed);
    ASSERT_EQ(l.model->trashedProjects().size(), 1u);
    EXPECT_EQ(l.model->trashedProjects().front().id, doomed);
}

TEST(NamingSheets, SaveAndReturnRulesPerSheet) {
    Library l;
    const QString project = l.projectID();
    const QString work = l.workID();
    l.show();

    // Renaming a project clears an old error first; the field has the focus.
    l.model->setErrorMessage(QStringLiteral("이전 오류"));
    trigger(l.view->projectsColumn()->makeMenu(project, nullptr), QStringLiteral("이름 바꾸기…"));
    auto* projectSheet = openDialog<ProjectNameView>(l.view.get());
    ASSERT_NE(projectSheet, nullptr);
    EXPECT_FALSE(l.model->errorMessage().has_value());
    EXPECT_EQ(projectSheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(projectSheet->width(), 380);
    EXPECT_EQ(projectSheet->field()->text(), l.model->currentProjectName());
    EXPECT_EQ(QApplication::focusWidget(), projectSheet->field());
    struct Case {
        QString text;
        bool enabled;
    };
    for (const Case& c : {Case{QStringLiteral("   "), false}, Case{QString(201, QChar(0xAC00)), false},
                          Case{QString(200, QChar(0xAC00)), true}})
    {
        projectSheet->field()->setText(c.text);
        EXPECT_EQ(projectSheet->saveButton()->isEnabled(), c.enabled) << c.text.size();
    }
    projectSheet->field()->setText(QStringLiteral("   "));
    QTest::keyClick(projectSheet->field(), Qt::Key_Return);
    EXPECT_TRUE(projectSheet->isVisible());
    EXPECT_FALSE(l.model->errorMessage().has_value());
    projectSheet->field()->setText(QStringLiteral("  새 이름 "));
    QTest::keyClick(projectSheet->field(), Qt::Key_Return);
    EXPECT_FALSE(projectSheet->isVisible());
    EXPECT_EQ(l.model->currentProjectName(), QStringLiteral("새 이름"));

    // A blank work title cannot be saved by the button, but Return asks the model,
    // whose refusal stays in the sheet.
    trigger(l.view->worksColumn()->makeMenu(work, nullptr), QStringLiteral("이름 바꾸기"));
    auto* workSheet = openDialog<WorkNameView>(l.view.get());
    ASSERT_NE(workSheet, nullptr);
    workSheet->field()->setText(QStringLiteral("  "));
    EXPECT_FALSE(workSheet->saveButton()->isEnabled());
    QTest::keyClick(workSheet->field(), Qt::Key_Return);
    EXPECT_TRUE(workSheet->isVisible());
    EXPECT_EQ(workSheet->errorLabel()->text(), QStringLiteral("이름을 1~200자로 입력해 주세요."));
    EXPECT_FALSE(workSheet->errorLabel()->isHidden());
    // A title the button may send but the model refuses is sent once per Return.
    workSheet->field()->setText(QString(201, QChar(0xAC00)));
    QSignalSpy changes(l.model.get(), &NotebookModel::changed);
    l.model->setErrorMessage(std::nullopt);
    changes.clear();
    QTest::keyClick(workSheet->field(), Qt::Key_Return);
    EXPECT_TRUE(workSheet->isVisible());
    EXPECT_EQ(changes.count(), 1);
    QTest::keyClick(workSheet, Qt::Key_Escape);
    EXPECT_FALSE(workSheet->isVisible());
    EXPECT_NE(l.model->currentWorkName(), QString());
    const QString before = l.model->currentWorkName();

    trigger(l.view->worksColumn()->makeMenu(work, nullptr), QStringLiteral("이름 바꾸기"));
    workSheet = openDialog<WorkNameView>(l.view.get());
    ASSERT_NE(workSheet, nullptr);
    EXPECT_EQ(workSheet->field()->text(), before);
    workSheet->field()->setText(QStringLiteral(" 회의 정리 "));
    QTest::mouseClick(workSheet->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(workSheet->isVisible());
    EXPECT_EQ(l.model->currentWorkName(), QStringLiteral("회의 정리"));
    EXPECT_FALSE(l.model->errorMessage().has_value());
}

TEST(TrashItemsView, RestoreButtonsBringEntriesBackAndWaitForIdle) {
    Library l;
    const auto note = addNotes(l.store(), l.workID(), QStringLiteral("되살릴 메모"), 1).at(0);
    const QString keptWork = l.workID();
    const QString work = l.store().createWork(l.projectID(), QStringLiteral("지운 작업")).id;
    const QString project = l.projectID();
    l.model->refreshWorkLists();
    l.model->reloadItems();
    l.model->trashItem(note.id);
    ASSERT_TRUE(l.model->trashWork(work));
    l.model->enableShortcuts();
    l.model->createProject(QStringLiteral("지운 프로젝트"));
    l.model->setShortcut(l.projectID(), 3);
    ASSERT_TRUE(l.model->trashProject(l.projectID()));
    l.model->selectProject(project);
    l.show();
    // The trash is read in the background after each change.
    const auto read = [&] {
        return QTest::qWaitFor([&] { return !l.model->readingTrash(); }, quillstone::testing::scaled(10000));
    };
    l.model->setShowingTrash(true);
    ASSERT_TRUE(read());
    TrashItemsView* trash = l.view->detailColumn()->trashView();
    auto labels = [&] {
        QStringList texts;
        for (QPushButton* b : trash->buttons()) texts << b->text() + (b->isEnabled() ? "" : " (꺼짐)");
        return texts;
    };
    ASSERT_EQ(labels(), (QStringList{"Ctrl+Alt+Super+3 해제", "프로젝트 복원", "작업 복원", "복원"}));
    EXPECT_EQ(trash->buttons().at(2)->accessibleName(), QStringLiteral("지운 작업 작업 복원"));

    l.model->testAccess().setExporting(true);
    EXPECT_EQ(labels(), (QStringList{"Ctrl+Alt+Super+3 해제", "프로젝트 복원 (꺼짐)", "작업 복원 (꺼짐)", "복원"}));
    l.model->testAccess().setExporting(false);

    // Giving the slot up removes its button.
    trash->buttons().at(0)->click();

    trash->buttons().at(2)->click();
    ASSERT_TRUE(read());
    EXPECT_EQ(labels(), (QStringList{"프로젝트 복원", "작업 복원"}));
    EXPECT_EQ(l.store().items(keptWork).size(), 1u);
    trash->buttons().at(1)->click();
    ASSERT_TRUE(read());
    EXPECT_TRUE(l.model->showingTrash());
    // The last restore empties the trash, which gives way to the work.
    trash->buttons().at(0)->click();
    ASSERT_TRUE(read());
    EXPECT_FALSE(l.model->showingTrash());
    EXPECT_EQ(l.view->detailColumn()->page(), DetailColumn::Page::items);
    l.model->setShowingTrash(true);
    ASSERT_TRUE(read());
    EXPECT_TRUE(trash->showsEmptyState());
    EXPECT_EQ(l.model->projects().size(), 2u);
    EXPECT_FALSE(l.model->errorMessage().has_value());
}

TEST(LibraryView, TheStorageRepairSheetFollowsTheModelsRepairWindow) {
    Library t;
    t.show();
    t.model->startDelivery();
    t.model->openStorageRepair();
    QPointer<QDialog> sheet = t.view->storageRepairSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.model->storageRepair()->isBusy(); }, scaled(10'000)));
    sheet->reject();  // the sheet's close: the model closes its window and resumes the loop
    EXPECT_FALSE(t.model->hasStorageRepair());
    EXPECT_TRUE(t.f.factory->delivery->isStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, scaled(2'000)));
}

// The window shows the queue only when it is asked for here; the sheet's close
// action ends the request.
TEST(LibraryView, TheDeliveryQueueSheetFollowsTheModelsRequest) {
    Library t;
    int made = 0;
    SheetFactories::Close closeQueue;
    SheetFactories sheets;
    sheets.deliveryQueue = [&](QWidget* parent, SheetFactories::Close close) {
        ++made;
        closeQueue = std::move(close);
        return new QDialog(parent);
    };
    t.show(sheets);
    t.model->presentDeliveryQueue(DeliveryPresentation::sidebar);
    EXPECT_EQ(t.view->deliverySheet(), nullptr);
    t.model->setShowingDeliveryQueue(false);

    t.model->presentDeliveryQueue(DeliveryPresentation::library);
    QPointer<QDialog> sheet = t.view->deliverySheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    t.model->presentDeliveryQueue(DeliveryPresentation::library);  // shown already
    EXPECT_EQ(made, 1);

    closeQueue();
    EXPECT_FALSE(t.model->showingDeliveryQueue());
    EXPECT_EQ(t.view->deliverySheet(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, scaled(2'000)));
}

// Every name sheet of the library window judges the store's rule while the
// name is typed: the length against the limit under the field, the confirm
// button off with the reason, and the typed text kept when it is refused. A
// screen reader reads its field by the name the field is for.
TEST(NameSheets, JudgeTheStoresRuleWhileTyping) {
    Library l;
    l.show();
    const QString before = l.model->currentProjectName();
    const QString workBefore = l.model->currentWorkName();
    QString combined200;  // 400 UTF-16 units, 200 characters
    for (int i = 0; i < 200; ++i) combined200 += QStringLiteral("e\u0301");
    struct Sheet {
        const char* name;
        QDialog* dialog;
        QLineEdit* field;
        QPushButton* confirm;
        NameRuleLine* rule;
        QString fieldName;
    };
    auto* project = new ProjectNameView(*l.model, l.projectID(), before, l.view.get());
    auto* work = new WorkNameView(*l.model, l.workID(), workBefore, l.view.get());
    NewProjectSheet* create = l.view->newProjectSheet();
    const std::vector<Sheet> sheets = {
        {"new project", create, create->nameField(), create->addButton(), create->ruleLine(),
         QStringLiteral("프로젝트 이름")},
        {"project name", project, project->field(), project->saveButton(), project->ruleLine(),
         QStringLiteral("프로젝트 이름")},
        {"work name", work, work->field(), work->saveButton(), work->ruleLine(), QStringLiteral("작업 이름")},
    };
    struct Case {
        QString text;
        QString line;
        QString reason;  // empty: the name can be saved
    };
    const QString over = QStringLiteral("이름이 200자를 넘습니다. %1자를 줄여 주세요.");
    // Refused by the UTF-16 bound under a count within the limit: the line
    // says the name is too long, not that it must have 1 to 200 characters.
    const QString units = QStringLiteral("이름이 너무 깁니다. 이모지나 결합 문자를 줄여 주세요.");
    QString marks1000;  // 1,000 UTF-16 units, 200 characters
    for (int i = 0; i < 200; ++i) marks1000 += QStringLiteral("e\u0301\u0302\u0303\u0304");
    QString families91;  // 1,001 UTF-16 units, 91 characters
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    for (int i = 0; i < 91; ++i) families91 += family;
    const std::vector<Case> cases = {
        {QString(), QStringLiteral("0/200자"), QStringLiteral("이름을 입력해 주세요.")},
        {QStringLiteral("   "), QStringLiteral("0/200자"), QStringLiteral("이름을 입력해 주세요.")},
        {QString(200, QChar(0xAC00)), QStringLiteral("200/200자"), QString()},
        {QStringLiteral("  ") + combined200 + QStringLiteral(" "), QStringLiteral("200/200자"), QString()},
        {QString(201, QChar(0xAC00)), QStringLiteral("201/200자\n") + over.arg(1), over.arg(1)},
        {QString(244, QLatin1Char('a')), QStringLiteral("244/200자\n") + over.arg(44), over.arg(44)},
        // Within the characters, beyond the 1,000 UTF-16 units the store keeps.
        {marks1000, QStringLiteral("200/200자"), QString()},
        {marks1000 + QChar(0x0301), QStringLiteral("200/200자\n") + units, units},
        {QStringLiteral("a") + QString(2500, QChar(0x0301)), QStringLiteral("1/200자\n") + units, units},
        {families91, QStringLiteral("91/200자\n") + units, units},
    };
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        sheet.dialog->open();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet.field)->text(QAccessible::Name), sheet.fieldName);
        for (const Case& c : cases) {
            sheet.field->setText(c.text);
            EXPECT_EQ(sheet.confirm->isEnabled(), c.reason.isEmpty()) << c.text.size();
            EXPECT_EQ(sheet.rule->text(), c.line);
            EXPECT_EQ(sheet.confirm->toolTip(), c.reason);
            EXPECT_FALSE(sheet.rule->isHidden());
            // The line is shown whole, however many lines it has.
            QApplication::processEvents();
            EXPECT_GE(sheet.rule->height(), sheet.rule->sizeHint().height()) << c.text.size();
            EXPECT_GE(sheet.rule->width(), sheet.rule->sizeHint().width()) << c.text.size();
        }
        // Refused, the sheet stays open with every character that was typed.
        const QString tooLong(244, QLatin1Char('a'));
        sheet.field->setText(tooLong);
        QTest::mouseClick(sheet.confirm, Qt::LeftButton);
        QTest::keyClick(sheet.field, Qt::Key_Return);
        EXPECT_TRUE(sheet.dialog->isVisible());
        EXPECT_EQ(sheet.field->text(), tooLong);
        sheet.dialog->reject();
    }
    EXPECT_EQ(l.model->projects().size(), 1u);
    EXPECT_EQ(l.model->currentProjectName(), before);
    EXPECT_EQ(l.model->currentWorkName(), workBefore);
}

// A row shows at most what its note editor shows: a note of a megabyte makes
// a row no taller than one of forty lines, and its size and painting read
// only the start of the note.
TEST(CaptureRowDelegate, ALongNoteCostsWhatItsRowShows) {
    Library l;
    QString log;
    while (log.size() < (1 << 20))
        log += QStringLiteral("2026-12-14 00:00:%1 INFO worker request took 12 ms\n").arg(log.size() % 60);
    QStringList forty;
    for (int i = 0; i < 40; ++i) forty << QStringLiteral("줄 %1").arg(i);
    addNotes(l.store(), l.workID(), log, 1);
    addNotes(l.store(), l.workID(), forty.join(QLatin1Char('\n')), 1);
    addNotes(l.store(), l.workID(), QStringLiteral("한 줄"), 1);
    l.model->reloadItems();
    l.show();
    QListView* list = l.view->detailColumn()->itemsList();
    ASSERT_EQ(list->model()->rowCount(), 3);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = QRect(0, 0, list->viewport()->width(), 0);
    option.widget = list;
    const auto height = [&](int row) { return list->itemDelegate()->sizeHint(option, list->model()->index(row, 0)).height(); };
    EXPECT_EQ(height(0), height(1));
    EXPECT_LT(height(2), height(0));
    auto* delegate = qobject_cast<CaptureRowDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QRect row = list->visualRect(list->model()->index(0, 0));
    EXPECT_EQ(delegate->noteRect(row, list->model()->index(0, 0)).height(), CaptureNoteEditor::kMaximumHeight);
    EXPECT_FALSE(list->viewport()->grab().isNull());
}

// A note opened in its row covers the note the row paints, whether it is
// edited or shown for reading only under its notice (a paragraph too long to
// edit, a note past the length kept editable): none of the row's own lines
// shows under the editor.
TEST(CaptureRowDelegate, ARowsEditorCoversTheNoteItPaints) {
    const QString paragraph = QStringLiteral("가나다라 ").repeated(5000);
    const QString notes[] = {QStringLiteral("한 줄"), QStringLiteral("첫 줄 제목\n") + paragraph + QStringLiteral("\n끝 줄"),
                             QString(CaptureNoteTextView::kLongestEditableNote + 1, QLatin1Char('x'))};
    for (const QString& note : notes) {
        SCOPED_TRACE(note.size());
        Library l;
        addNotes(l.store(), l.workID(), note, 1);
        l.model->reloadItems();
        l.show();
        QListView* list = l.view->detailColumn()->itemsList();
        const QModelIndex index = list->model()->index(0, 0);
        list->setFocus();
        list->setCurrentIndex(index);
        list->edit(index);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        auto* editor = qobject_cast<CaptureNoteEditor*>(list->indexWidget(index));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->longNoteNotice()->isVisible(), note.size() > 100);
        auto* delegate = qobject_cast<CaptureRowDelegate*>(list->itemDelegate());
        EXPECT_EQ(editor->geometry(), delegate->noteRect(list->visualRect(index), index));
    }
}

// The lines a row or label shows of a text, and the start of it they read.
TEST(BoundedTextLayout, ShowsTheStartOfATextAndMarksTheRest) {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    const QString megabyte(1 << 20, QLatin1Char('x'));
    EXPECT_LE(BoundedTextLayout::visiblePrefix(megabyte, 300, 5).size(), 300 * 2 * 5);
    const QString pair = QStringLiteral("\U0001F600");
    EXPECT_EQ(BoundedTextLayout::visiblePrefix(QString(3, QLatin1Char('a')) + pair + pair, 1, 2), QStringLiteral("aaa"));

    struct Case {
        QString text;
        int maxLines;
        QStringList lines;
        bool truncated;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("하나\n둘"), 3, {QStringLiteral("하나"), QStringLiteral("둘")}, false},
        {QStringLiteral("하나\n둘\n셋"), 2, {QStringLiteral("하나"), QStringLiteral("둘…")}, true},
        {QString(), 2, {}, false},
    };
    for (const Case& c : cases) {
        const BoundedTextLayout layout(c.text, font, 400, c.maxLines);
        EXPECT_EQ(layout.lines(), c.lines) << c.text.toStdString();
        EXPECT_EQ(layout.truncated(), c.truncated) << c.text.toStdString();
    }
    const BoundedTextLayout wrapped(megabyte, font, 200, 0, 3 * QFontMetrics(font).lineSpacing());
    ASSERT_EQ(wrapped.lines().size(), 3);
    EXPECT_TRUE(wrapped.truncated());
    EXPECT_TRUE(wrapped.lines().last().endsWith(QStringLiteral("…")));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(wrapped.lines().last()), 200);

    const QFontMetrics metrics(font);
    EXPECT_EQ(BoundedTextLayout::elidedLine(QStringLiteral("첫 줄\n둘째 줄"), metrics, 400), QStringLiteral("첫 줄"));
    const QString line = BoundedTextLayout::elidedLine(megabyte, metrics, 120);
    EXPECT_TRUE(line.endsWith(QStringLiteral("…")));
    EXPECT_LE(metrics.horizontalAdvance(line), 120);

    EXPECT_EQ(BoundedTextLayout::excerpt(QStringLiteral("a\nb\nc\nd"), 3, 100), QStringLiteral("a\nb\nc…"));
    EXPECT_EQ(BoundedTextLayout::excerpt(QStringLiteral("abc"), 3, 2), QStringLiteral("ab…"));
    EXPECT_EQ(BoundedTextLayout::excerpt(QStringLiteral("a\nb"), 3, 100), QStringLiteral("a\nb"));
    EXPECT_EQ(BoundedTextLayout::excerpt(megabyte, 3, 1000).size(), 1001);
}
