// The library window over a real notebook model on a temporary library: the
// selection flow of the columns, the detail column's choice, the capture rows'
// model and the search results list.
#include "../model/model_fixture.h"
#include "model/capture_items_model.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/input_method_watcher.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "views/library/capture_row_menu.h"
#include "views/library/library_columns.h"
#include "views/library/library_toolbar.h"
#include "views/library/library_view.h"
#include "views/library/new_project_sheet.h"
#include "views/library/ocr_view.h"
#include "model/ocr_controller.h"
#include "views/library/search_items_view.h"

#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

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

    void show() {
        view = std::make_unique<LibraryView>(*model);
        view->resize(1120, 760);
        view->show();
    }

    NotebookStore& store() { return *model->store(); }
    QString projectID() const { return *model->selectedProjectID(); }
    QString workID() const { return *model->selectedWorkID(); }
};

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

    // 201 syllables are refused by the model: the sheet and the text stay.
    const QString tooLong(201, QChar(0xAC00));
    name->setText(tooLong);
    EXPECT_FALSE(sheet->addProject());
    EXPECT_TRUE(l.model->errorMessage().has_value());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(name->text(), tooLong);
    l.model->setErrorMessage(std::nullopt);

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
    EXPECT_TRUE(trash->showsEmptyState());

    l.store().trashItem(notes[0].id);
    l.store().trashItem(notes[1].id);
    l.model->setShowingTrash(true);
    EXPECT_FALSE(trash->showsEmptyState());
    EXPECT_EQ(trash->title()->text(), QStringLiteral("휴지통 · ") + l.model->currentProjectName());
    QStringList texts;
    for (int r = 0; r < trash->rows()->rowCount(); ++r) texts << trash->rows()->item(r)->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("현재 프로젝트의 항목"), QStringLiteral("메모\n설명 없는 이미지"),
                                  QStringLiteral("메모\n지난 회의 메모")}));
}

TEST(CaptureRowDelegate, ReturnAndF2EditTheNoteAndKoreanIsSavedOnceWhenCommitted) {
    Library l;
    addNotes(l.store(), l.workID(), QStringLiteral("첫 메모"), 2);
    l.model->reloadItems();
    l.show();
    QApplication::setActiveWindow(l.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(l.view.get()));
    QListView* list = l.view->detailColumn()->itemsList();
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
    EXPECT_EQ(l.store().item(itemID).note, QStringLiteral("첫 메모한"));
    const std::int64_t revision = l.store().item(itemID).revision;

    // Leaving the editor closes it without writing the same text again.
    list->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(l.store().item(itemID).note, QStringLiteral("첫 메모한"));
    EXPECT_EQ(l.store().item(itemID).revision, revision);
    EXPECT_EQ(qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget()), nullptr);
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
    // An empty work: output disabled, the conditional buttons absent.
    EXPECT_EQ(state(), (S{true, false, true, false, false, QStringLiteral("전달")}));
    addNotes(l.store(), l.workID(), QStringLiteral("메모"), 1);
    l.model->reloadItems();
    EXPECT_EQ(state(), (S{true, false, true, false, true, QStringLiteral("전달")}));
    l.model->testAccess().setCapturing(true);
    EXPECT_EQ(state(), (S{false, true, true, false, false, QStringLiteral("전달")}));
    l.model->testAccess().setCapturing(false);
    l.model->testAccess().setImporting(true);
    EXPECT_EQ(state(), (S{true, false, false, true, false, QStringLiteral("전달")}));
    l.model->testAccess().setImporting(false);
    l.model->testAccess().setExporting(true);
    EXPECT_EQ(state(), (S{true, false, true, false, false, QStringLiteral("준비 중")}));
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
    EXPECT_EQ(image, (QStringList{"이미지만 복사", "PNG로 저장…", "공유 설명 복사", "이미지 속 글자", "화면에 고정 (꺼짐)",
                                  "위로 (꺼짐)", "아래로", "다른 작업으로 이동", "새 작업으로 분리 (꺼짐)", "—",
                                  "휴지통으로"}));
    const QStringList note = titles(makeCaptureRowMenu(*l.model, l.model->items().at(1), nullptr));
    EXPECT_EQ(note, (QStringList{"공유 설명 복사", "위로", "아래로 (꺼짐)", "다른 작업으로 이동",
                                 "새 작업으로 분리 (꺼짐)", "—", "휴지통으로"}));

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
