// The library's painted capture rows as assistive technology reads them: one
// list item per row named by the item's stored number, the header's buttons,
// the attach buttons, the note and the drag handle as children whose actions
// do what a click does.
#include "../model/model_fixture.h"
#include "accessible_rows.h"
#include "time_scale.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/input_method_watcher.h"
#include "views/library/capture_row_delegate.h"
#include "views/library/library_columns.h"
#include "views/library/library_view.h"

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QTest>

using quillstone::testing::scaled;

using namespace modeltest;
using namespace glimmerpad::testing;

namespace {

// The library window over a work whose items stand at the stored positions 0
// (a capture), 4 and 11 (finalised).
struct GappedLibrary {
    Fixture f;
    std::shared_ptr<fakes::FakeFileChooser> chooser = std::make_shared<fakes::FakeFileChooser>();
    std::unique_ptr<NotebookModel> model;
    InputMethodWatcher watcher;
    std::unique_ptr<LibraryView> view;

    GappedLibrary() {
        NotebookServices services = f.services();
        services.fileChooser = chooser;
        model = std::make_unique<NotebookModel>(std::move(services));
        watcher.install();
        fillGappedWork(*model, QStringLiteral("둘째 메모"), QStringLiteral("끝난 메모"), true);
        view = std::make_unique<LibraryView>(*model, SheetFactories{});
        view->resize(1120, 1400);
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get(), scaled(5000)));
        settle();
    }
    QListView* items() const { return view->detailColumn()->itemsList(); }
    QAccessibleInterface* list() const { return QAccessible::queryAccessibleInterface(items()); }
    QAccessibleInterface* row(int index) const { return list()->child(index); }
    QString idAt(std::int64_t position) const { return itemAtPosition(model->items(), position); }
    quillstone::CaptureItem stored(std::int64_t position) const { return model->store()->item(idAt(position)); }
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

void press(QAccessibleInterface* row, const QString& name, const QString& action = QAccessibleActionInterface::pressAction()) {
    QAccessibleInterface* control = childNamed(row, name);
    ASSERT_NE(control, nullptr) << name.toStdString();
    control->actionInterface()->doAction(action);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(CaptureRowAccessibility, RowsAndTheirControlsAreNamedByTheStoredNumber) {
    GappedLibrary l;
    QAccessibleInterface* list = l.list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(describeElement(list), "항목 목록 | list");
    ASSERT_EQ(list->childCount(), 3);

    struct Row {
        QString name;
        QString description;
        QStringList children;
    };
    const std::vector<Row> expected = {
        {"1번 캡처, 첫 캡처", "작성 중",
         {"이미지 편집 | button", "작성 완료 | button", "항목 정리 | button", "1번 항목 설명 | text",
          "공유 이미지 드래그 | button"}},
        {"5번 메모, 둘째 메모", "작성 중",
         {"작성 완료 | button", "항목 정리 | button", "이 메모에 캡처 | button", "이미지 추가 | button",
          "5번 항목 설명 | text"}},
        {"12번 메모, 끝난 메모", "완료",
         {"저장됨 | button | 꺼짐", "항목 정리 | button", "이 메모에 캡처 | button", "이미지 추가 | button",
          "12번 항목 설명 | text"}},
    };
    CaptureRowDelegate* delegate = l.view->detailColumn()->rowDelegate();
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(describeElement(row), expected[i].name + " | list item") << i;
        EXPECT_EQ(row->text(QAccessible::Description), expected[i].description) << i;
        EXPECT_EQ(describeChildren(row), expected[i].children) << i;
        EXPECT_EQ(list->indexOfChild(row), i);
        const QModelIndex index = l.items()->model()->index(i, 0);
        for (int c = 0; c < row->childCount(); ++c) {
            QAccessibleInterface* control = row->child(c);
            EXPECT_EQ(control->parent(), row);
            EXPECT_EQ(row->indexOfChild(control), c);
            // Every button stands where the delegate hit-tests it.
            const QPoint center = l.items()->viewport()->mapFromGlobal(control->rect().center());
            if (control->role() == QAccessible::Button && !control->state().disabled) {
                EXPECT_TRUE(delegate->controlAt(l.items()->visualRect(index), index, center).has_value())
                    << describeElement(control).toStdString();
            }
        }
    }
    QAccessibleInterface* note = childNamed(list->child(1), "5번 항목 설명");
    ASSERT_NE(note->textInterface(), nullptr);
    EXPECT_EQ(note->textInterface()->text(0, note->textInterface()->characterCount()), "둘째 메모");
    EXPECT_TRUE(note->state().editable);
}

