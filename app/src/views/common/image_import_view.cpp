/*
 * Shows the model's staged import as an editable list and hands the result back to the model. The
 * constructor copies the draft's URLs into urls_; move() and remove() change that copy and then
 * call rebuild(), which makes every row anew from it. Row buttons therefore carry plain indexes
 * that hold until the next rebuild. Adding passes the edited list with the original draft to the
 * model, while dismissal goes through reject().
 */
#include "views/common/image_import_view.h"

#include "model/notebook/import_draft.h"
#include "model/notebook/notebook_model.h"
#include "views/common/text_styles.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimmerpad {

// The cast gives null when the model has no draft or one of another type. urls_ then stays empty,
// rebuild() disables the add button, and reject() leaves the model alone.
ImageImportView::ImageImportView(NotebookModel& model, QWidget* parent)
    : QDialog(parent), model_(model),
      draft_(std::dynamic_pointer_cast<const ImportDraft>(model.workflows().importDraft)),
      title_(makeText(QString(), TextStyle::sheetTitle, this)),
      explanation_(makeText(QString(), TextStyle::secondary, this)), rows_(new QWidget),
      rowsLayout_(new QVBoxLayout(rows_)), cancel_(new QPushButton(QStringLiteral("취소"), this)),
      add_(new QPushButton(QStringLiteral("추가"), this))
{
    if (draft_)
        urls_ = draft_->urls;
    setWindowTitle(QStringLiteral("이미지 추가"));
    setFixedSize(kSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    layout->addWidget(title_);
    explanation_->setText(draft_ && draft_->noteID
                              ? QStringLiteral("첫 이미지에 선택한 메모를 붙이고, 나머지는 새 항목으로 추가합니다.")
                              : QStringLiteral("아래 순서대로 현재 작업에 추가합니다."));
    layout->addWidget(explanation_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(180);
    rowsLayout_->setContentsMargins(8, 6, 8, 6);
    rowsLayout_->setSpacing(4);
    scroll->setWidget(rows_);
    layout->addWidget(scroll, 1);

    layout->addWidget(makeText(QStringLiteral("원래 파일은 그대로 두고 앱에 복사합니다. PNG와 JPEG를 지원합니다."),
                               TextStyle::captionSecondary, this));
    auto* buttons = new QHBoxLayout;
    // Without this, giving the cancel button the focus would make it the one that Return presses.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    add_->setDefault(true);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The sheet does not close itself here; it only starts the import.
    connect(add_, &QPushButton::clicked, this, [this] {
        if (draft_ && !urls_.isEmpty())
            model_.importImages(urls_, *draft_);  // the model drops the draft when it starts
    });
    rebuild();
}

// A row outside the list gives an empty list, not an error.
QList<QToolButton*> ImageImportView::rowButtons(int row) const
{
    return row >= 0 && row < buttons_.size() ? buttons_.at(row) : QList<QToolButton*>{};
}

void ImageImportView::reject()
{
    // Cancelling, Escape and every other dismissal drop this sheet's draft.
    if (draft_ && model_.workflows().importDraft.get() == draft_.get())
        model_.dismissImportDraft();
    QDialog::reject();
}

// Within this class the name hides QWidget::move(), so the call swaps rows and does not position
// the window. Row 2 with offset -1 trades places with row 1; row 0 with offset -1 gives -1 and is
// ignored.
void ImageImportView::move(int row, int offset)
{
    const int other = row + offset;
    if (row < 0 || other < 0 || row >= urls_.size() || other >= urls_.size())
        return;
    urls_.swapItemsAt(row, other);
    rebuild();
}

void ImageImportView::remove(int row)
{
    if (row < 0 || row >= urls_.size())
        return;
    urls_.removeAt(row);
    rebuild();
}

// The focus is looked up before the old rows are hidden, because hiding a focused button takes its
// focus away. Only then are the rows cleared and built again from urls_.
void ImageImportView::rebuild()
{
    title_->setText(QStringLiteral("이미지 ") + QString::number(urls_.size()) + QStringLiteral("개 추가"));
    add_->setEnabled(!urls_.isEmpty());
    // The focused row button keeps its place: the focus moves to the same
    // button of the rebuilt row.
    int focusedRow = -1, focusedButton = -1;
    for (int r = 0; r < buttons_.size(); ++r)
        for (int b = 0; b < buttons_[r].size(); ++b)
            if (buttons_[r][b]->hasFocus()) {
                focusedRow = r;
                focusedButton = b;
            }
    // Later: the pressed button is still inside its own click.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // The stretch at the end of the layout is an item without a widget.
        if (QWidget* old = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing beside the new ones.
            old->hide();
            old->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete its widget.
        delete item;
    }
    buttons_.clear();
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int row = 0; row < urls_.size(); ++row) {
        auto* line = new QWidget(rows_);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 2, 0, 2);
        QLabel* number = makeText(QString::number(row + 1), TextStyle::secondary, line);
        number->setFont(digits);
        number->setWordWrap(false);
        h->addWidget(number);
        // toLocalFile() is empty for a URL that is not a file URL; the name then comes from the
        // URL's path.
        const QString name = QFileInfo(urls_.at(row).toLocalFile().isEmpty() ? urls_.at(row).path()
                                                                             : urls_.at(row).toLocalFile())
                                 .fileName();
        QLabel* label = makeText(name, TextStyle::body, line);
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);  // at most two lines
        h->addWidget(label, 1);
        QList<QToolButton*> controls;
        const auto button = [&](QStyle::StandardPixmap icon, const char* theme, const QString& help, bool enabled,
                                auto action) {
            auto* b = new QToolButton(line);
            b->setIcon(QIcon::fromTheme(QString::fromLatin1(theme), style()->standardIcon(icon)));
            b->setToolTip(help);
            b->setAccessibleName(help);
            b->setAutoRaise(true);
            b->setFocusPolicy(Qt::StrongFocus);
            b->setEnabled(enabled);
            // The action holds its row by value, while the helper's own references are used only
            // within this pass of the loop.
            connect(b, &QToolButton::clicked, this, action);
            h->addWidget(b);
            controls << b;
        };
        // The end rows cannot move outwards: of three files, row 0 has its up button disabled and
        // row 2 its down button.
        button(QStyle::SP_ArrowUp, "go-up", QStringLiteral("위로"), row > 0, [this, row] { move(row, -1); });
        button(QStyle::SP_ArrowDown, "go-down", QStringLiteral("아래로"), row + 1 < urls_.size(),
               [this, row] { move(row, 1); });
        button(QStyle::SP_DialogCloseButton, "window-close", QStringLiteral("목록에서 제외"), true,
               [this, row] { remove(row); });
        buttons_ << controls;
        rowsLayout_->addWidget(line);
    }
    rowsLayout_->addStretch(1);
    if (focusedRow >= 0) {
        // Removing the last of three rows leaves two, so a focus on row 2 becomes min(2, 1) = 1.
        // An emptied list gives -1, which the check below keeps from being used as an index.
        const int row = std::min(focusedRow, static_cast<int>(buttons_.size()) - 1);
        if (row >= 0 && buttons_[row][focusedButton]->isEnabled())
            buttons_[row][focusedButton]->setFocus();
        else
            add_->setFocus();
    }
}

}  // namespace glimmerpad
