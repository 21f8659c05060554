/*
 * Turns one NotebookModel into the library's columns: projects, works, and a detail area showing
 * the trash, search results, the items list or an empty state. Control runs in a circle: clicks
 * and menu entries call the model, and each widget's refresh() reads the model again and fills its
 * rows anew. The two left columns share the deletion question and a lookup by id, so a menu still
 * open outlives a change of the lists. The items list is painted by a delegate, so the detail
 * column's event filter passes pointer and key events to it and opens note editors. There, text
 * typed for rows about to vanish has to be taken out before the list's model receives its new
 * items.
 */
#include "views/library/library_columns.h"

#include "views/common/saving_controls.h"
#include "views/common/menu_tool_button.h"
#include "model/library/capture_items_model.h"
#include "model/notebook/notebook_model.h"
#include "util/text.h"
#include "views/common/alert_title.h"
#include "views/common/bounded_text_layout.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/empty_state_widget.h"
#include "views/common/painted_row_accessibility.h"
#include "views/common/plain_text.h"
#include "views/common/preview_image_cache.h"
#include "views/library/capture_row_accessibility.h"
#include "views/library/capture_row_delegate.h"
#include "views/library/capture_row_menu.h"
#include "views/library/naming_sheets.h"
#include "views/library/search_items_view.h"
#include "views/library/trash_row_accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>

#include <algorithm>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// The destructive entry of a row menu: enabled while no long work runs and no
// image import waits; it asks with a window-modal question whose destructive
// button runs `confirmed`.
void addDeleteEntry(QMenu* menu, QWidget* column, const NotebookModel& model, const QString& entry,
                    const QString& title, const QString& message, const QString& button,
                    std::function<void()> confirmed)
{
    // The enabled state is read here once; an action already in an open menu does not follow later
    // changes of the model.
    QAction* remove = menu->addAction(entry);
    remove->setEnabled(model.canManageBackup() && !model.importDraft());
    // The capture is by value because the strings are references that may be gone when the entry
    // is triggered. With `column` as context, the connection ends together with the column.
    QObject::connect(remove, &QAction::triggered, column, [=] {
        // The box starts without a text. The message carries a name the person typed, and
        // QMessageBox by default shows text that looks like markup as rich text, so it goes in
        // through setPlainMessage instead.
        auto* box = new QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, column->window());
        setPlainMessage(box, message);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        keepTitleWhole(*box);
        QPushButton* destructive = box->addButton(button, QMessageBox::DestructiveRole);
        // The cancel button is the default, so Return pressed at once deletes nothing. As the one
        // button with the reject role it also answers Escape.
        box->setDefaultButton(box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole));
        // Compares the button itself, not a result code: cancelling, or dismissing with Escape,
        // arrives here too and must not run `confirmed`.
        QObject::connect(box, &QMessageBox::buttonClicked, box, [destructive, confirmed](QAbstractButton* pressed) {
            if (pressed == destructive)
                confirmed();
        });
        // open() returns at once and the answer comes later through the signal, so no nested event
        // loop runs while the model may change. The box deletes itself on closing.
        box->open();
    });
}

// Changes a copy of the label's own font, so that family and size stay those of the surrounding
// widgets and the weight alone differs.
QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(8, 6, 8, 2);
    return label;
}

}  // namespace

// The list holds no selection of its own making: it asks the model which id is selected and hands
// a pick back to it. A selection made elsewhere therefore shows here as well.
ProjectsColumn::ProjectsColumn(NotebookModel& model, QWidget* parent)
    : QWidget(parent), model_(model), list_(new SelectionList(this)),
      trash_(new QPushButton(QIcon::fromTheme(QStringLiteral("user-trash")), QStringLiteral("휴지통"), this)),
      add_(new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QStringLiteral("프로젝트 추가"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sectionHeader(QStringLiteral("프로젝트"), this));
    layout->addWidget(list_, 1);
    layout->addWidget(trash_);
    layout->addWidget(add_);
    list_->setAccessibleName(QStringLiteral("프로젝트 목록"));
    list_->setSelectedSource([this] { return model_.selectedProjectID(); });
    list_->setOnPick([this](const QString& id) { model_.selectProject(id); });
    // A toggle: with the trash already showing, a second click leaves it again.
    connect(trash_, &QPushButton::clicked, this, [this] { model_.setShowingTrash(!model_.showingTrash()); });
    list_->setMenuFactory([this](const QString& id) { return makeMenu(id, this); });
    // Filled last, when the selection source, the pick handler and the menu factory are all in
    // place for the first rows.
    refresh();
}

