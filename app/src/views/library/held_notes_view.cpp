#include "views/library/held_notes_view.h"

#include "model/notebook/notebook_model.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/composition_handover.h"
#include "views/common/plain_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerpad {

HeldNotePanel::HeldNotePanel(NotebookModel& model, const QString& itemID, qint64 number, QWidget* parent)
    : QFrame(parent), model_(&model), itemID_(itemID)
{
    setObjectName(QStringLiteral("heldNotePanel"));
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    const QString label = QString::number(number) + QStringLiteral("번 항목 설명");
    QLabel* title = plainLabel(label, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(title, 1);
    close_ = new QPushButton(QStringLiteral("닫기"), this);
    close_->setAccessibleName(label + QStringLiteral(" 닫기"));
    top->addWidget(close_);
    column->addLayout(top);

    notice_ = plainLabel(QStringLiteral("이 항목은 보관함에 없어 메모를 저장할 수 없습니다. "
                                        "입력한 내용은 닫으면 사라지니 필요하면 복사해 두세요."),
                         this);
    notice_->setObjectName(QStringLiteral("itemGoneNotice"));
    notice_->setWordWrap(true);
    notice_->setStyleSheet(QStringLiteral("color: #d70015;"));
    column->addWidget(notice_);

    editor_ = new CaptureNoteEditor(this);
    editor_->setMinimumEditorHeight(60);
    editor_->setLabel(label);
    // A field to type in and copy from, as the row's editor was.
    editor_->setAutoFillBackground(true);
    editor_->setBackgroundRole(QPalette::Base);
    // Nothing is written: the model only learns what is held here.
    editor_->setOnChange([this](const QString& text) {
        keeping_ = true;
        if (model_)
            model_->keepUnsavedNote(itemID_, text, this);
        keeping_ = false;
    });
    column->addWidget(editor_);
    // The sidebar's page may hold the same text: what is typed there shows
    // here.
    connect(&model, &NotebookModel::unsavedNoteChanged, this, [this](const QString& changed) {
        if (changed == itemID_ && model_ && !keeping_)
            editor_->setText(model_->unsavedNote(itemID_));
    });

    connect(close_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->releaseUnsavedNote(itemID_, this);
        emit closed();
    });
}

HeldNotePanel::~HeldNotePanel()
{
    editor_->setOnChange(nullptr);
    // Let go on a later turn: the window around the panel may be in the
    // middle of going, and the model's change is told to it.
    if (model_)
        QMetaObject::invokeMethod(
            model_, [model = model_, id = itemID_, holder = static_cast<const void*>(this)] {
                model->releaseUnsavedNote(id, holder);
            },
            Qt::QueuedConnection);
}

void HeldNotePanel::setText(const QString& text, int cursor)
{
    CaptureNoteTextView* view = editor_->textView();
    view->applyExternalText(text);
    QTextCursor caret = view->textCursor();
    caret.setPosition(std::clamp(cursor, 0, static_cast<int>(view->document()->characterCount()) - 1));
    view->setTextCursor(caret);
    keeping_ = true;
    if (model_)
        model_->keepUnsavedNote(itemID_, text, this);
    keeping_ = false;
}

HeldNotesView::HeldNotesView(NotebookModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("heldNotes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 0);
    column->setSpacing(8);
    hide();
}

QList<HeldNotePanel*> HeldNotesView::panels() const
{
    return findChildren<HeldNotePanel*>(QString(), Qt::FindDirectChildrenOnly);
}

void HeldNotesView::hold(const QString& itemID, qint64 number, const QString& text, int cursor, bool focus,
                         const QString& preedit)
{
    HeldNotePanel* panel = nullptr;
    for (HeldNotePanel* shown : panels())
        if (shown->itemID() == itemID)
            panel = shown;
    if (!panel) {
        panel = new HeldNotePanel(model_, itemID, number, this);
        layout()->addWidget(panel);
        connect(panel, &HeldNotePanel::closed, this, [this, panel] {
            const bool focused = panel->isAncestorOf(QApplication::focusWidget());
            panel->hide();
            panel->setParent(nullptr);
            panel->deleteLater();
            setVisible(!panels().isEmpty());
            if (focused)
                focusNewest();
        });
    }
    show();
    panel->show();
    if (!focus && !preedit.isEmpty()) {
        panel->setText(text.left(cursor) + preedit + text.mid(cursor), cursor + static_cast<int>(preedit.size()));
        return;
    }
    // The keyboard goes from the row's editor straight to the panel before
    // the model learns of the text: told, it may read the library again and
    // take the row away, and the editor hidden with the keyboard would hand
    // it to the next widget, the input method committing what it composes
    // into the row as it goes.
    CaptureNoteTextView* into = panel->editor()->textView();
    if (focus)
        into->setFocus(Qt::PopupFocusReason);
    panel->setText(text, cursor);
    if (focus)
        continueComposition(*into, preedit);
}

bool HeldNotesView::focusNewest()
{
    const QList<HeldNotePanel*> shown = panels();
    if (shown.isEmpty())
        return false;
    shown.last()->editor()->textView()->setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace glimmerpad
