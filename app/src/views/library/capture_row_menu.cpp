/*
 * Builds the menu for one captured item from the model's state at the time of the call, so its
 * labels and move targets are not refreshed while it is open. Choosing an entry runs a lambda that
 * holds its own copy of the item's id and calls back into the model. Entries for copying, saving,
 * reading or pinning the picture appear only when the item has an asset. Entries that change the
 * library are gathered at the end and handed to one helper with the reason saving is unavailable,
 * if there is one.
 */
#include "views/library/capture_row_menu.h"

#include "model/notebook/notebook_model.h"
#include "model/library/ocr_controller.h"
#include "util/text.h"
#include "views/common/plain_text.h"
#include "views/common/saving_controls.h"

#include <QMenu>

namespace glimmerpad {

QMenu* makeCaptureRowMenu(NotebookModel& model, const quillstone::CaptureItem& item, QWidget* parent,
                          const std::function<void(const QString& itemID)>& revealSavedImage)
{
    auto* menu = new QMenu(parent);
    // The lambdas copy this pointer and run after the function has returned, so the model must
    // outlive the menu.
    NotebookModel* const m = &model;
    const QString id = item.id;
    const bool image = item.assetID.has_value();
    const bool saved = model.savedImageFiles().contains(id);
    if (image) {
        QAction* copy = menu->addAction(QStringLiteral("이미지만 복사"));
        copy->setEnabled(model.canOutput());
        QObject::connect(copy, &QAction::triggered, menu, [m, id] { m->copyImage(id); });
        QAction* save = menu->addAction(saved ? QStringLiteral("다른 이름으로 저장…") : QStringLiteral("PNG로 저장…"));
        save->setEnabled(model.canOutput());
        QObject::connect(save, &QAction::triggered, menu, [m, id] { m->chooseImageExport(id); });
        if (saved) {
            QAction* reveal = menu->addAction(QStringLiteral("저장한 PNG를 파일 관리자에서 보기"));
            reveal->setEnabled(revealSavedImage != nullptr);
            // The callback is captured by value because the parameter is a reference that may be
            // gone by the time the entry is chosen.
            QObject::connect(reveal, &QAction::triggered, menu, [revealSavedImage, id] {
                if (revealSavedImage)
                    revealSavedImage(id);
            });
        }
    }
    QAction* note = menu->addAction(QStringLiteral("공유 설명 복사"));
    note->setEnabled(model.canOutput());
    QObject::connect(note, &QAction::triggered, menu, [m, id] { m->copyNote(id); });
    if (image) {
        QAction* text = menu->addAction(QStringLiteral("이미지 속 글자"));
        QObject::connect(text, &QAction::triggered, menu, [m, id] {
            // Looked up on trigger, not while building, since the controller may be null.
            if (OCRController* ocr = m->ocr())
                ocr->inspect(id);
        });
        QObject::connect(menu->addAction(QStringLiteral("화면에 고정")), &QAction::triggered, menu,
                         [m, id] { m->pinImage(id); });
    }
    // What follows changes the library: off while it takes no writes.
    const std::optional<QString> unsaved = model.savingUnavailableReason();
    const auto& items = model.items();
    QAction* up = menu->addAction(QStringLiteral("위로"));
    // With items a, b, c, "up" is off for a and "down" is off for c; a sole item is both front and
    // back, so both are off.
    up->setEnabled(!items.empty() && items.front().id != id);
    QObject::connect(up, &QAction::triggered, menu, [m, id] { m->reorderItem(id, -1); });
    QAction* down = menu->addAction(QStringLiteral("아래로"));
    down->setEnabled(!items.empty() && items.back().id != id);
    QObject::connect(down, &QAction::triggered, menu, [m, id] { m->reorderItem(id, 1); });
    QMenu* move = menu->addMenu(QStringLiteral("다른 작업으로 이동"));
    for (const MoveTarget& target : model.moveTargets()) {
        if (target.id() == item.workID)
            continue;
        QAction* entry = move->addAction(menuNameText(quillstone::isolatedName(target.projectName) + QStringLiteral(" · ") +
                                                      quillstone::isolatedName(target.work.title)));
        const QString workID = target.id();
        QObject::connect(entry, &QAction::triggered, menu, [m, id, workID] { m->moveItem(id, workID); });
    }
    QAction* split = menu->addAction(QStringLiteral("새 작업으로 분리"));
    QObject::connect(split, &QAction::triggered, menu, [m, item] { m->splitItem(item); });
    menu->addSeparator();
    QAction* trash = menu->addAction(QStringLiteral("휴지통으로"));
    QObject::connect(trash, &QAction::triggered, menu, [m, id] { m->trashItem(id); });
    // The submenu is represented by its menuAction, so one entry here covers every move target.
    for (QAction* action : {up, down, move->menuAction(), split, trash})
        disableWhileUnsaved(*menu, action, unsaved);
    return menu;
}

}  // namespace glimmerpad
