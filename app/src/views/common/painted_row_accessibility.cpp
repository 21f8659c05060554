/*
 * Gives assistive technology a tree of list, rows and controls for an item view whose rows are
 * painted instead of built from widgets. Installing attaches one PaintedRows object to the view,
 * and a factory then answers for that view with a ListElement, whose rows and their controls get
 * elements when they are first asked for. Elements keep keys, not model indexes: they find their
 * row again in the model and ask the PaintedRowSource what it paints there now. Actions and text
 * edits go back through that source. Row and control elements live in Qt's accessibility cache and
 * are deleted by id.
 */
#include "views/common/painted_row_accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMenu>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

namespace glimmerpad {

namespace {

class RowElement;

// The accessible elements of one view's rows: a child of the view that owns
// the source and the rows' elements, registered in Qt's accessibility cache
// by id. Rows whose item left the model are dropped on the next turn of the
// event loop, so an element is never deleted under an action it runs.
class PaintedRows : public QObject {
public:
    // The view is the QObject parent, so this object and the source it owns live no longer than
    // the view.
    PaintedRows(QAbstractItemView& view, std::unique_ptr<PaintedRowSource> source)
        : QObject(&view), viewKey_(&view), view_(&view), source_(std::move(source))
    {
        // The factory makes a ListElement only for views found here, so the entry must exist
        // before the view is next queried.
        registry().insert(&view, this);
        // A view being destroyed has no rows to show any more.
        connect(&view, &QObject::destroyed, this, [key = viewKey_] { registry().remove(key); });
        // The signals are connected to the model the view has at this moment, so the view needs
        // its model before this for rows to be purged and announced.
        QAbstractItemModel* model = view.model();
        if (model == nullptr)
            return;
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PaintedRows::schedulePurge);
        connect(model, &QAbstractItemModel::modelReset, this, &PaintedRows::schedulePurge);
        connect(model, &QAbstractItemModel::layoutChanged, this, &PaintedRows::schedulePurge);
        connect(model, &QAbstractItemModel::rowsMoved, this, &PaintedRows::schedulePurge);
        connect(model, &QAbstractItemModel::dataChanged, this, &PaintedRows::announce);
    }
    ~PaintedRows() override
    {
        registry().remove(viewKey_);
        // Deleting a row's element deletes its controls' elements too, through RowElement's
        // destructor.
        for (const QAccessible::Id id : std::as_const(rows_))
            QAccessible::deleteAccessibleInterface(id);
    }

    static PaintedRows* of(const QObject* view) { return registry().value(view); }

    QAbstractItemView* view() const { return view_; }
    PaintedRowSource& source() const { return *source_; }

    // Counts the rows under the view's root index; 0 without a view or a model, which makes
    // index() refuse every row.
    int rowCount() const
    {
        const QAbstractItemModel* model = view_ ? view_->model() : nullptr;
        return model ? model->rowCount(view_->rootIndex()) : 0;
    }
    QModelIndex index(int row) const
    {
        if (row < 0 || row >= rowCount())
            return {};
        return view_->model()->index(row, 0, view_->rootIndex());
    }
    // The row of `key` now, trying `hint` first; invalid once it is gone.
    QModelIndex indexOf(const QString& key, int& hint) const
    {
        // The hint spares the scan while the row has not moved. A row last seen at 5 and now at 7
        // fails the key test at 5, is found by the loop at 7, and leaves 7 as the next hint.
        const QModelIndex guess = index(hint);
        if (guess.isValid() && source_->key(guess) == key)
            return guess;
        const int count = rowCount();
        for (int row = 0; row < count; ++row) {
            const QModelIndex at = index(row);
            if (source_->key(at) == key) {
                hint = row;
                return at;
            }
        }
        return {};
    }

    // A list shown offers its rows; a hidden one (a page shown in its
    // place) none, and their elements neither read as shown nor act: a click
    // could not reach them, and a menu one opened would stand where the list
    // was last laid out.
    bool shown() const { return view_ && view_->isVisible(); }

    QAccessibleInterface* row(int row);
    // Never makes an element, unlike row(): an unknown key yields id 0, for which Qt has no
    // element, so the answer is null.
    QAccessibleInterface* rowOfKey(const QString& key) const
    {
        return QAccessible::accessibleInterface(rows_.value(key));
    }

