/*
 * Builds the window-modal renaming dialogs on a shared base that owns the field, the rule line,
 * the error label and the buttons. Typing and model changes both lead to refresh, which sets the
 * save button and the error text again. Saving passes the typed text to the subclass's store,
 * which calls the model; success closes the sheet, while failure keeps it open with the text
 * intact. Since the base constructor cannot call the subclasses' canSave, each subclass runs the
 * first refresh at the end of its own constructor.
 */
#include "views/library/naming_sheets.h"

#include "model/notebook/notebook_model.h"
#include "views/common/name_rule_line.h"
#include "views/common/plain_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

// The initialisers rely on member order: field_ and save_ must exist before the rule line that
// receives both.
NameSheet::NameSheet(NotebookModel& model, const QString& heading, const QString& hint, const QString& text,
                     QWidget* parent)
    : QDialog(parent), model_(model), field_(new QLineEdit(text, this)), error_(plainLabel(QString(), this)),
      save_(new QPushButton(QStringLiteral("저장"), this)), rule_(new NameRuleLine(field_, save_, this))
{
    setWindowTitle(heading);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(heading, this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    field_->setPlaceholderText(heading);
    // A screen reader names a field by its accessible name, not its placeholder.
    field_->setAccessibleName(heading);
    layout->addWidget(field_);
    layout->addWidget(rule_);
    if (!hint.isEmpty()) {
        auto* note = new QLabel(hint, this);
        note->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(note);
    }
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #d70015;"));
    error_->hide();
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    // A push button in a dialog is auto-default, so it would take over Return while focused;
    // switching that off leaves "저장" as the default.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    save_->setDefault(true);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &NameSheet::save);
    // The field's Return has its own rule; it must not reach the default button.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (canSubmit())
            save();
    });
    connect(field_, &QLineEdit::textChanged, this, &NameSheet::refresh);
    // Model changes can arrive while the user is typing; refresh leaves the field's text alone, so
    // nothing typed is lost.
    connect(&model_, &NotebookModel::changed, this, &NameSheet::refresh);
    // Closing by any route destroys the sheet, so whoever opened it must hold a guarded pointer
    // such as QPointer and not a raw one.
    setAttribute(Qt::WA_DeleteOnClose);
}

void NameSheet::refresh()
{
    // Goes first because both subclasses' canSave reads the rule line's verdict.
    rule_->refresh();
    save_->setEnabled(canSave());
    const std::optional<QString>& message = model_.errorMessage();
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
}

void NameSheet::keyPressEvent(QKeyEvent* event)
{
    // Return in the field was answered by the field's own rule; passing it on
    // would press "저장" a second time.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && field_->hasFocus()) {
        event->accept();
        return;
    }
    // Remaining keys keep the dialog's own handling: Escape rejects, and Return on a focused
    // button presses it.
    QDialog::keyPressEvent(event);
}

// The explicit refresh after a failure shows the model's message even if the model did not
// announce a change.
void NameSheet::save()
{
    if (store(field_->text()))
        accept();
    else
        refresh();
}

ProjectNameView::ProjectNameView(NotebookModel& model, const QString& projectID, const QString& name,
                                 QWidget* parent)
    : NameSheet(model, QStringLiteral("프로젝트 이름"), QStringLiteral("이름은 1~200자로 입력해 주세요."), name,
                parent),
      projectID_(projectID)
{
    // Makes the error text selectable, so the user can copy it.
    errorLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    field()->setFocus();
    refresh();
}

bool ProjectNameView::canSave() const
{
    return ruleLine()->acceptable();
}

// The rule is checked again before the model is asked, so a name that breaks it stops here
// whichever way the save was started.
bool ProjectNameView::store(const QString& text)
{
    return canSave() && model_.renameProject(projectID_, text);
}

WorkNameView::WorkNameView(NotebookModel& model, const QString& workID, const QString& title, QWidget* parent)
    : NameSheet(model, QStringLiteral("작업 이름"), QString(), title, parent), workID_(workID)
{
    refresh();
}

bool WorkNameView::canSave() const
{
    return ruleLine()->acceptable();
}

// No rule check here: Return may bring a title that keeps "저장" disabled, and the model's answer
// decides.
bool WorkNameView::store(const QString& text)
{
    return model_.renameWork(workID_, text);
}

}  // namespace glimmerpad
