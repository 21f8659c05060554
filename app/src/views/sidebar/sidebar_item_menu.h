#pragma once

#include <QToolButton>

class QMenu;

namespace quillstone {
struct CaptureItem;
}

namespace glimmerpad {

class NotebookModel;

// Fills `menu` with the operations on one item: the image entries (only for
// an item with an image), "공유 설명 복사", the "프로젝트 변경" submenu, moving
// up and down, and "휴지통으로". Output entries follow canOutput().
void populateSidebarItemMenu(QMenu& menu, NotebookModel& model, const quillstone::CaptureItem& item);

// The "…" button of one item: an instant popup whose menu is built each time
// it opens, for the item with `itemID` as the model lists it then.
class SidebarItemMenuButton : public QToolButton {
    Q_OBJECT

public:
    SidebarItemMenuButton(NotebookModel& model, QWidget* parent = nullptr);
    void setItem(const quillstone::CaptureItem& item);

private:
    NotebookModel& model_;
    QString itemID_;
};

// Opens the item menu of `itemID` at `globalPosition` (keyboard and
// delegate hit areas); the menu deletes itself once closed. The menu shown,
// or null for an item not listed.
QMenu* popupSidebarItemMenu(NotebookModel& model, const QString& itemID, const QPoint& globalPosition,
                          QWidget* parent);

}  // namespace glimmerpad
