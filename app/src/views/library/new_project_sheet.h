#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace glimmerpad {

class NameRuleLine;
class NotebookModel;

// "새 프로젝트": a name field and "취소"/"추가". "추가" (also Return) is
// disabled while the name breaks the store's rule (the line under the field
// says why); it creates the project with the name as typed and closes the
// sheet only when the model reports no error. The typed text survives "취소"
// for the next opening.
class NewProjectSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;

    NewProjectSheet(NotebookModel& model, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QPushButton* addButton() const { return add_; }
    NameRuleLine* ruleLine() const { return rule_; }
    // Creates the project; true when it was made and the sheet closed.
    bool addProject();

private:
    NotebookModel& model_;
    QLineEdit* name_;
    QPushButton* add_;
    NameRuleLine* rule_;
};

}  // namespace glimmerpad
