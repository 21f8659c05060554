#include "views/sharing/shared_note_review_view.h"

#include "model/notebook/notebook_model.h"
#include "views/common/item_image_view.h"
#include "views/common/text_styles.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

SharedNoteReviewView::SharedNoteReviewView(const quillstone::CaptureItem& item, NotebookModel& model,
                                           PreviewImageCache& cache, Close close, QWidget* parent)
    : QDialog(parent), item_(item), model_(model), close_(std::move(close)) {
    setWindowTitle(QStringLiteral("공유할 설명 확인"));
    setFixedWidth(540);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    layout->addWidget(makeText(QStringLiteral("공유할 설명 확인"), TextStyle::title, this));
    layout->addWidget(makeText(
        QStringLiteral("이미지에서 가린 내용이 설명에도 있다면 지워 주세요. 원래 메모는 그대로 보존합니다."),
        TextStyle::secondary, this));

    image_ = new ItemImageView(cache, 200, this);
    image_->setItem(model_, item_);
    layout->addWidget(image_);

    note_ = new QPlainTextEdit(this);
    note_->setObjectName(QStringLiteral("sharedNote"));
    note_->setAccessibleName(QStringLiteral("공유용 설명"));
    note_->setMinimumHeight(140);
    note_->setTabChangesFocus(true);
    // The last approved description; when that was left empty, the note as it
    // now stands, so that a note written since is not lost to the hand-off.
    const QString approved = item_.sharedNote.value_or(QString());
    note_->setPlainText(approved.isEmpty() ? item_.note : approved);
    layout->addWidget(note_);

    error_ = makeText(QString(), TextStyle::error, this);
    error_->setObjectName(QStringLiteral("reviewError"));
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    cancel->setAutoDefault(false);
    auto* exclude = new QPushButton(QStringLiteral("설명 제외"), this);
    exclude->setAutoDefault(false);
    auto* use = new QPushButton(QStringLiteral("이 설명 사용"), this);
    use->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(exclude);
    buttons->addStretch(1);
    buttons->addWidget(use);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &SharedNoteReviewView::finish);
    connect(exclude, &QPushButton::clicked, this, [this] { save(QString()); });
    connect(use, &QPushButton::clicked, this, [this] {
        // A composition still open in the editor belongs to the text.
        QGuiApplication::inputMethod()->commit();
        save(note_->toPlainText());
    });
    connect(&model_, &NotebookModel::changed, this, &SharedNoteReviewView::refresh);
    refresh();
}

void SharedNoteReviewView::reject() { finish(); }

void SharedNoteReviewView::save(const QString& note) {
    if (model_.saveSharedNoteReview(item_, note)) finish();
}

void SharedNoteReviewView::finish() {
    if (close_) {
        close_();
    } else {
        model_.setSharedNoteReviewItem(std::nullopt);
    }
    // A close action that leaves the sheet up is not a reason to stay.
    if (isVisible()) done(QDialog::Rejected);
}

void SharedNoteReviewView::refresh() {
    const std::optional<QString>& error = model_.errorMessage();
    error_->setText(error.value_or(QString()));
    if (error_->isHidden() == error.has_value()) {
        error_->setVisible(error.has_value());
        adjustSize();  // the red line takes room of its own, not the image's
    }
}

}  // namespace glimmerpad