// Builds a menu owned by `parent`. Its actions keep the project's id and a copy of its name, not a
// pointer into projects(), because the model may replace that list while the menu or its question
// is open. An id not found leaves the name empty.
QMenu* ProjectsColumn::makeMenu(const QString& projectID, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    QString name;
    for (const quillstone::Project& project : model_.projects())
        if (project.id == projectID)
            name = project.name;
    // The actions capture the model's address rather than this const object. The column is needed
    // non-const as the connections' context and as the way to the window the dialogs belong to.
    NotebookModel* const m = &model_;
    QWidget* const column = const_cast<ProjectsColumn*>(this);
    connect(menu->addAction(QStringLiteral("이름 바꾸기…")), &QAction::triggered, column,
            [m, column, rename = rename_, projectID, name] {
                // A rename handler, if one was set when the menu was built, takes over entirely;
                // without one, the name sheet opens on the column's window.
                if (rename)
                    return rename(projectID, name);
                // An error left by an earlier action is cleared before the sheet opens, so that it
                // is not taken for the result of this rename.
                m->setErrorMessage(std::nullopt);
                (new ProjectNameView(*m, projectID, name, column->window()))->open();
            });
    // The project is moved to the trash by the last argument alone, which addDeleteEntry runs
    // after the person has confirmed.
    addDeleteEntry(menu, column, model_, QStringLiteral("프로젝트 삭제…"), QStringLiteral("프로젝트를 휴지통으로 옮길까요?"),
                   QStringLiteral("‘") + quillstone::isolatedName(name) +
                       QStringLiteral("’의 캡처와 메모는 휴지통에서 복원할 수 있습니다. 전용키와 새 전송은 중지됩니다. "
                                      "이미 시작된 전송은 완료될 수 있으며 Linear의 이슈는 삭제하지 않습니다."),
                   QStringLiteral("프로젝트 삭제"), [m, projectID] { m->trashProject(projectID); });
    // Runs after the last entry is added, so that renaming and deleting are both covered by the
    // reason against saving; an entry added below this loop would be missed.
    for (QAction* action : menu->actions())
        disableWhileUnsaved(*menu, action, model_.savingUnavailableReason());
    return menu;
}

// Replaces the whole list of rows instead of comparing with the last one. The add button is
// brought up to date here too, as whether saving is possible may change with the model.
void ProjectsColumn::refresh()
{
    std::vector<SelectionList::Row> rows;
    for (const quillstone::Project& project : model_.projects())
        rows.push_back({project.id, project.name, QStringLiteral("folder")});
    list_->setRows(rows);
    enableForSaving(add_, true, model_.savingUnavailableReason());
}

// Works like the projects column, with a sort menu in the header. The order itself is the model's:
// the rows come from displayedWorks() as they stand, and nothing is sorted here.
WorksColumn::WorksColumn(NotebookModel& model, QWidget* parent)
    : QWidget(parent), model_(model), list_(new SelectionList(this)), sort_(new MenuToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(sectionHeader(QStringLiteral("작업"), this), 1);
    sort_->setText(QStringLiteral("작업 정렬"));
    // The button has no action of its own, so pressing it opens the menu at once.
    sort_->setPopupMode(QToolButton::InstantPopup);
    // Tab reaches the button, but a click on it does not take the keyboard focus from where the
    // person was typing.
    sort_->setFocusPolicy(Qt::TabFocus);
    auto* sorts = new QMenu(sort_);
    for (WorkSort sort : allWorkSorts) {
        // The entry's text doubles as its key: the marks are set below by comparing it with
        // rawValue() of the current sort. Text changed for display alone would leave the entry
        // unmarked.
        QAction* entry = sorts->addAction(rawValue(sort));
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, sort] { model_.setWorkSort(sort); });
    }
    // Marks are worked out each time the menu opens. Triggering a checkable action flips its own
    // mark, so choosing the current sort again would otherwise leave it unmarked, and a sort set
    // elsewhere would not show.
    connect(sorts, &QMenu::aboutToShow, this, [this, sorts] {
        for (QAction* entry : sorts->actions())
            entry->setChecked(entry->text() == rawValue(model_.workSort()));
    });
    sort_->setMenu(sorts);
    header->addWidget(sort_);
    layout->addLayout(header);
    layout->addWidget(list_, 1);
    list_->setAccessibleName(QStringLiteral("작업 목록"));
    list_->setMenuFactory([this](const QString& id) { return makeMenu(id, this); });
    list_->setSelectedSource([this] { return model_.selectedWorkID(); });
    list_->setOnPick([this](const QString& id) { model_.selectWork(id); });
    refresh();
}

