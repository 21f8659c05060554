#pragma once

#include <QListView>
#include <QStandardItemModel>

#include <vector>

namespace glimmerpad {

class NotebookModel;

// The search results as one flat list: the project and work name matches
// (only without a source or completion filter), the items section with the
// hits, and "결과 더 보기" while the model has another page. A page appended
// behind the rows already shown becomes row inserts, and a note typed into a
// shown hit (NotebookModel::noteChanged) changes that row alone. Choosing a
// row reveals the project, the work or the item.
class SearchItemsView : public QListView {
    Q_OBJECT

public:
    enum class Kind { header, project, work, hit, more };
    static constexpr int KindRole = Qt::UserRole + 1;
    static constexpr int IdRole = Qt::UserRole + 2;

    explicit SearchItemsView(NotebookModel& model, QWidget* parent = nullptr);
    void refresh();
    QStandardItemModel* rows() { return &rows_; }
    // False when neither a name nor an item matched: the detail column then
    // shows that nothing was found.
    bool hasResults() const { return hasResults_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void activated(const QModelIndex& index);
    void appendHits(std::size_t from);
    // The row of the first shown hit.
    int firstHitRow() const;
    // The last row is "결과 더 보기".
    bool moreRowShown() const;
    // Shows the note of shown hit `i` as the model has it now.
    void showHitNote(std::size_t i);
    void showNote(const QString& itemID);

    NotebookModel& model_;
    QStandardItemModel rows_;
    QString shownKey_;
    bool hasResults_ = false;
    std::vector<QString> shownIDs_;
    // The note each shown hit's text was made from, in the order of shownIDs_.
    std::vector<QString> shownNotes_;
};

}  // namespace glimmerpad
