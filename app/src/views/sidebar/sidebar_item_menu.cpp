/*
 * Builds the menu of operations on one item, for two callers: a button that refills its own menu
 * at each opening, and a one-off popup at a given point. Both look the item up by id first and
 * hand it to populateSidebarItemMenu(), which reads the item and model to decide what is offered
 * and enabled. The entries keep only the id and the model pointer, so the model must outlive the
 * menu, while the item itself may change or vanish before an entry is chosen.
 */
#include "views/sidebar/sidebar_item_menu.h"

#include "model/notebook/notebook_model.h"
#include "store/records.h"
#include "views/common/plain_text.h"
#include "views/common/saving_controls.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>

namespace glimmerpad {

namespace {

// The result points into the model's own list. Use it at once and do not keep it across anything
// that changes the items.
const quillstone::CaptureItem* findItem(const NotebookModel& model, const QString& itemID)
{
    for (const quillstone::CaptureItem& item : model.items()) {
        if (item.id == itemID)
            return &item;
    }
    return nullptr;
}

}  // namespace

// Only appends, so the caller supplies an empty menu. `item` need not live longer than this call.
void populateSidebarItemMenu(QMenu& menu, NotebookModel& model, const quillstone::CaptureItem& item)
{
    const QString id = item.id;
    const bool canOutput = model.canOutput();
    NotebookModel* target = &model;
    // What changes the library is off while it takes no writes.
    const std::optional<QString> unsaved = model.savingUnavailableReason();
    if (item.assetID) {
        disableWhileUnsaved(
            menu, menu.addAction(QStringLiteral("이미지 편집"), [target, id] { target->editImage(id, SheetHost::sidebar); }),
            unsaved);
        // Copying and exporting leave the library unchanged, so they depend on canOutput() and
        // stay usable when saving is not possible.
        menu.addAction(QStringLiteral("이미지만 복사"), [target, id] { target->copyImage(id, SheetHost::sidebar); })
            ->setEnabled(canOutput);
        menu.addAction(QStringLiteral("PNG로 저장…"), [target, id] { target->chooseImageExport(id, SheetHost::sidebar); })
            ->setEnabled(canOutput);
    }
    menu.addAction(QStringLiteral("공유 설명 복사"), [target, id] { target->copyNote(id, SheetHost::sidebar); })->setEnabled(canOutput);
    QMenu* projects = menu.addMenu(QStringLiteral("프로젝트 변경"));
    disableWhileUnsaved(menu, projects->menuAction(), unsaved);
    for (const quillstone::Project& project : model.projects()) {
        // Moving an item to the project already selected would do nothing useful, so that project
        // is left out. With no selection all projects are listed.
        if (model.selectedProjectID() && project.id == *model.selectedProjectID())
            continue;
        const QString projectID = project.id;
        QAction* entry = projects->addAction(QString());
        entry->setText(menuNameText(project.name));
        entry->setData(projectID);
        QObject::connect(entry, &QAction::triggered, [target, id, projectID] { target->moveCapture(id, projectID); });
    }
    menu.addSeparator();
    const auto& items = model.items();
    QAction* up = menu.addAction(QIcon::fromTheme(QStringLiteral("go-up")), QStringLiteral("위로 이동"),
                                 [target, id] { target->reorderItem(id, -1); });
    // The first item cannot go up, nor the last one down. The empty test must come first, because
    // front() and back() are undefined on an empty list.
    up->setEnabled(items.empty() || items.front().id != id);
    QAction* down = menu.addAction(QIcon::fromTheme(QStringLiteral("go-down")), QStringLiteral("아래로 이동"),
                                   [target, id] { target->reorderItem(id, +1); });
    down->setEnabled(items.empty() || items.back().id != id);
    QAction* trash = menu.addAction(QIcon::fromTheme(QStringLiteral("user-trash")), QStringLiteral("휴지통으로"),
                                    [target, id] { target->trashItem(id); });
    // Applied after the position rules, so both the item's place and the saving state count.
    for (QAction* action : {up, down, trash})
        disableWhileUnsaved(menu, action, unsaved);
}

SidebarItemMenuButton::SidebarItemMenuButton(NotebookModel& model, QWidget* parent)
    : QToolButton(parent), model_(model)
{
    // First: assistive technology may ask for the button's element at its
    // first change (its icon or text), and a button that opens its menu at
    // once is answered with an element whose Press opens it.
    setPopupMode(QToolButton::InstantPopup);
    setIcon(QIcon::fromTheme(QStringLiteral("view-more-symbolic"), QIcon::fromTheme(QStringLiteral("open-menu"))));
    setText(QStringLiteral("…"));
    // The button draws the "…" text even when the theme has an icon.
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    setFixedSize(28, 28);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(this);
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        // The id is looked up anew at each opening. If the item has gone meanwhile, the menu stays
        // empty.
        if (const quillstone::CaptureItem* item = findItem(model_, itemID_))
            populateSidebarItemMenu(*menu, model_, *item);
    });
}

// Only the id is stored. The spoken number is fixed here, so a moved item needs another call:
// position 2 reads as "3번 항목 메뉴".
void SidebarItemMenuButton::setItem(const quillstone::CaptureItem& item)
{
    itemID_ = item.id;
    setAccessibleName(QString::number(item.position + 1) + QStringLiteral("번 항목 메뉴"));
}

QMenu* popupSidebarItemMenu(NotebookModel& model, const QString& itemID, const QPoint& globalPosition, QWidget* parent)
{
    const quillstone::CaptureItem* item = findItem(model, itemID);
    if (!item)
        return nullptr;
    auto* menu = new QMenu(parent);
    // The menu deletes itself on closing, so a caller that keeps the returned pointer must guard
    // it. popup() returns at once, while the menu is still open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    populateSidebarItemMenu(*menu, model, *item);
    menu->popup(globalPosition);
    return menu;
}

}  // namespace glimmerpad