// As in the projects column, the actions carry the id and a copy of the title. The title is looked
// up among the displayed works; for an id not there it stays empty.
QMenu* WorksColumn::makeMenu(const QString& workID, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    QString title;
    for (const quillstone::Work& work : model_.displayedWorks())
        if (work.id == workID)
            title = work.title;
    // A work without an entry in workDetails() counts as not pinned, so its menu offers pinning.
    const auto details = model_.workDetails().constFind(workID);
    const bool pinned = details != model_.workDetails().constEnd() && details->isPinned;
    NotebookModel* const m = &model_;
    QWidget* const column = const_cast<WorksColumn*>(this);
    connect(menu->addAction(QStringLiteral("이름 바꾸기")), &QAction::triggered, column,
            [m, column, rename = rename_, workID, title] {
                if (rename)
                    return rename(workID, title);
                (new WorkNameView(*m, workID, title, column->window()))->open();
            });
    // The label and the effect use the same `pinned` read when the menu was built. If the state
    // changes while the menu is open, the entry still does what its text says instead of toggling
    // the newer state.
    connect(menu->addAction(pinned ? QStringLiteral("고정 해제") : QStringLiteral("목록 위에 고정")),
            &QAction::triggered, column, [m, workID, pinned] { m->setWorkPinned(workID, !pinned); });
    // The offset counts places in the list: -1 moves a work one up, 1 one down. The model decides
    // whether that place exists, so an entry that would lead past an end can be shown disabled.
    for (const auto& [text, offset] : {std::pair{"위로 이동", -1}, std::pair{"아래로 이동", 1}}) {
        QAction* move = menu->addAction(QString::fromUtf8(text));
        move->setEnabled(model_.canMoveWork(workID, offset));
        connect(move, &QAction::triggered, column, [m, workID, offset] { m->moveWork(workID, offset); });
    }
    menu->addSeparator();
    addDeleteEntry(menu, column, model_, QStringLiteral("작업 삭제…"), QStringLiteral("작업을 휴지통으로 옮길까요?"),
                   QStringLiteral("‘") + quillstone::isolatedName(title) +
                       QStringLiteral("’의 캡처와 메모는 휴지통에서 복원할 수 있습니다. 새 전송은 중지되지만 이미 시작된 "
                                      "전송은 완료될 수 있습니다. Linear의 이슈는 삭제하지 않습니다."),
                   QStringLiteral("작업 삭제"), [m, workID] { m->trashWork(workID); });
    // After the last entry again, so that moving, pinning and deleting are covered as well as
    // renaming. The separator is an action too and passes through the loop.
    for (QAction* action : menu->actions())
        disableWhileUnsaved(*menu, action, model_.savingUnavailableReason());
    return menu;
}

void WorksColumn::refresh()
{
    std::vector<SelectionList::Row> rows;
    // Collects the dates of the works shown now and replaces shownDates_ at the end, so that dates
    // of works no longer listed do not pile up.
    QHash<QString, ShownDate> dates;
    for (const quillstone::Work& work : model_.displayedWorks()) {
        const auto details = model_.workDetails().constFind(work.id);
        const bool known = details != model_.workDetails().constEnd();
        // A work without details yet shows its creation time as its date.
        const QDateTime modified = known ? details->modifiedAt : work.createdAt;
        // A date in local time costs a look at the time zone: only a changed
        // one is written out again.
        ShownDate date = shownDates_.value(work.id);
        // For a work seen first, value() gives an empty entry, so the text is written. On the next
        // refresh with the same time the stored text is reused; a changed time, as after an edit,
        // writes it again.
        if (date.text.isEmpty() || date.at != modified)
            date = {modified, QLocale().toString(modified.toLocalTime(), QLocale::ShortFormat)};
        rows.push_back({work.id, quillstone::isolatedName(work.title) + QStringLiteral("\n수정 ") + date.text,
                        known && details->isPinned ? QStringLiteral("view-pin") : QString()});
        // Moved only after the row above has copied the text out of it.
        dates.insert(work.id, std::move(date));
    }
    shownDates_ = std::move(dates);
    list_->setRows(rows);
}

namespace {

// The trash rows that carry buttons, at least as high as the buttons.
constexpr int kButtonRowRole = Qt::UserRole + 1;
// A lower limit, not a fixed height: in fitRows() a row whose text needs 30 becomes 44 high, while
// one that needs 70 stays at 70.
constexpr int kButtonRowHeight = 44;
// A trash row's identity for assistive technology: the kind and id of what
// it shows, or a header's or note's text.
constexpr int kRowKeyRole = Qt::UserRole + 2;

}  // namespace

// A stack of two pages, the empty state first and the list with its title second. refresh() shows
// the second by its index, so the order of the addWidget calls matters.
TrashItemsView::TrashItemsView(NotebookModel& model, QWidget* parent)
    : QStackedWidget(parent), model_(model),
      empty_(new EmptyStateWidget(QStringLiteral("user-trash"), QStringLiteral("휴지통이 비어 있습니다"), QString(), this)),
      title_(plainLabel(QString(), this)), rows_(new QStandardItemModel(this))
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.2);
    title_->setFont(headline);
    title_->setContentsMargins(12, 8, 12, 4);
    layout->addWidget(title_);
    list_ = new QListView(page);
    list_->setModel(rows_);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setWordWrap(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport is watched, not the list: a scroll bar that appears narrows the viewport alone,
    // and the wrapped heights depend on that width.
    list_->viewport()->installEventFilter(this);
    list_->setAccessibleName(QStringLiteral("휴지통 목록"));
    installTrashRowAccessibility(*list_, kRowKeyRole);
    layout->addWidget(list_, 1);
    addWidget(empty_);
    addWidget(page);
}