    // The popup (a menu) that a control's action opened, for as long as it
    // is shown: the control (or, for an empty `controlKey`, the row itself)
    // holds it as its child, so that a screen reader
    // walking the tree finds its entries. An entry run by assistive
    // technology closes a menu as a click on it does (running an action
    // alone would leave it open).
    void holdPopup(const QString& rowKey, const QString& controlKey, QWidget* popup)
    {
        // One popup is remembered for the whole view; a later one takes its place.
        popup_ = {rowKey, controlKey, popup};
        // The unique connection keeps a menu that is opened repeatedly from being connected again
        // each time.
        if (auto* menu = qobject_cast<QMenu*>(popup))
            connect(menu, &QMenu::triggered, menu, &QMenu::close, Qt::UniqueConnection);
    }
    // The first control that offers the show-menu action holds the popup; failing that the row
    // itself, if its own actions include it; otherwise nothing is recorded.
    void holdMenuOf(const QModelIndex& index, QWidget* popup)
    {
        // An index of another model, such as the source behind a proxy, does not name a row of
        // this view and is refused.
        if (!view_ || !index.isValid() || index.model() != view_->model())
            return;
        const QString rowKey = source_->key(index);
        for (const PaintedRowControl& control : source_->controls(index, view_->visualRect(index)))
            if (control.actions.contains(QAccessibleActionInterface::showMenuAction()))
                return holdPopup(rowKey, control.key, popup);
        if (source_->ownActions(index).contains(QAccessibleActionInterface::showMenuAction()))
            holdPopup(rowKey, QString(), popup);
    }
    // A hidden popup counts as none and the guarded pointer clears itself when the widget is
    // destroyed, so nobody has to release a popup for it to leave the tree.
    QWidget* shownPopup(const QString& rowKey, const QString& controlKey) const
    {
        if (!popup_.widget || !popup_.widget->isVisible() || popup_.rowKey != rowKey ||
            popup_.controlKey != controlKey)
            return nullptr;
        return popup_.widget;
    }

