/*
 * Shows a list of labelled rows whose highlight follows what a callback reports, not what was last
 * clicked. setRows brings the item model and the parallel vector shown_ up to date, then calls
 * showSelection. A click or arrow key moves the current index, which reaches picked; that hands
 * the row's identifier to the pick callback and calls showSelection again. While the list changes
 * its own rows or selection, settingBack_ is true and picked ignores the resulting signals. rows_
 * and shown_ have to keep the same order, because one row number indexes both.
 */
#include "views/library/selection_list.h"

#include "views/common/painted_row_accessibility.h"
#include "views/common/spoken_text.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>

namespace glimmerpad {

namespace {

// The rows as assistive technology reads them: each by its label (spoken on
// one line), with no controls of its own; a row with a context menu opens it
// by ShowMenu, under the row.
class SelectionRows : public PaintedRowSource {
public:
    explicit SelectionRows(SelectionList& list) : list_(list) {}

    QString key(const QModelIndex& index) const override { return index.data(Qt::UserRole).toString(); }
    QString name(const QModelIndex& index) const override { return index.data(Qt::AccessibleTextRole).toString(); }
    QList<PaintedRowControl> controls(const QModelIndex&, const QRect&) const override { return {}; }
    void act(const QModelIndex&, const PaintedRowControl&, const QString&) override {}
    QStringList ownActions(const QModelIndex&) const override
    {
        return list_.hasMenu() ? QStringList{QAccessibleActionInterface::showMenuAction()} : QStringList();
    }
    void actOnRow(const QModelIndex& index, const QString& action) override
    {
        // Any other action name is ignored. The point is in viewport coordinates, as popupMenu
        // expects.
        if (action == QAccessibleActionInterface::showMenuAction())
            list_.popupMenu(index, list_.visualRect(index).center());
    }

private:
    SelectionList& list_;
};

}  // namespace

SelectionList::SelectionList(QWidget* parent) : QListView(parent)
{
    setModel(&rows_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows differ in height (a Korean title is taller than a Latin one); one
    // size measured on an earlier row would cut the date off the others.
    setUniformItemSizes(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // setModel creates the selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { picked(current); });
    installPaintedRowAccessibility(*this, std::make_unique<SelectionRows>(*this));
}

void SelectionList::setRows(const std::vector<Row>& rows)
{
    // The sizes are compared first because std::equal reads as many elements of shown_ as rows
    // has.
    const bool sameIDs = rows.size() == shown_.size() &&
                         std::equal(rows.begin(), rows.end(), shown_.begin(),
                                    [](const Row& a, const Row& b) { return a.id == b.id; });
    if (sameIDs) {
        // The same rows in the same order: a changed label or icon is that
        // row's change alone.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].label == shown_[i].label && rows[i].iconName == shown_[i].iconName)
                continue;
            QStandardItem* item = rows_.item(static_cast<int>(i));
            if (rows[i].label != shown_[i].label) {
                item->setText(rows[i].label);
                item->setData(spokenText(rows[i].label), Qt::AccessibleTextRole);
            }
            if (rows[i].iconName != shown_[i].iconName)
                item->setIcon(QIcon::fromTheme(rows[i].iconName));
            // The next call compares against shown_, so it must record what the row displays now.
            shown_[i] = rows[i];
        }
    } else {
        // Until the loop ends, shown_ still describes the old rows; the flag keeps a change of the
        // current index in between from being taken for a pick.
        settingBack_ = true;
        rows_.clear();
        for (const Row& row : rows) {
            auto* item = new QStandardItem(QIcon::fromTheme(row.iconName), row.label);
            item->setData(row.id, Qt::UserRole);
            item->setData(spokenText(row.label), Qt::AccessibleTextRole);
            item->setEditable(false);
            rows_.appendRow(item);
        }
        shown_ = rows;
        settingBack_ = false;
    }
    showSelection();
}

void SelectionList::setMenuFactory(std::function<QMenu*(const QString& id)> make)
{
    makeMenu_ = std::move(make);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { popupMenu(indexAt(at), at); });
}

void SelectionList::popupMenu(const QModelIndex& index, const QPoint& at)
{
    // An index over empty space has row -1, for which idAt returns an empty string, so no menu
    // opens there.
    const QString id = idAt(index.row());
    if (id.isEmpty() || !makeMenu_)
        return;
    QMenu* menu = makeMenu_(id);
    // popup returns at once, while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(at));
    holdPaintedRowMenu(*this, index, *menu);
}

QString SelectionList::idAt(int row) const
{
    return row >= 0 && row < static_cast<int>(shown_.size()) ? shown_[static_cast<std::size_t>(row)].id : QString();
}

int SelectionList::rowOf(const QString& id) const
{
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int SelectionList::selectedRow() const
{
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    return chosen.isEmpty() ? -1 : chosen.first().row();
}

void SelectionList::showSelection()
{
    // A missing callback, an empty answer and an identifier not in the list all give row -1, which
    // clears the selection.
    const std::optional<QString> selected = selected_ ? selected_() : std::nullopt;
    const int row = selected ? rowOf(*selected) : -1;
    settingBack_ = true;
    if (row < 0) {
        // This drops the current index as well, so a later click on the same row is a change again
        // and reaches picked.
        selectionModel()->clear();
    } else {
        const QModelIndex index = rows_.index(row, 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    settingBack_ = false;
}

void SelectionList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    // Decided before the base class runs, since that moves the current index to the clicked row.
    // With row 2 current, a click on row 2 changes nothing and is picked below; a click on row 0
    // is picked by currentChanged, and testing afterwards would pick it twice.
    const bool again = event->button() == Qt::LeftButton && at.isValid() && at == currentIndex();
    QListView::mousePressEvent(event);
    // Another row is picked through the current index's change.
    if (again)
        picked(at);
}

void SelectionList::picked(const QModelIndex& index)
{
    if (settingBack_)
        return;
    // The identifier is copied out first, so the callback may rebuild the rows; the index can be
    // stale afterwards and is not used again.
    if (index.isValid() && pick_)
        pick_(index.data(Qt::UserRole).toString());
    showSelection();
}

}  // namespace glimmerpad