// Fits the rows and then lets the event go on, so that the list still does its own work for the
// new size.
bool TrashItemsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        fitRows();
    return QStackedWidget::eventFilter(watched, event);
}

void TrashItemsView::fitRows()
{
    // A list that wraps its rows lays a wrapped row out at one line's height
    // and paints it at its wrapped height, over the row below (a selected
    // row's highlight covers the next section's header): every row gets the
    // height its text takes at the list's width, and a row with buttons at
    // least the buttons' height.
    const int width = list_->viewport()->width();
    // A viewport without a width gives nothing to wrap at. The heights stay as they are until its
    // resize event brings a real width.
    if (width <= 0)
        return;
    // The same margin Qt's common style leaves beside an item's text; with a smaller one the text
    // would be measured wider than it is painted, and a last line could be cut off.
    const int margin = list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1;
    const int iconWidth = list_->iconSize().isValid()
                              ? list_->iconSize().width()
                              : list_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list_);
    for (int row = 0; row < rows_->rowCount(); ++row) {
        QStandardItem* item = rows_->item(row);
        // The width left for the text. With a viewport of 300, a margin of 3 and an icon of 16, a
        // row with an icon has 300 - 6 - (16 + 6) = 272, and one without has 294.
        const int room = width - 2 * margin - (item->icon().isNull() ? 0 : iconWidth + 2 * margin);
        // Bold headers are wider and may wrap earlier, so a row is measured in its own font if it
        // has one, else in the list's.
        const QFontMetrics metrics(item->data(Qt::FontRole).isValid() ? item->font() : list_->font());
        // The rectangle is far taller than a row gets, so that the width alone shapes the result.
        // The width is kept at 1 or more for a list narrower than its margins and icon.
        int height =
            metrics.boundingRect(QRect(0, 0, std::max(room, 1), 100000), Qt::TextWordWrap, item->text()).height() +
            2 * margin;
        if (item->data(kButtonRowRole).toBool())
            height = std::max(height, kButtonRowHeight);
        // Setting a size hint makes the view lay out its rows again, which can resize the viewport
        // and lead back here. Leaving equal heights alone lets that come to rest.
        if (item->sizeHint() != QSize(0, height))
            item->setSizeHint(QSize(0, height));
    }
}