TEST(CaptureRowAccessibility, ActionsDoWhatAClickDoes) {
    GappedLibrary l;

    // "작성 완료" finalises its item; the button then reads "저장됨" and is off.
    press(l.row(1), "작성 완료");
    EXPECT_TRUE(l.stored(4).isFinalized);
    EXPECT_FALSE(l.stored(0).isFinalized);
    EXPECT_EQ(describeChildren(l.row(1)).value(0), "저장됨 | button | 꺼짐");

    // The handle saves the image, the attach button asks for images.
    press(l.row(0), "공유 이미지 드래그");
    ASSERT_EQ(l.chooser->saveRequests.size(), 1);
    EXPECT_EQ(l.chooser->saveRequests.at(0).title, "공유 이미지 PNG 저장");
    press(l.row(2), "이미지 추가");
    EXPECT_EQ(l.chooser->openRequests.size(), 1);

    // The menu button opens the item menu, its child while shown, whose
    // entries a screen reader reaches by walking down and runs; an entry run
    // so closes the menu as a click does.
    press(l.row(2), "항목 정리");
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const QStringList entries = menuEntries(*menu);
    EXPECT_TRUE(entries.contains("아래로 (꺼짐)")) << entries.join('|').toStdString();
    QAccessibleInterface* menuButton = childNamed(l.row(2), "항목 정리");
    ASSERT_EQ(menuButton->childCount(), 1);
    QAccessibleInterface* shown = menuButton->child(0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->object(), menu);
    EXPECT_EQ(menuButton->indexOfChild(shown), 0);
    QAccessibleInterface* copyNote = childNamed(shown, "공유 설명 복사");
    ASSERT_NE(copyNote, nullptr) << describeChildren(shown).join('|').toStdString();
    copyNote->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, scaled(5000)));
    EXPECT_EQ(menuButton->childCount(), 0);
    l.settle();

    // Opened by the mouse, the menu is the button's child as well.
    QTest::mouseClick(l.items()->viewport(), Qt::LeftButton, {},
                      l.items()->viewport()->mapFromGlobal(menuButton->rect().center()));
    auto* clicked = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(clicked, nullptr);
    ASSERT_EQ(menuButton->childCount(), 1);
    EXPECT_EQ(menuButton->child(0)->object(), clicked);
    clicked->close();
    l.settle();

    // "이미지 편집" opens the annotation editor of its item.
    press(l.row(0), "이미지 편집");
    ASSERT_NE(l.model->annotationEditor(), nullptr);
    l.model->closeAnnotationEditor();
    l.settle();

    // The note: its focus action opens the row's editor, labelled like the element;
    // text set through it is saved as typing is.
    press(l.row(1), "5번 항목 설명", QAccessibleActionInterface::setFocusAction());
    auto* typing = qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget());
    ASSERT_NE(typing, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(typing)->text(QAccessible::Name), "5번 항목 설명");
    QTest::keyClick(typing, Qt::Key_Escape);
    l.settle();
    QAccessibleInterface* note = childNamed(l.row(2), "12번 항목 설명");
    note->editableTextInterface()->insertText(note->textInterface()->characterCount(), QStringLiteral(" 더"));
    EXPECT_EQ(l.model->note(l.stored(11).id), "끝난 메모 더");
    EXPECT_TRUE(QTest::qWaitFor([&] { return l.stored(11).note == "끝난 메모 더"; }, quillstone::testing::scaled(5000)));
}
