#pragma once

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace glimmerpad {

class NameRuleLine;
class NotebookModel;

// A window-modal sheet with one name field, the model's error text and
// "취소" / "저장". The store's name rule is judged while typing (the length
// against the limit under the field, "저장" off with the reason); the
// subclasses decide what Return in the field does and what saving calls.
class NameSheet : public QDialog {
    Q_OBJECT
public:
    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* errorLabel() const { return error_; }
    NameRuleLine* ruleLine() const { return rule_; }

protected:
    NameSheet(NotebookModel& model, const QString& heading, const QString& hint, const QString& text,
              QWidget* parent);
    virtual bool canSave() const = 0;
    virtual bool canSubmit() const = 0;  // Return in the field
    virtual bool store(const QString& text) = 0;
    void refresh();
    void keyPressEvent(QKeyEvent* event) override;
    NotebookModel& model_;

private:
    void save();
    QLineEdit* field_;
    QLabel* error_;
    QPushButton* save_;
    NameRuleLine* rule_;
};

// Renames a project; the name must be 1 to 200 characters once trimmed.
class ProjectNameView : public NameSheet {
    Q_OBJECT
public:
    ProjectNameView(NotebookModel& model, const QString& projectID, const QString& name, QWidget* parent);

protected:
    bool canSave() const override;
    bool canSubmit() const override { return canSave(); }
    bool store(const QString& text) override;

private:
    QString projectID_;
};

// Renames a work; "저장" follows the same rule as a project's name, and Return
// in the field always asks the model, which then says what is wrong.
class WorkNameView : public NameSheet {
    Q_OBJECT
public:
    WorkNameView(NotebookModel& model, const QString& workID, const QString& title, QWidget* parent);

protected:
    bool canSave() const override;
    bool canSubmit() const override { return true; }
    bool store(const QString& text) override;

private:
    QString workID_;
};

}  // namespace glimmerpad