// Builds the rows from nothing each time: first all the rows, then the button widgets on them,
// then the heights, which need both the text and the mark for buttons.
void TrashItemsView::refresh()
{
    // The reset of the model makes the view drop the widgets it holds for its rows, buttons
    // included; the pointers in buttons_ must go in the same step.
    rows_->clear();
    buttons_.clear();
    const bool nothing = model_.trashedProjects().empty() && model_.trashedWorks().empty() && model_.trashedItems().empty();
    // Said only once the trash was read.
    if (nothing && !model_.readingTrash()) {
        // While the trash is still being read, this branch is passed by and the list page shows
        // its title without rows.
        setCurrentWidget(empty_);
        return;
    }
    title_->setText(QStringLiteral("휴지통 · ") + quillstone::isolatedName(model_.currentProjectName()));
    // A row with buttons gets them in a widget laid over its text's right end.
    std::vector<std::pair<int, QList<QPushButton*>>> buttons;
    // Appends a row and merely notes which buttons belong to it. Row numbers noted this way stay
    // right because rows are added at the end and none is inserted or removed before the widgets
    // are set.
    auto add = [this, &buttons](const QString& text, bool header = false, const QString& icon = {},
                                QList<QPushButton*> rowButtons = {}, const QString& key = {}) {
        auto* item = new QStandardItem(QIcon::fromTheme(icon), text);
        // Rows that show a project, work or item pass a key such as "work:" plus the id, so that
        // two with the same title stay distinct, as do a project and a work with the same id.
        // Headers and notes fall back to their text.
        item->setData(key.isEmpty() ? text : key, kRowKeyRole);
        QFont font = item->font();
        font.setBold(header);
        item->setFont(font);
        // A header can be read but not selected, so the highlight stays on the other rows.
        item->setFlags(header ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(!rowButtons.isEmpty(), kButtonRowRole);
        rows_->appendRow(item);
        if (!rowButtons.isEmpty())
            buttons.emplace_back(rows_->rowCount() - 1, rowButtons);
    };
    NotebookModel* const m = &model_;
    // Makes a button without a parent; the row's holder adopts it when its layout takes it in
    // below. The click is bound to this view, so an action does not run once the view is gone.
    auto button = [this](const QString& text, const QString& accessibleName, bool enabled,
                         std::function<void()> action) {
        auto* b = new QPushButton(text);
        buttons_.append(b);
        // Many rows carry the same button text, so callers can pass a name that includes the
        // title. An empty one falls back to the visible text.
        b->setAccessibleName(accessibleName.isEmpty() ? text : accessibleName);
        b->setEnabled(enabled);
        connect(b, &QPushButton::clicked, this, std::move(action));
        return b;
    };
    // As for deleting; a library open for reading only restores nothing.
    const bool canRestore = model_.canManageBackup() && !model_.importDraft() && !model_.savingUnavailableReason();
    if (!model_.trashedProjects().empty()) {
        add(QStringLiteral("삭제한 프로젝트"), true);
        add(QStringLiteral("복원하면 연결과 남아 있는 전용키를 다시 사용합니다. 전송은 자동으로 재개하지 않습니다."));
        for (const quillstone::Project& project : model_.trashedProjects()) {
            const QString id = project.id;
            QList<QPushButton*> row;
            // value() gives 0 for a project without a shortcut, and then there is no release
            // button. With slot 3 the button reads "Ctrl+Alt+Super+3 해제", and clicking it sets the
            // slot back to 0.
            if (const int slot = model_.shortcutSlots().value(id); slot >= 1)
                row << button(QStringLiteral("Ctrl+Alt+Super+") + QString::number(slot) + QStringLiteral(" 해제"),
                              project.name + QStringLiteral(" 전용키 해제"), model_.canEditShortcuts(),
                              [m, id] { m->setShortcut(id, 0); });
            row << button(QStringLiteral("프로젝트 복원"), project.name + QStringLiteral(" 프로젝트 복원"), canRestore,
                          [m, id] { m->restoreProject(id); });
            add(project.name, false, QStringLiteral("folder"), row, QStringLiteral("project:") + id);
        }
    }
    if (!model_.trashedWorks().empty()) {
        add(QStringLiteral("현재 프로젝트의 작업"), true);
        add(QStringLiteral("복원해도 취소한 전송은 다시 시작하지 않습니다."));
        for (const quillstone::Work& work : model_.trashedWorks()) {
            const QString id = work.id;
            add(work.title, false, {},
                {button(QStringLiteral("작업 복원"), work.title + QStringLiteral(" 작업 복원"), canRestore,
                        [m, id] { m->restoreWork(id); })},
                QStringLiteral("work:") + id);
        }
    }
    if (!model_.trashedItems().empty()) {
        add(QStringLiteral("현재 프로젝트의 항목"), true);
        for (const quillstone::TrashedItemPreview& item : model_.trashedItems()) {
            const QString label = item.hasImage ? QStringLiteral("이미지와 메모") : QStringLiteral("메모");
            const QString note = item.noteStart.isEmpty() ? QStringLiteral("설명 없는 이미지")
                                                          : BoundedTextLayout::excerpt(item.noteStart, 4, NotebookModel::kTrashNoteCodePoints - 1);
            const QString id = item.id;
            add(label + QLatin1Char('\n') + note, false,
                item.hasImage ? QStringLiteral("image-x-generic") : QStringLiteral("text-x-generic"),
                {button(QStringLiteral("복원"), {}, true, [m, id] { m->restoreItem(id); })},
                QStringLiteral("item:") + id);
        }
    }
    // The view takes ownership of each holder. The stretch pushes the buttons to the right, and
    // the translucent background lets the row's text and highlight show through on the left.
    for (auto& [row, rowButtons] : buttons) {
        auto* holder = new QWidget;
        holder->setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 8, 0);
        layout->addStretch(1);
        for (QPushButton* b : rowButtons)
            layout->addWidget(b);
        list_->setIndexWidget(rows_->index(row, 0), holder);
    }
    // Last of the steps on the rows: the heights depend on the texts and on kButtonRowRole, and a
    // refresh need not come with a resize event that would set them.
    fitRows();
    setCurrentIndex(1);
}

// The order of the tests is the priority: an open trash hides a search still set, and a search
// hides the items even if it finds nothing. The empty state is left when none of them applies.
DetailColumn::Page DetailColumn::pageFor(const NotebookModel& model)
{
    if (model.showingTrash())
        return Page::trash;
    if (model.hasSearch())
        return Page::search;
    if (!model.items().empty())
        return Page::items;
    return Page::empty;
}

