#include "views/sidebar/sidebar_item_accessibility.h"

#include "model/notebook/notebook_model.h"
#include "views/common/painted_row_accessibility.h"
#include "views/common/spoken_text.h"
#include "views/sidebar/sidebar_item_list_model.h"
#include "views/sidebar/sidebar_item_stack.h"

#include <QPointer>

namespace glimmerpad {

namespace {

const QString kToggle = QStringLiteral("toggle");
const QString kOpen = QStringLiteral("open");
const QString kMenu = QStringLiteral("menu");

class SidebarRows : public PaintedRowSource {
public:
    SidebarRows(SidebarItemStack& stack, NotebookModel& model) : stack_(&stack), model_(model) {}

    QString key(const QModelIndex& index) const override
    {
        return index.data(SidebarItemListModel::ItemIDRole).toString();
    }
    QString name(const QModelIndex& index) const override
    {
        // As the row reads: the number, the kind word and the start of the
        // note's first line (the whole note is its editor's to read).
        return number(index) + QStringLiteral("번 ") + index.data(SidebarItemListModel::KindRole).toString() +
               QStringLiteral(", ") + spokenFirstLine(index.data(SidebarItemListModel::NoteRole).toString());
    }
    QList<PaintedRowControl> controls(const QModelIndex& index, const QRect& row) const override
    {
        const QString n = number(index);
        const QRect toggle = SidebarItemDelegate::toggleRect(row);
        const QRect menu = SidebarItemDelegate::menuRect(row);
        // The done toggle finalises and never un-finalises: a button that
        // reads as checked once done (a check box would promise to uncheck).
        PaintedRowControl done{kToggle, QAccessible::Button, n + QStringLiteral("번 항목 완료"), toggle};
        done.checkable = true;
        done.checked = index.data(SidebarItemListModel::FinalizedRole).toBool();
        done.actions = {QAccessibleActionInterface::pressAction()};
        PaintedRowControl open{kOpen, QAccessible::Button, n + QStringLiteral("번 캡처 상세 열기"),
                               QRect(QPoint(toggle.right() + 1, row.top()), QPoint(menu.left() - 1, row.bottom()))};
        open.actions = {QAccessibleActionInterface::pressAction()};
        PaintedRowControl items{kMenu, QAccessible::Button, n + QStringLiteral("번 항목 메뉴"), menu};
        items.actions = {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()};
        return {done, open, items};
    }
    void act(const QModelIndex& index, const PaintedRowControl& control, const QString&) override
    {
        if (!stack_ || !index.isValid())
            return;
        // As the mouse does: the row becomes current, then the control acts.
        stack_->setCurrentIndex(index);
        const QString id = key(index);
        if (control.key == kToggle)
            model_.completeNote(id);
        else if (control.key == kOpen && stack_->onOpen)
            stack_->onOpen(id);
        else if (control.key == kMenu)
            stack_->openItemMenu(index);
    }

private:
    static QString number(const QModelIndex& index)
    {
        return QString::number(index.data(SidebarItemListModel::NumberRole).toLongLong());
    }

    QPointer<SidebarItemStack> stack_;
    NotebookModel& model_;
};

}  // namespace

void installSidebarItemAccessibility(SidebarItemStack& stack, NotebookModel& model)
{
    installPaintedRowAccessibility(stack, std::make_unique<SidebarRows>(stack, model));
}

}  // namespace glimmerpad
