#pragma once

#include <QListView>
#include <QStandardItemModel>

class QMenu;

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerpad {

// A list of named rows whose selection belongs to the notebook model: a pick
// is handed to `onPick`, then the selection is set back from `selected`, so a
// pick the model refused leaves the previous row selected. A click on the
// selected row picks it again (the model may show something else for it, the
// trash or a search). An emptied selection calls nothing. A row reads to
// assistive technology as its label on one line, without the direction
// isolates placed around names; a row with a context menu opens it by its
// ShowMenu action too, and the menu, however it was opened, is the row's
// child while it is shown.
class SelectionList : public QListView {
    Q_OBJECT

public:
    struct Row {
        QString id;
        QString label;
        QString iconName;
    };

    explicit SelectionList(QWidget* parent = nullptr);

    void setOnPick(std::function<void(const QString&)> pick) { pick_ = std::move(pick); }
    void setSelectedSource(std::function<std::optional<QString>()> selected) { selected_ = std::move(selected); }
    // The context menu of a row, made when asked for and deleted when closed.
    void setMenuFactory(std::function<QMenu*(const QString& id)> make);
    bool hasMenu() const { return static_cast<bool>(makeMenu_); }
    // Opens the context menu of the row at `index` at `at` (in the viewport).
    void popupMenu(const QModelIndex& index, const QPoint& at);

    // Replaces the rows when their identifiers differ (else changes the
    // rows whose label or icon differs, in place: the list lays a changed
    // row out again), then shows the model's selection.
    void setRows(const std::vector<Row>& rows);
    void showSelection();

    QString idAt(int row) const;
    int rowOf(const QString& id) const;
    // The row of the model's selection, or -1.
    int selectedRow() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void picked(const QModelIndex& index);

    QStandardItemModel rows_;
    std::vector<Row> shown_;
    std::function<void(const QString&)> pick_;
    std::function<std::optional<QString>()> selected_;
    std::function<QMenu*(const QString& id)> makeMenu_;
    bool settingBack_ = false;
};

}  // namespace glimmerpad