DetailColumn::DetailColumn(NotebookModel& model, QWidget* parent)
    : QStackedWidget(parent), model_(model), trash_(new TrashItemsView(model, this)),
      search_(new SearchItemsView(model, this)), searchPage_(new QStackedWidget(this)),
      searchEmpty_(new EmptyStateWidget(QStringLiteral("edit-find"), QStringLiteral("일치하는 결과가 없습니다"), QString(),
                                        this)),
      items_(new QListView(this)), itemsModel_(new CaptureItemsModel(this)),
      delegate_(new CaptureRowDelegate(model, PreviewImageCache::shared(), this)),
      empty_(new EmptyStateWidget(QStringLiteral("document-edit"), QStringLiteral("작업에 메모를 쌓아 보세요"),
                                  QStringLiteral("캡처와 설명을 함께 쌓거나, 메모를 먼저 적고 캡처를 붙일 수 있습니다."),
                                  this))
{
    // The page order follows Page.
    searchPage_->addWidget(search_);
    // A search without results gets its own page inside the search page, with a button that clears
    // the search, so that the person does not end up at the text inviting a first note.
    searchPage_->addWidget(searchEmpty_);
    searchEmpty_->setAction(QStringLiteral("검색·필터 지우기"), QString(), [this] { model_.clearSearch(); });
    addWidget(trash_);
    addWidget(searchPage_);
    addWidget(items_);
    addWidget(empty_);

    items_->setModel(itemsModel_);
    items_->setItemDelegate(delegate_);
    // A typed note changes its row alone.
    connect(&model_, &NotebookModel::noteChanged, this, [this] { itemsModel_->setDrafts(model_.editorDrafts()); });
    installCaptureRowAccessibility(*items_, *delegate_, model_);
    items_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are laid out 40 at a time, so a long list appears before all its heights are known: 100
    // rows take three passes, of 40, 40 and 20.
    items_->setLayoutMode(QListView::Batched);
    items_->setBatchSize(40);
    items_->setResizeMode(QListView::Adjust);
    items_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A click on a note opens its editor (eventFilter), never the view after
    // its double-click wait.
    items_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // Keys arrive at the list itself, mouse events at its viewport, so the filter is installed on
    // both.
    items_->installEventFilter(this);
    items_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(items_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (const quillstone::CaptureItem* item = itemsModel_->item(items_->indexAt(at).row()))
            popupItemMenu(item->id, at);
    });
    CaptureRowDelegate::Hooks hooks;
    hooks.openMenu = [this](const QString& itemID, const QPoint& at) { popupItemMenu(itemID, at); };
    // A list laid out in batches hides, for a moment, the editors of the rows
    // its first batch does not reach; the focus leaves a hidden editor for
    // good, and the keys typed on (a preview arriving, a row growing) go to
    // the list. While a note is open the rows are laid out in one pass.
    hooks.editorOpened = [this] { items_->setLayoutMode(QListView::SinglePass); };
    // The counterpart of editorOpened above: once the editor closes, a long list goes back to
    // layout in batches.
    connect(delegate_, &QAbstractItemDelegate::closeEditor, items_,
            [this] { items_->setLayoutMode(QListView::Batched); });
    delegate_->setHooks(hooks);
    items_->viewport()->installEventFilter(this);
    // Tells the model which item is current, whether by click or arrow key. The comparison breaks
    // the circle with scrollToSelectedItem(), which sets the current row from the model's own
    // selection.
    connect(items_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (const quillstone::CaptureItem* item = itemsModel_->item(current.row()))
            if (model_.selectedItemID() != item->id)
                model_.setSelectedItemID(item->id);
    });

    empty_->setAction(QStringLiteral("메모 추가"), QStringLiteral("document-new"), [this] { model_.addNote(); });
    // "메모 추가" is the prominent one; "이미지 추가" follows it in the default style.
    empty_->actionButton()->setFlat(false);
    empty_->actionButton()->setDefault(true);
    addImage_ = new QPushButton(QStringLiteral("이미지 추가"), empty_);
    // Placed by the position of the existing action button, so the two stay neighbours whatever
    // else the empty state's layout holds.
    if (auto* layout = qobject_cast<QBoxLayout*>(empty_->layout()))
        layout->insertWidget(layout->indexOf(empty_->actionButton()) + 1, addImage_, 0, Qt::AlignLeft);
    connect(addImage_, &QPushButton::clicked, this, [this] { model_.chooseImages(std::nullopt); });
    refresh();
}

