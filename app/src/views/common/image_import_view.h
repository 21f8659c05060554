#pragma once

#include <QDialog>
#include <QList>
#include <QUrl>

#include <memory>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace glimmerpad {

class NotebookModel;
struct ImportDraft;

// The image-import sheet over the model's import draft: the staged files in
// the order they will be added, each with "위로", "아래로" and "목록에서 제외";
// "취소" (Escape, or any dismissal) drops the draft, "추가" (Return) imports
// the edited list. The sheet edits only its own copy of the list; a new draft
// makes a new sheet. Fixed at 570 × 420.
class ImageImportView : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize kSize{570, 420};

    // Shows the model's current import draft; an empty sheet without one.
    ImageImportView(NotebookModel& model, QWidget* parent = nullptr);

    const QList<QUrl>& urls() const { return urls_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* explanationLabel() const { return explanation_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The buttons of row `row`: up, down, remove.
    QList<QToolButton*> rowButtons(int row) const;

    void reject() override;

private:
    void rebuild();
    void move(int row, int offset);
    void remove(int row);

    NotebookModel& model_;
    std::shared_ptr<const ImportDraft> draft_;
    QList<QUrl> urls_;
    QLabel* title_;
    QLabel* explanation_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QPushButton* cancel_;
    QPushButton* add_;
    QList<QList<QToolButton*>> buttons_;
};

}  // namespace glimmerpad
