// The item stack's painted rows as assistive technology reads them: one list
// item per row named by the item's stored number, its toggle, open and menu
// controls as children whose actions do what a click does, on the row they
// were named for however the list changed meanwhile.
#include "sidebar_fixture.h"

#include "accessible_rows.h"
#include "views/common/item_image_view.h"
#include "views/common/spoken_text.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/sidebar_item_list_model.h"
#include "views/sidebar/sidebar_item_stack.h"

#include <QMenu>
#include <functional>
#include <gtest/gtest.h>

using namespace sidebartest;
using namespace glimmerpad::testing;

namespace {

// A work whose items stand at the stored positions 0 (a capture), 4 and 11.
struct GappedSidebar : Sidebar {
    GappedSidebar() {
        fillGappedWork(*model, QStringLiteral("둘째 메모\n둘째 줄"), QString());
        settle();
    }
    QAccessibleInterface* list() const { return QAccessible::queryAccessibleInterface(view->stack()); }
    QAccessibleInterface* row(int index) const { return list()->child(index); }
    QString idAt(std::int64_t position) const { return itemAtPosition(items(), position); }
    bool finalized(std::int64_t position) const { return model->store()->item(idAt(position)).isFinalized; }
};

}  // namespace

TEST(SidebarItemAccessibility, RowsAndTheirControlsAreNamedByTheStoredNumber) {
    GappedSidebar s;
    QAccessibleInterface* list = s.list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(describeElement(list), "항목 목록 | list");
    ASSERT_EQ(list->childCount(), 3);

    struct Row {
        QString name;
        QStringList children;
    };
    const std::vector<Row> expected = {
        {"1번 캡처, 첫 캡처", {"1번 항목 완료 | button", "1번 캡처 상세 열기 | button", "1번 항목 메뉴 | button"}},
        {"5번 메모, 둘째 메모", {"5번 항목 완료 | button", "5번 캡처 상세 열기 | button", "5번 항목 메뉴 | button"}},
        {"12번 메모, 메모 추가하기",
         {"12번 항목 완료 | button", "12번 캡처 상세 열기 | button", "12번 항목 메뉴 | button"}},
    };
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(describeElement(row), expected[i].name + " | list item") << i;
        EXPECT_EQ(describeChildren(row), expected[i].children) << i;
        EXPECT_EQ(row->parent(), list) << i;
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_EQ(row, list->child(i)) << "an element keeps its identity";
        for (int c = 0; c < row->childCount(); ++c) {
            QAccessibleInterface* control = row->child(c);
            EXPECT_EQ(control->parent(), row);
            EXPECT_EQ(row->indexOfChild(control), c);
            // The element stands where its control is painted and hit-tested.
            const QRect area = control->rect();
            EXPECT_TRUE(row->rect().contains(area)) << describeElement(control).toStdString();
            EXPECT_EQ(row->childAt(area.center().x(), area.center().y()), control);
            EXPECT_EQ(list->childAt(area.center().x(), area.center().y()), row);
        }
        // The done toggle never un-finalises: a button, checkable, pressed
        // again on a done item.
        EXPECT_TRUE(row->child(0)->state().checkable);
        EXPECT_EQ(row->child(0)->actionInterface()->actionNames(),
                  QStringList{QAccessibleActionInterface::pressAction()});
        EXPECT_TRUE(row->child(1)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        EXPECT_TRUE(row->child(2)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
}

// The capture's picture on its detail page reads as an image named by the
// item's stored number, not as an unnamed filler.
// A row is named by what a person hears first: its number and the start of
// its note's first line, never the whole note (the editor reads that). The
// cut falls between graphemes.
TEST(SidebarItemAccessibility, ARowsNameHoldsTheStartOfItsNotesFirstLine) {
    const QString emoji = QStringLiteral("👩‍💻");  // one grapheme of five units
    const struct {
        QString note;
        QString heard;
    } cases[] = {
        {QString(1'000'000, QChar(0xAC00)), QString(kSpokenFirstLineLength, QChar(0xAC00)) + QStringLiteral("…")},
        {QStringLiteral("짧은 첫 줄\n") + QString(500'000, QLatin1Char('x')), QStringLiteral("짧은 첫 줄")},
        {QString(kSpokenFirstLineLength - 2, QLatin1Char('a')) + emoji + QStringLiteral("b"),
         QString(kSpokenFirstLineLength - 2, QLatin1Char('a')) + QStringLiteral("…")},
        {QString(kSpokenFirstLineLength, QLatin1Char('a')), QString(kSpokenFirstLineLength, QLatin1Char('a'))},
    };
    Sidebar s;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        addNoteAt(*s.model->store(), *s.model->selectedWorkID(), std::int64_t(i), cases[i].note);
    s.model->reloadItems();
    s.settle();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(s.view->stack());
    ASSERT_EQ(list->childCount(), int(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(list->child(int(i))->text(QAccessible::Name),
                  QStringLiteral("%1번 메모, ").arg(i + 1) + cases[i].heard)
            << i;
}

TEST(SidebarItemAccessibility, TheDetailImageReadsAsAnImageNamedByTheStoredNumber) {
    GappedSidebar s;
    QAccessibleInterface* open = childNamed(s.row(0), "1번 캡처 상세 열기");
    ASSERT_NE(open, nullptr);
    open->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    s.settle();
    glimmerpad::CaptureDetailPage* page = nullptr;
    for (auto* candidate : s.view->findChildren<glimmerpad::CaptureDetailPage*>())
        if (candidate->isVisible()) page = candidate;
    ASSERT_NE(page, nullptr);
    QAccessibleInterface* image = QAccessible::queryAccessibleInterface(page->imageView());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->role(), QAccessible::Graphic);
    EXPECT_EQ(image->text(QAccessible::Name), "1번 캡처");
}

TEST(SidebarItemAccessibility, ActionsDoWhatAClickDoes) {
    GappedSidebar s;
    const QAccessible::Id fifth = QAccessible::uniqueId(s.row(1));

    // The toggle completes its item, like a click on the painted circle; a
    // second press leaves it done.
    QAccessibleInterface* toggle = childNamed(s.row(1), "5번 항목 완료");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(describeElement(toggle), "5번 항목 완료 | button");
    for (int press = 0; press < 2; ++press) {
        toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        s.settle();
        EXPECT_TRUE(s.finalized(4));
        EXPECT_FALSE(s.finalized(0));
        EXPECT_EQ(describeElement(toggle), "5번 항목 완료 | button | 선택됨");
    }
    QAccessibleInterface* other = childNamed(s.row(2), "12번 항목 완료");
    const QPoint at = s.view->stack()->viewport()->mapFromGlobal(other->rect().center());
    QTest::mouseClick(s.view->stack()->viewport(), Qt::LeftButton, {}, at);
    s.settle();
    EXPECT_TRUE(s.finalized(11));

    // The menu button opens the item menu of its own item, which is the
    // button's child while shown: its entries are reached by walking down.
    QAccessibleInterface* menuButton = childNamed(s.row(0), "1번 항목 메뉴");
    menuButton->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    s.settle();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const QStringList entries = menuEntries(*menu);
    EXPECT_TRUE(entries.contains("위로 이동 (꺼짐)")) << entries.join('|').toStdString();
    EXPECT_TRUE(entries.contains("휴지통으로"));
    ASSERT_EQ(menuButton->childCount(), 1);
    EXPECT_EQ(menuButton->child(0)->object(), menu);
    EXPECT_NE(childNamed(menuButton->child(0), "휴지통으로"), nullptr) << describeChildren(menuButton->child(0)).join('|').toStdString();
    menu->close();
    s.settle();
    EXPECT_EQ(menuButton->childCount(), 0);

    // A row that leaves the work takes its elements with it; the others are
    // named by their stored positions as they are now.
    const QString last = s.idAt(11);
    s.model->trashItem(s.idAt(4));
    s.settle();
    ASSERT_EQ(s.list()->childCount(), 2);
    EXPECT_EQ(QAccessible::accessibleInterface(fifth), nullptr);
    const QString number = QString::number(s.model->store()->item(last).position + 1);
    EXPECT_EQ(s.row(1)->text(QAccessible::Name), number + "번 메모, 메모 추가하기");

    // The open button opens the detail of its item.
    QAccessibleInterface* open = childNamed(s.row(1), number + "번 캡처 상세 열기");
    ASSERT_NE(open, nullptr);
    open->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    s.settle();
    EXPECT_EQ(s.view->detailID(), last);
}

// However wide the panel is made (its narrowest, 340 px, after its usual
// 400), a row's "…" is found where the list paints it, and a click there
// opens the item menu, which is then the button's child as when it is
// opened by Press. While the item's page stands in the list's place, the
// list offers no rows: the page's own "…" is the only one to find, and an
// element of the hidden list opens nothing.
TEST(SidebarItemAccessibility, TheMenuButtonFollowsThePanelsWidthAndHoldsTheMenuTheMouseOpened) {
    GappedSidebar s;
    SidebarItemStack* stack = s.view->stack();
    for (const int width : {400, 340, 400}) {
        SCOPED_TRACE(width);
        s.view->resize(width, 740);
        s.settle();
        QAccessibleInterface* button = childNamed(s.row(0), "1번 항목 메뉴");
        ASSERT_NE(button, nullptr);
        const QModelIndex first = stack->model()->index(0, 0);
        const QRect row = stack->visualRect(first);
        const QRect painted = SidebarItemDelegate::menuRect(
            QRect(row.topLeft(), QSize(std::min(row.width(), stack->viewport()->width()), row.height())));
        EXPECT_EQ(button->rect(), QRect(stack->viewport()->mapToGlobal(painted.topLeft()), painted.size()));
        EXPECT_FALSE(button->state().offscreen);

        QTest::mouseClick(stack->viewport(), Qt::LeftButton, {}, painted.center());
        s.settle();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(s.view->detailID().has_value());
        EXPECT_EQ(button->childCount() == 1 ? button->child(0)->object() : nullptr, menu);
        menu->close();
        s.settle();
    }

    QAccessibleInterface* hidden = childNamed(s.row(0), "1번 항목 메뉴");
    childNamed(s.row(0), "1번 캡처 상세 열기")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    s.settle();
    ASSERT_TRUE(s.view->detailID().has_value());
    EXPECT_EQ(s.list()->childCount(), 0);
    EXPECT_TRUE(hidden->state().invisible);
    hidden->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    s.settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// An element found before the list changed acts on its own item: after a row
// was inserted above it, after its row moved, and (doing nothing) after its
// row left the work; never on the row now standing where it stood.
TEST(SidebarItemAccessibility, AnElementActsOnItsOwnRowAfterTheListChanged) {
    struct Change {
        const char* name;
        std::function<void(GappedSidebar&)> apply;
        int rows;  // listed after the change
    };
    const std::vector<Change> changes = {
        {"a row inserted above",
         [](GappedSidebar& s) {
             addNoteAt(*s.model->store(), *s.model->selectedWorkID(), 2, QStringLiteral("끼어든 메모"));
             s.model->reloadItems();
         },
         4},
        {"the row moved up", [](GappedSidebar& s) { s.model->reorderItem(s.idAt(4), -1); }, 3},
        {"the row moved down", [](GappedSidebar& s) { s.model->reorderItem(s.idAt(4), 1); }, 3},
        {"the row removed", [](GappedSidebar& s) { s.model->trashItem(s.idAt(4)); }, 2},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        GappedSidebar s;
        const QString named = s.idAt(4);
        QAccessibleInterface* row = s.row(1);
        QAccessibleInterface* toggle = childNamed(row, "5번 항목 완료");
        QAccessibleInterface* open = childNamed(row, "5번 캡처 상세 열기");
        ASSERT_NE(toggle, nullptr);
        ASSERT_NE(open, nullptr);
        const QAccessible::Id toggleID = QAccessible::uniqueId(toggle);

        // No turn of the event loop between the change and the actions: the
        // elements of a row that left are still there to be asked.
        change.apply(s);
        ASSERT_EQ(s.list()->childCount(), change.rows);
        toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        row->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        open->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        s.settle();

        for (const quillstone::CaptureItem& item : s.model->items())
            EXPECT_EQ(item.isFinalized, item.id == named) << item.note.toStdString();
        if (change.rows > 2) {
            EXPECT_EQ(s.view->stack()->currentIndex().data(SidebarItemListModel::ItemIDRole).toString(), named);
            EXPECT_EQ(s.view->detailID(), named);
        } else {
            EXPECT_EQ(s.view->detailID(), std::nullopt);
            EXPECT_EQ(QAccessible::accessibleInterface(toggleID), nullptr) << "the gone row's elements are dropped";
        }
    }
}