bool DetailColumn::eventFilter(QObject* watched, QEvent* event)
{
    // The view hands presses and releases to the delegate, but not moves.
    if (watched == items_->viewport() && event->type() == QEvent::MouseMove)
        delegate_->pointerMoved(static_cast<QMouseEvent*>(event)->position().toPoint());
    // Each press replaces the remembered one. A press beside a note, with another button or with a
    // modifier stores nothing, so its release opens no editor.
    if (watched == items_->viewport() && event->type() == QEvent::MouseButtonPress)
        notePress_ = notePressAt(*static_cast<QMouseEvent*>(event));
    if (watched == items_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // One click on a row's note, selected or not, opens its editor with
        // the keyboard focus in it and the caret where the click was, before
        // any later event is handled: the keys typed at once after the click
        // are the note's, in order, none left to the list.
        const auto release = static_cast<QMouseEvent*>(event);
        // Taken out as it is read, so that one press serves one release.
        const std::optional<NotePress> press = std::exchange(notePress_, std::nullopt);
        const std::optional<NotePress> at = notePressAt(*release);
        // Both ends have to lie on the note of the same row: pressing on row 2 and letting go on
        // row 3 opens nothing.
        if (press && at && at->row == press->row)
            editNote(press->row, release->position().toPoint());
        // A press the delegate took on a row is finished on that row, even when the pointer has
        // left it; the view would offer the release to the row under the pointer, and the pressed
        // one would stay pressed.
        const QModelIndex pressed = delegate_->pressedRow();
        if (pressed.isValid()) {
            QStyleOptionViewItem option;
            option.initFrom(items_);
            option.rect = items_->visualRect(pressed);
            delegate_->editorEvent(event, itemsModel_, option, pressed);
            // The delegate has had the release directly; passed on, it could reach it through the
            // view a second time.
            return true;
        }
    }
    if (watched == items_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The Menu key and Shift+F10 both ask for a context menu. They are handled here because
        // the keyboard menu also holds the row's painted buttons.
        const bool menuKey = key->key() == Qt::Key_Menu ||
                             (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        if (menuKey && items_->currentIndex().isValid()) {
            if (QMenu* menu = makeKeyboardMenu(items_->currentIndex().row())) {
                const QRect row = items_->visualRect(items_->currentIndex());
                menu->setAttribute(Qt::WA_DeleteOnClose);
                // Without a pointer to go by, the menu opens a little inside the row's top left
                // corner.
                menu->popup(items_->viewport()->mapToGlobal(row.topLeft() + QPoint(24, 24)));
                holdPaintedRowMenu(*items_, items_->currentIndex(), *menu);
            }
            return true;
        }
        // Return counts as a wish to edit here, whatever the view's edit triggers are; edit()
        // called directly does not depend on them.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && items_->currentIndex().isValid()) {
            items_->edit(items_->currentIndex());
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

// Gives the row whose note lies under a plain left click, else nothing. The index is tested before
// noteRect() is asked, and it is kept as a persistent one because rows may move between press and
// release.
std::optional<DetailColumn::NotePress> DetailColumn::notePressAt(const QMouseEvent& event) const
{
    const QPoint at = event.position().toPoint();
    const QModelIndex index = items_->indexAt(at);
    if (event.button() != Qt::LeftButton || event.modifiers() != Qt::NoModifier || !index.isValid() ||
        !delegate_->noteRect(items_->visualRect(index), index).contains(at))
        return std::nullopt;
    return NotePress{QPersistentModelIndex(index)};
}

// Opens the note's editor and, given a click in viewport coordinates, puts the caret there. The
// row may have gone since it was remembered, and a hidden list opens no editor.
void DetailColumn::editNote(const QPersistentModelIndex& row, std::optional<QPoint> clicked)
{
    if (!row.isValid() || !items_->isVisible())
        return;
    // Making the row current can tell the model of a new selection before the editor exists. The
    // persistent index follows the row if the list changes on the way.
    items_->setCurrentIndex(row);
    items_->edit(row);
    // The delegate is asked for the editor since edit() does not return it; there may be none, and
    // then nothing is focused.
    CaptureNoteEditor* editor = delegate_->openEditor();
    if (!editor)
        return;
    CaptureNoteTextView* text = editor->textView();
    text->setFocus(Qt::MouseFocusReason);
    if (!clicked)
        return;
    // The editor was just made: its parts take their sizes now, so that the
    // text is laid out at the width it shows before the click is placed.
    if (QLayout* layout = editor->layout())
        layout->activate();
    // The click was measured in the list, the caret is placed in the editor's text. A click that
    // falls outside the text's viewport leaves the caret where the editor put it.
    const QPoint inText = text->viewport()->mapFrom(items_->viewport(), *clicked);
    if (text->viewport()->rect().contains(inText))
        text->setTextCursor(text->cursorForPosition(inText));
}

// Looks the item up again by its id, so a request for a row that has gone meanwhile opens nothing.
// The menu deletes itself on closing; without that, each one opened would stay as a child of this
// column.
void DetailColumn::popupItemMenu(const QString& itemID, const QPoint& viewportPos)
{
    const quillstone::CaptureItem* item = itemsModel_->item(itemsModel_->rowOf(itemID));
    if (item == nullptr)
        return;
    QMenu* menu = makeCaptureRowMenu(model_, *item, this, reveal_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(items_->viewport()->mapToGlobal(viewportPos));
    holdPaintedRowMenu(*items_, itemsModel_->index(itemsModel_->rowOf(itemID)), *menu);
}

// The buttons in a row are painted, not widgets, so Tab cannot reach them. This menu offers them
// as entries above the usual ones. The caller shows it and arranges for its deletion.
QMenu* DetailColumn::makeKeyboardMenu(int row)
{
    const quillstone::CaptureItem* item = itemsModel_->item(row);
    if (item == nullptr)
        return nullptr;
    const QModelIndex index = itemsModel_->index(row);
    QMenu* menu = makeCaptureRowMenu(model_, *item, this, reveal_);
    // Remembered before anything is added, as the place to insert in front of. An empty menu gives
    // null here, and then the entries are appended.
    QAction* first = menu->actions().value(0);
    QList<QAction*> buttons;
    for (const CaptureRowDelegate::Button& b : delegate_->buttons(items_->visualRect(index), index)) {
        // The menu button would open the menu already open, and a drag handle has no meaning
        // without a pointer.
        if (b.control == CaptureRowDelegate::Control::menu || b.control == CaptureRowDelegate::Control::dragHandle)
            continue;
        auto* action = new QAction(b.text, menu);
        action->setEnabled(b.enabled);
        // The menu may stay open while the list changes. The persistent index follows the row to
        // its new place or turns invalid, and then the entry does nothing.
        const QPersistentModelIndex at(index);
        const auto control = b.control;
        connect(action, &QAction::triggered, this, [this, at, control] {
            if (at.isValid())
                delegate_->activate(control, at);
        });
        buttons << action;
    }
    // The buttons go in first and the separator after them, both before `first`, which gives
    // buttons, separator, usual entries. Without buttons there is no separator.
    menu->insertActions(first, buttons);
    if (!buttons.isEmpty())
        menu->insertSeparator(first);
    return menu;
}

// Trash and search results are refreshed only while their page is the one to show; the items list
// is kept current behind them as well, so its model is right when they close.
void DetailColumn::refresh()
{
    const Page page = pageFor(model_);
    if (page == Page::trash)
        trash_->refresh();
    if (page == Page::search) {
        search_->refresh();
        searchEmpty_->explanationLabel()->setText(rawValue(model_.searchScope()) +
                                                  QStringLiteral("에서 검색했습니다. 검색어나 필터를 바꿔 보세요."));
        searchPage_->setCurrentWidget(search_->hasResults() ? static_cast<QWidget*>(search_) : searchEmpty_);
    }
    // Has to run before setItems(): it needs the vanishing rows, their numbers and an editor still
    // open in one of them, and new items take all of these away.
    holdTextOfRowsGone();
    itemsModel_->setItems(model_.items());
    // Set after the items, so that drafts meet the rows they belong to.
    itemsModel_->setDrafts(model_.editorDrafts());
    // Unchanged rows whose images may have changed: painted (and so loaded)
    // again.
    if (std::exchange(imageGeneration_, model_.imageGeneration()) != model_.imageGeneration())
        items_->viewport()->update();
    // A library open for reading only takes no new items: the buttons say why.
    const std::optional<QString> unsaved = model_.savingUnavailableReason();
    // A running import blocks adding images but not adding a note, so the two buttons can differ.
    addImage_->setEnabled(!model_.isImporting() && !unsaved);
    empty_->actionButton()->setEnabled(!unsaved);
    for (QPushButton* button : {addImage_, empty_->actionButton()})
        button->setToolTip(unsaved.value_or(QString()));
    // The enum's value is the page's index, so a page added to Page needs its widget added at the
    // same place in the constructor.
    setCurrentIndex(static_cast<int>(page));
    // Comes after the new items are set, since the selected item may be one that has just arrived.
    scrollToSelectedItem();
}

// Hands on text typed in rows whose items are gone, one item at a time, through holdText_. The
// lists of the model and of itemsModel_ differ at this moment: the model has lost the items, the
// rows still show them.
void DetailColumn::holdTextOfRowsGone()
{
    const QMap<QString, QString>& gone = model_.unwritableNotesOfItemsGone();
    for (auto kept = gone.cbegin(); kept != gone.cend(); ++kept) {
        const int row = itemsModel_->rowOf(kept.key());
        // Told once, while the row still shows: text typed elsewhere (the
        // sidebar) stays where it was typed.
        if (row < 0 || !delegate_->typedIn(kept.key()))
            continue;
        // Read from the row while it exists; the held text is labelled with the number the person
        // last saw.
        const qint64 number = itemsModel_->index(row).data(CaptureItemsModel::NumberRole).toLongLong();
        // The open editor holds the newest text; one closed already (the
        // focus went elsewhere) left it with the model.
        const CaptureRowDelegate::HeldText held = delegate_->takeEditor(kept.key())
                                                      .value_or(CaptureRowDelegate::HeldText{
                                                          kept.value(), static_cast<int>(kept.value().size()), false});
        // An empty text needs no keeping, but a composition under way counts as text even with
        // nothing else typed. A closed editor's text comes with the caret at its end and without
        // the focus.
        if (holdText_ && (!held.text.isEmpty() || !held.preedit.isEmpty()))
            holdText_(kept.key(), number, held.text, held.cursor, held.focused, held.preedit);
    }
}

// Brings a newly selected item into view once. Later refreshes with the same selection leave the
// scroll position alone, so a person who scrolled away is not pulled back.
void DetailColumn::scrollToSelectedItem()
{
    const std::optional<QString>& selected = model_.selectedItemID();
    if (!selected || selected == scrolledItemID_)
        return;
    const int row = itemsModel_->rowOf(*selected);
    // Not remembered as scrolled to: an item selected before its row exists is tried again at the
    // next refresh.
    if (row < 0)
        return;
    scrolledItemID_ = selected;
    const QModelIndex index = itemsModel_->index(row);
    // Sets the current row and the selection together. The handler of currentChanged finds the
    // model's selection equal and leaves it be.
    items_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    items_->scrollTo(index, QAbstractItemView::EnsureVisible);
}

}  // namespace glimmerpad
