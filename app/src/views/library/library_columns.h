#pragma once

#include "views/library/selection_list.h"

#include <QDateTime>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMouseEvent;
class QMenu;
class QPushButton;
class QToolButton;
class QStandardItemModel;

namespace glimmerpad {

class CaptureItemsModel;
class CaptureRowDelegate;
class EmptyStateWidget;
class NotebookModel;
class SearchItemsView;

// The projects of the open library, the trash toggle and "프로젝트 추가".
class ProjectsColumn : public QWidget {
    Q_OBJECT

public:
    ProjectsColumn(NotebookModel& model, QWidget* parent = nullptr);
    SelectionList* list() const { return list_; }
    // The context menu of a project row: rename through the naming sheet,
    // delete after a confirmation.
    QMenu* makeMenu(const QString& projectID, QWidget* parent) const;
    QPushButton* trashButton() const { return trash_; }
    QPushButton* addButton() const { return add_; }
    // Who opens the naming sheet for "이름 바꾸기…" (the window); without it
    // the column opens one itself.
    void setOnRename(std::function<void(const QString& id, const QString& name)> rename) { rename_ = std::move(rename); }
    void refresh();

private:
    NotebookModel& model_;
    std::function<void(const QString&, const QString&)> rename_;
    SelectionList* list_;
    QPushButton* trash_;
    QPushButton* add_;
};

// The works of the selected project in the chosen order.
class WorksColumn : public QWidget {
    Q_OBJECT

public:
    WorksColumn(NotebookModel& model, QWidget* parent = nullptr);
    SelectionList* list() const { return list_; }
    QToolButton* sortButton() const { return sort_; }
    // The context menu of a work row: rename, pin, move in the manual order,
    // delete after a confirmation.
    QMenu* makeMenu(const QString& workID, QWidget* parent) const;
    void setOnRename(std::function<void(const QString& id, const QString& title)> rename) { rename_ = std::move(rename); }
    void refresh();

private:
    NotebookModel& model_;
    std::function<void(const QString&, const QString&)> rename_;
    SelectionList* list_;
    QToolButton* sort_;
    // The modification date each row shows, as written out for it.
    struct ShownDate {
        QDateTime at;
        QString text;
    };
    QHash<QString, ShownDate> shownDates_;
};

// The trash of the selected project: "휴지통이 비어 있습니다", or under the
// title "휴지통 · " and the project's name the sections of trashed projects,
// works and items, each only when it has rows.
class TrashItemsView : public QStackedWidget {
    Q_OBJECT

public:
    TrashItemsView(NotebookModel& model, QWidget* parent = nullptr);
    void refresh();
    bool showsEmptyState() const { return currentIndex() == 0; }
    QLabel* title() const { return title_; }
    QStandardItemModel* rows() const { return rows_; }
    // The restore and slot-release buttons of the rows, in row order.
    const QList<QPushButton*>& buttons() const { return buttons_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives every row the height its text takes wrapped at the list's width.
    void fitRows();

    NotebookModel& model_;
    EmptyStateWidget* empty_;
    QLabel* title_;
    QStandardItemModel* rows_;
    QListView* list_ = nullptr;
    QList<QPushButton*> buttons_;
};

// One of trash, search results, the items of the selected work, or the
// invitation to add a note or an image; the first that applies wins.
class DetailColumn : public QStackedWidget {
    Q_OBJECT

public:
    enum class Page { trash, search, items, empty };
    static Page pageFor(const NotebookModel& model);

    DetailColumn(NotebookModel& model, QWidget* parent = nullptr);
    Page page() const { return static_cast<Page>(currentIndex()); }
    QListView* itemsList() const { return items_; }
    CaptureItemsModel* itemsModel() const { return itemsModel_; }
    SearchItemsView* searchView() const { return search_; }
    // "일치하는 결과가 없습니다", shown instead of the results when nothing matched.
    EmptyStateWidget* searchEmptyState() const { return searchEmpty_; }
    TrashItemsView* trashView() const { return trash_; }
    EmptyStateWidget* emptyState() const { return empty_; }
    CaptureRowDelegate* rowDelegate() const { return delegate_; }
    // The window's reveal of a saved PNG, for the item menus.
    void setRevealSavedImage(std::function<void(const QString& itemID)> reveal) { reveal_ = std::move(reveal); }
    // Who keeps the text typed in a row for an item another writer removed
    // (the library could not take it): called as the row goes, with the
    // item, the row's number and what its editor held (with the composition
    // under way in it, for the keys that go on, see detachComposition).
    using HoldText = std::function<void(const QString& itemID, qint64 number, const QString& text, int cursor,
                                        bool focused, const QString& preedit)>;
    void setHoldText(HoldText hold) { holdText_ = std::move(hold); }
    // The menu of the current row as the keyboard opens it: the row's
    // buttons, then its item menu.
    QMenu* makeKeyboardMenu(int row);
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scrollToSelectedItem();
    // Hands the text typed in rows whose items the model's new reading left
    // out, and could not write, to holdText_, before the rows go.
    void holdTextOfRowsGone();
    // A plain left-button press or release on a row's note: the row.
    struct NotePress {
        QPersistentModelIndex row;
    };
    std::optional<NotePress> notePressAt(const QMouseEvent& event) const;
    // Opens the row's note editor with the keyboard focus in it, the caret
    // at `clicked` (a point of the list's viewport) when given.
    void editNote(const QPersistentModelIndex& row, std::optional<QPoint> clicked = std::nullopt);
    void popupItemMenu(const QString& itemID, const QPoint& viewportPos);

    NotebookModel& model_;
    std::function<void(const QString&)> reveal_;
    HoldText holdText_;
    TrashItemsView* trash_;
    SearchItemsView* search_;
    QStackedWidget* searchPage_;
    EmptyStateWidget* searchEmpty_;
    QListView* items_;
    CaptureItemsModel* itemsModel_;
    CaptureRowDelegate* delegate_;
    EmptyStateWidget* empty_;
    QPushButton* addImage_ = nullptr;
    std::optional<QString> scrolledItemID_;
    std::uint64_t imageGeneration_ = 0;
    std::optional<NotePress> notePress_;
};

}  // namespace glimmerpad
