/*
 * Builds the sheet that creates a project, and keeps it reusable between openings. Return in the
 * field and the "추가" button both go through addProject, which checks the name rule, asks the model
 * and reads the model's error message to learn the outcome. Cancelling just rejects the dialog and
 * leaves the field as it is.
 */
#include "views/library/new_project_sheet.h"

#include "model/notebook/notebook_model.h"
#include "views/common/name_rule_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

// No delete-on-close attribute is set here, because the typed text lives in the field and lasts
// only as long as this object.
NewProjectSheet::NewProjectSheet(NotebookModel& model, QWidget* parent)
    : QDialog(parent), model_(model), name_(new QLineEdit(this)), add_(new QPushButton(QStringLiteral("추가"), this)),
      rule_(new NameRuleLine(name_, add_, this))
{
    setWindowTitle(QStringLiteral("새 프로젝트"));
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("새 프로젝트"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    name_->setPlaceholderText(QStringLiteral("프로젝트 이름"));
    // A screen reader names a field by its accessible name, not its placeholder.
    name_->setAccessibleName(QStringLiteral("프로젝트 이름"));
    layout->addWidget(name_);
    layout->addWidget(rule_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    add_->setDefault(true);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    connect(name_, &QLineEdit::returnPressed, this, [this] { addProject(); });
    connect(add_, &QPushButton::clicked, this, [this] { addProject(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns false with the sheet still open and the text kept, both when the rule refuses the name
// and when the model holds an error after the call.
bool NewProjectSheet::addProject()
{
    if (!rule_->acceptable())
        return false;
    model_.createProject(name_->text());
    if (model_.errorMessage())
        return false;
    // Emptied only after success, so the next opening starts blank instead of offering the name
    // just used.
    name_->clear();
    accept();
    return true;
}

}  // namespace glimmerpad
