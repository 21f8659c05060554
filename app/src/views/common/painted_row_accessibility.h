#pragma once

#include <QAccessible>
#include <QList>
#include <QModelIndex>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class QAbstractItemView;

namespace glimmerpad {

// One control that a delegate paints in a row, as assistive technology sees
// it: a button (checkable or not), a check box or a text. `rect` is in the view's viewport.
struct PaintedRowControl {
    QString key;  // the control's identity within its row
    QAccessible::Role role = QAccessible::Button;
    QString name;
    QRect rect;
    bool enabled = true;
    bool checkable = false;  // a button that reads as on or off (check boxes always do)
    bool checked = false;    // check boxes and checkable buttons
    QString text;          // EditableText: the whole text
    QStringList actions;   // QAccessibleActionInterface names
};

// What the painted rows of one view are. Called on the GUI thread whenever
// assistive technology asks, so answers follow the model as it is now.
class PaintedRowSource {
public:
    virtual ~PaintedRowSource() = default;
    // The row's identity, kept across reorders (the item's id).
    virtual QString key(const QModelIndex& index) const = 0;
    virtual QString name(const QModelIndex& index) const = 0;
    virtual QString description(const QModelIndex&) const { return {}; }
    // The row's controls in reading order; `row` is its rectangle in the viewport.
    virtual QList<PaintedRowControl> controls(const QModelIndex& index, const QRect& row) const = 0;
    // Does what a click does: `action` is one of the control's actions. A
    // popup it opens (a control's menu, shown with popup()) is the control's
    // child for as long as it is shown, and an entry of such a menu run by
    // assistive technology closes the menu.
    virtual void act(const QModelIndex& index, const PaintedRowControl& control, const QString& action) = 0;
    // Replaces an EditableText control's whole text, as typing would.
    virtual void setText(const QModelIndex&, const PaintedRowControl&, const QString&) {}
    // The row's own actions besides making it the current row (SetFocus): a
    // row whose context menu opens on a right click offers ShowMenu here.
    virtual QStringList ownActions(const QModelIndex&) const { return {}; }
    // Does what the row's own `action` does. A popup it opens (a menu shown
    // with popup()) is the row's last child for as long as it is shown, and
    // an entry of such a menu run by assistive technology closes the menu.
    virtual void actOnRow(const QModelIndex&, const QString&) {}
};

// Gives `view` an accessible tree over its painted rows: the view is a list,
// every row a list item named by `source`, the row's controls its children,
// with the roles, states and actions the source gives. Row and control
// elements are made when first asked for and dropped when their row leaves
// the model. The tree lives as long as the view; call this in the view's
// constructor, before assistive technology first asks for the view. GUI
// thread only.
void installPaintedRowAccessibility(QAbstractItemView& view, std::unique_ptr<PaintedRowSource> source);

// `popup`, a menu the view just showed for the row at `index` (opened by the
// mouse or the keyboard), becomes the child of that row's control that opens
// a menu (the one whose actions hold ShowMenu), or else of the row itself
// when the row's own actions hold ShowMenu, for as long as it is shown, as
// when assistive technology opens it. Nothing for a view without painted
// rows. GUI thread.
void holdPaintedRowMenu(QAbstractItemView& view, const QModelIndex& index, QWidget& popup);

}  // namespace glimmerpad