    // A null rectangle stays null; mapping it would give it a real position on the screen.
    QRect globalRect(const QRect& inViewport) const
    {
        if (!view_ || inViewport.isNull())
            return {};
        return QRect(view_->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
    }
    // A partly visible rectangle is on screen: in a viewport 400 high, a row from 380 to 440 still
    // intersects.
    bool offscreen(const QRect& inViewport) const
    {
        return !shown() || !view_->viewport()->rect().intersects(inViewport);
    }

private:
    // The views that have painted rows (GUI thread only).
    static QHash<const QObject*, PaintedRows*>& registry()
    {
        static QHash<const QObject*, PaintedRows*> views;
        return views;
    }
    void schedulePurge()
    {
        // A burst of removals and resets within one turn leads to a single pass over the model.
        if (purgePending_)
            return;
        purgePending_ = true;
        QMetaObject::invokeMethod(this, &PaintedRows::purge, Qt::QueuedConnection);
    }
    void purge()
    {
        // Cleared first, so that a model change from here on queues a new pass.
        purgePending_ = false;
        QSet<QString> present;
        const int count = rowCount();
        for (int at = 0; at < count; ++at)
            present.insert(source_->key(index(at)));
        // The key decides, not the row number, so a row that only moved keeps its element.
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (present.contains(it.key())) {
                ++it;
                continue;
            }
            // The id is copied because erase destroys the entry. The entry goes first, so no
            // lookup by key can reach the element while it is being deleted.
            const QAccessible::Id id = it.value();
            it = rows_.erase(it);
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    void announce(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    // The view's address, used as a registry key and not dereferenced, so it still serves once
    // view_ has turned null.
    const QObject* viewKey_;
    QPointer<QAbstractItemView> view_;
    std::unique_ptr<PaintedRowSource> source_;
    // Row key to element id; holds only rows that were asked for.
    QHash<QString, QAccessible::Id> rows_;
    bool purgePending_ = false;
    struct {
        QString rowKey;
        QString controlKey;
        QPointer<QWidget> widget;
    } popup_;
};

// One painted control of a row.
class ControlElement : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    // Stores keys and a row hint but no copy of the control, so one that the source no longer
    // paints turns invalid without being told.
    ControlElement(PaintedRows* rows, QString rowKey, QString key, int hint)
        : rows_(rows), rowKey_(std::move(rowKey)), key_(std::move(key)), hint_(hint)
    {
    }

    bool isValid() const override { return current().has_value(); }
    // No QObject stands behind a painted control. RowElement::indexOfChild relies on this to tell
    // a held popup, which has one, from a control.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        // The top-level widget is asked because a child widget without a native window of its own
        // has no handle.
        return rows_ && rows_->view() ? rows_->view()->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return rows_ ? rows_->rowOfKey(rowKey_) : nullptr; }
    // The menu the control opened, while it is shown.
    QAccessibleInterface* child(int index) const override
    {
        QWidget* popup = shownPopup();
        return index == 0 && popup != nullptr ? QAccessible::queryAccessibleInterface(popup) : nullptr;
    }
    int childCount() const override { return shownPopup() != nullptr ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() != nullptr && child->object() == shownPopup() ? 0 : -1;
    }

    QString text(QAccessible::Text t) const override
    {
        const auto control = current();
        if (!control)
            return {};
        if (t == QAccessible::Name)
            return control->name;
        if (t == QAccessible::Value && control->role == QAccessible::EditableText)
            return control->text;
        return {};
    }
    void setText(QAccessible::Text t, const QString& text) override
    {
        // replaceAll ignores the request unless the control is enabled, editable text.
        if (t == QAccessible::Value)
            replaceAll(text);
    }
    QRect rect() const override
    {
        const auto control = current();
        // The source's rectangles are in viewport coordinates, like the row rectangle it is given,
        // and become screen coordinates here.
        return control && rows_ ? rows_->globalRect(control->rect) : QRect();
    }
    QAccessible::Role role() const override
    {
        const auto control = current();
        return control ? control->role : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto control = current();
        if (!control) {
            state.invalid = true;
            return state;
        }
        // A present control implies that rows_ and its view exist, since current() returns nothing
        // without them.
        state.disabled = !control->enabled;
        state.invisible = !rows_->shown();
        state.offscreen = rows_->offscreen(control->rect);
        // The checkable flag lets controls of other roles carry a checked state as well.
        if (control->role == QAccessible::CheckBox || control->checkable) {
            state.checkable = true;
            state.checked = control->checked;
        }
        if (control->role == QAccessible::EditableText) {
            state.editable = control->enabled;
            state.readOnly = !control->enabled;
            state.multiLine = true;
            state.focusable = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The casts matter because each base class has its own address within the object, and the
        // caller gets only a void pointer. Text interfaces are offered for editable text alone, so
        // that a button does not present itself as a text field.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        const bool text = role() == QAccessible::EditableText;
        if (text && type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (text && type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return nullptr;
    }

    // Actions: what a click on the control does.
    QStringList actionNames() const override
    {
        const auto control = current();
        return control ? control->actions : QStringList();
    }
    void doAction(const QString& name) override
    {
        int hint = hint_;
        const auto control = current();
        // Refuses a name the control does not offer at this moment, a disabled control and a
        // hidden list. Being scrolled out of view does not stop an action.
        if (!control || !control->enabled || !control->actions.contains(name) || !rows_->shown())
            return;
        // These copies outlive the element if the action leads to its deletion, and the guarded
        // pointer tells afterwards whether the rows object still exists.
        const QPointer<PaintedRows> rows = rows_;
        const QString rowKey = rowKey_;
        const QModelIndex index = rows->indexOf(rowKey, hint);
        // As a click does, the list takes the keyboard focus (which brings a
        // window shown without the focus forward, see the shell's watch).
        rows->view()->setFocus(Qt::OtherFocusReason);
        // The action may change the model; nothing of this element is used after it.
        QWidget* popupBefore = QApplication::activePopupWidget();
        rows->source().act(index, *control, name);
        // One already open before the action equals popupBefore and is not attached. The popup
        // must still be open when act returns, as after QMenu::popup; QMenu::exec returns only
        // once the menu has closed.
        if (QWidget* popup = QApplication::activePopupWidget(); rows && popup != nullptr && popup != popupBefore)
            rows->holdPopup(rowKey, control->key, popup);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Text: the whole note, read only through these; no selection, no caret.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // An end past the text is cut by mid: in a text of 5 characters, 3 to 100 gives the last two.
    // A start past the text gives nothing.
    QString text(int start, int end) const override
    {
        const QString all = fullText();
        if (start < 0 || end < start || start > all.size())
            return {};
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(fullText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

    // Editing: the whole new text goes to the source, as typing would.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    // An empty range removes nothing: offset 1 and "X" turn "abc" into "aXbc".
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override
    {
        QString all = fullText();
        // Stricter than reading: an end past the text rejects the whole edit instead of being cut.
        if (start < 0 || end < start || end > all.size())
            return;
        replaceAll(all.replace(start, end - start, text));
    }

private:
    QWidget* shownPopup() const { return rows_ ? rows_->shownPopup(rowKey_, key_) : nullptr; }
    // Finds the row by its key, which may move hint_, then picks this control from what the source
    // lists for the row's present rectangle. Empty when the view, the row or the control is gone;
    // the other methods take that as their sign to answer with nothing.
    std::optional<PaintedRowControl> current() const
    {
        if (!rows_ || !rows_->view())
            return std::nullopt;
        const QModelIndex index = rows_->indexOf(rowKey_, hint_);
        if (!index.isValid())
            return std::nullopt;
        for (const PaintedRowControl& control : rows_->source().controls(index, rows_->view()->visualRect(index)))
            if (control.key == key_)
                return control;
        return std::nullopt;
    }
    QString fullText() const
    {
        const auto control = current();
        return control ? control->text : QString();
    }
    // All edits end here with the complete new text, so the source never receives a partial
    // change.
    void replaceAll(const QString& text)
    {
        int hint = hint_;
        const auto control = current();
        if (!control || !control->enabled || control->role != QAccessible::EditableText)
            return;
        PaintedRows* rows = rows_;
        rows->source().setText(rows->indexOf(rowKey_, hint), *control, text);
    }

    QPointer<PaintedRows> rows_;
    QString rowKey_;
    QString key_;
    // The row last found, a shortcut only: the key decides. Mutable because const questions
    // refresh it through indexOf.
    mutable int hint_;
};

// One row: a list item whose children are its painted controls.
class RowElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowElement(PaintedRows* rows, QString key, int hint) : rows_(rows), key_(std::move(key)), hint_(hint) {}
    ~RowElement() override
    {
        // child() registered these elements and nothing else deletes them, so without this they
        // would stay in Qt's cache after the row.
        for (const QAccessible::Id id : std::as_const(controls_))
            QAccessible::deleteAccessibleInterface(id);
    }

    const QHash<QString, QAccessible::Id>& controlIDs() const { return controls_; }
    const PaintedRows* owner() const { return rows_; }
    // An invalid index reports row -1, which ListElement::indexOfChild passes on as "not a child".
    int currentRow() const { return index().row(); }

    bool isValid() const override { return index().isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return rows_ && rows_->view() ? rows_->view()->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex at = index();
        if (!at.isValid())
            return nullptr;
        const QPoint point = rows_->view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QList<PaintedRowControl> all = controls(at);
        // Where controls overlap, the one the source lists first wins.
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).rect.contains(point))
                return child(i);
        return nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return rows_ && rows_->view() ? QAccessible::queryAccessibleInterface(rows_->view()) : nullptr;
    }
    // Controls come first, in the source's order, then the popup the row itself holds: with three
    // controls the menu is child 3. childCount and indexOfChild must keep to the same numbering.
    QAccessibleInterface* child(int i) const override
    {
        const QModelIndex at = index();
        const QList<PaintedRowControl> all = at.isValid() ? controls(at) : QList<PaintedRowControl>();
        if (QWidget* popup = shownPopup(); popup != nullptr && i == all.size())
            return QAccessible::queryAccessibleInterface(popup);
        if (i < 0 || i >= all.size())
            return nullptr;
        const QString& key = all.at(i).key;
        // The same key gets the same element again, so a screen reader that holds one keeps it
        // while the row moves or its controls change order.
        if (QAccessibleInterface* made = QAccessible::accessibleInterface(controls_.value(key)))
            return made;
        auto* element = new ControlElement(rows_, key_, key, hint_);
        // Registering hands the element to Qt's cache; the id kept here is what the destructor
        // later deletes it by.
        controls_.insert(key, QAccessible::registerAccessibleInterface(element));
        return element;
    }
    int childCount() const override
    {
        const QModelIndex at = index();
        if (!at.isValid())
            return 0;
        return static_cast<int>(controls(at).size()) + (shownPopup() != nullptr ? 1 : 0);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QModelIndex at = index();
        if (!at.isValid() || child == nullptr)
            return -1;
        if (child->object() != nullptr && child->object() == shownPopup())
            return static_cast<int>(controls(at).size());
        // Control keys must not be empty: here an empty key means that no element matched, and in
        // holdPopup it stands for the row itself.
        QString key;
        for (auto it = controls_.cbegin(); it != controls_.cend() && key.isEmpty(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                key = it.key();
        if (key.isEmpty())
            return -1;
        // The key is looked up in the present list, as positions shift when controls come and go;
        // an element whose control is no longer painted gives -1.
        const QList<PaintedRowControl> all = controls(at);
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).key == key)
                return i;
        return -1;
    }

    QString text(QAccessible::Text t) const override
    {
        const QModelIndex at = index();
        if (!at.isValid())
            return {};
        if (t == QAccessible::Name)
            return rows_->source().name(at);
        if (t == QAccessible::Description)
            return rows_->source().description(at);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const QModelIndex at = index();
        return at.isValid() ? rows_->globalRect(rows_->view()->visualRect(at)) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QModelIndex at = index();
        if (!at.isValid()) {
            state.invalid = true;
            return state;
        }
        const QAbstractItemView* view = rows_->view();
        state.focusable = true;
        // Focused needs the keyboard focus in the view, while active marks the current row even
        // without it.
        state.focused = view->hasFocus() && view->currentIndex() == at;
        state.active = view->currentIndex() == at;
        if (view->selectionMode() != QAbstractItemView::NoSelection) {
            state.selectable = true;
            state.selected = view->selectionModel() && view->selectionModel()->isSelected(at);
        }
        state.invisible = !rows_->shown();
        state.offscreen = rows_->offscreen(view->visualRect(at));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // The row's own action makes it the view's current row, as the arrow
    // keys do; the source may offer more (its context menu).
    QStringList actionNames() const override
    {
        const QModelIndex at = index();
        // The focus action is listed even for a row that is gone, but doAction then does nothing.
        return QStringList{setFocusAction()} + (at.isValid() ? rows_->source().ownActions(at) : QStringList());
    }
    void doAction(const QString& name) override
    {
        const QModelIndex at = index();
        if (!at.isValid() || !rows_->shown())
            return;
        QAbstractItemView* view = rows_->view();
        if (name == setFocusAction()) {
            view->setFocus(Qt::OtherFocusReason);
            view->setCurrentIndex(at);
            view->scrollTo(at);
            return;
        }
        if (!rows_->source().ownActions(at).contains(name))
            return;
        // As a click does, the list takes the keyboard focus; nothing of this
        // element is used after the action.
        const QPointer<PaintedRows> rows = rows_;
        // key_ may be gone with the element after the action, and holdPopup still needs it.
        const QString key = key_;
        view->setFocus(Qt::OtherFocusReason);
        QWidget* popupBefore = QApplication::activePopupWidget();
        rows->source().actOnRow(at, name);
        // Only a popup the action opened is held, and the empty control key makes the row its
        // parent.
        if (QWidget* popup = QApplication::activePopupWidget(); rows && popup != nullptr && popup != popupBefore)
            rows->holdPopup(key, QString(), popup);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Invalid once the view is gone or the key has left the model.
    QModelIndex index() const
    {
        if (!rows_ || !rows_->view())
            return {};
        return rows_->indexOf(key_, hint_);
    }
    // Needs a valid index from index(), which guarantees that rows_ and its view exist.
    QList<PaintedRowControl> controls(const QModelIndex& at) const
    {
        return rows_->source().controls(at, rows_->view()->visualRect(at));
    }
    // The menu the row's own action opened, while it is shown.
    QWidget* shownPopup() const { return rows_ ? rows_->shownPopup(key_, QString()) : nullptr; }

    QPointer<PaintedRows> rows_;
    QString key_;
    mutable int hint_;
    // Control key to element id, filled by child(). Entries stay until the row's element goes, so
    // a control that comes back finds its former element.
    mutable QHash<QString, QAccessible::Id> controls_;
};

// The first request makes and registers the element, later ones find it by key. The row number is
// only its first hint, so the element follows the item when it moves. Null for a row outside the
// model.
QAccessibleInterface* PaintedRows::row(int at)
{
    const QModelIndex found = index(at);
    if (!found.isValid())
        return nullptr;
    const QString key = source_->key(found);
    if (QAccessibleInterface* made = rowOfKey(key))
        return made;
    auto* element = new RowElement(this, key, at);
    rows_.insert(key, QAccessible::registerAccessibleInterface(element));
    return element;
}

// Reports changes only for rows and controls that already have an element; it makes none, since
// nobody has asked about the others. With no assistive technology active it returns before
// touching the source.
void PaintedRows::announce(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!QAccessible::isActive() || rows_.isEmpty())
        return;
    for (int at = topLeft.row(); at <= bottomRight.row(); ++at) {
        // The cast holds because row() is the only place that fills rows_, and it registers
        // nothing but RowElement objects.
        auto* row = static_cast<RowElement*>(rowOfKey(source_->key(index(at))));
        if (row == nullptr)
            continue;
        QAccessibleEvent named(row, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        for (const QAccessible::Id id : row->controlIDs()) {
            QAccessibleInterface* control = QAccessible::accessibleInterface(id);
            if (control == nullptr)
                continue;
            QAccessibleEvent controlNamed(control, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&controlNamed);
            // The flags name the states that may have changed, not their new values, which a
            // listener reads from state(). Both are set each time because the earlier values are
            // not kept for comparison.
            QAccessible::State changed;
            changed.checked = true;
            changed.disabled = true;
            QAccessibleStateChangeEvent stateChanged(control, changed);
            QAccessible::updateAccessibility(&stateChanged);
        }
    }
}

// The view itself: a list whose children are the rows (Qt's own item-view
// elements are not open to extension, so this stands in for them).
class ListElement : public QAccessibleWidget {
public:
    explicit ListElement(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}

    int childCount() const override
    {
        const PaintedRows* rows = PaintedRows::of(widget());
        return rows && rows->shown() ? rows->rowCount() : 0;
    }
    // A hidden list's rows are not counted, but an event Qt sends about
    // one of them (its current row changed) still finds it, reading as not
    // shown.
    QAccessibleInterface* child(int index) const override
    {
        PaintedRows* rows = PaintedRows::of(widget());
        return rows ? rows->row(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Qt may pass an interface of another kind, hence the checked cast. Comparing owners turns
        // away a row of another view, whose number would mean nothing here.
        const auto* row = dynamic_cast<const RowElement*>(child);
        if (row == nullptr || row->owner() == nullptr || row->owner() != PaintedRows::of(widget()))
            return -1;
        return row->currentRow();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const auto* view = static_cast<QAbstractItemView*>(widget());
        const QModelIndex at = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        // Where no row lies under the point, the base class looks among the view's child widgets.
        return at.isValid() ? child(at.row()) : QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override
    {
        const auto* view = static_cast<QAbstractItemView*>(widget());
        // The painted row stands in for the focus, as the view widget itself holds it.
        if (view->hasFocus() && view->currentIndex().isValid())
            return child(view->currentIndex().row());
        return QAccessibleWidget::focusChild();
    }
};

// Returning null passes the object on to Qt's other factories and in the end its built-in
// elements, so views without painted rows are unaffected.
QAccessibleInterface* paintedRowFactory(const QString&, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (view == nullptr || PaintedRows::of(view) == nullptr)
        return nullptr;
    return new ListElement(view);
}

}  // namespace

void installPaintedRowAccessibility(QAbstractItemView& view, std::unique_ptr<PaintedRowSource> source)
{
    // The factory serves the whole process, so the static initialiser installs it on the first
    // call only, however many views follow.
    static const bool installed = [] {
        QAccessible::installFactory(paintedRowFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // A second call for the same view keeps the first source; the new one is destroyed with the
    // argument.
    if (PaintedRows::of(&view) != nullptr)
        return;
    // Not leaked: the view owns it as its QObject parent.
    new PaintedRows(view, std::move(source));
    // An element Qt made for the view before (while it was being built) would
    // hide the rows: drop it, and the next question gets the list.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(&view);
    // If none existed, the query above has just made a ListElement, which is kept; only an element
    // of another kind is dropped.
    if (existing != nullptr && dynamic_cast<ListElement*>(existing) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void holdPaintedRowMenu(QAbstractItemView& view, const QModelIndex& index, QWidget& popup)
{
    // Visibility is tested when children are asked for, so the popup may be handed over before it
    // is shown. Without painted rows the call does nothing.
    if (PaintedRows* rows = PaintedRows::of(&view))
        rows->holdMenuOf(index, &popup);
}

}  // namespace glimmerpad
