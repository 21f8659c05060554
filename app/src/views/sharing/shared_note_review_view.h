#pragma once

#include "store/records.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace glimmerpad {

class ItemImageView;
class NotebookModel;
class PreviewImageCache;

// The sheet in which the shareable description of an item with a privacy
// effect is written or confirmed, beside its edited image. It stores through
// NotebookModel::saveSharedNoteReview for the item as it was when the sheet
// opened; a refused save keeps the sheet open with the model's error in red.
// Without a close action, closing clears the model's sharedNoteReviewItem.
class SharedNoteReviewView : public QDialog {
    Q_OBJECT

public:
    using Close = std::function<void()>;

    SharedNoteReviewView(const quillstone::CaptureItem& item, NotebookModel& model, PreviewImageCache& cache,
                         Close close = {}, QWidget* parent = nullptr);

    const quillstone::CaptureItem& item() const { return item_; }

    void reject() override;

private:
    void save(const QString& note);
    void finish();
    void refresh();

    quillstone::CaptureItem item_;
    NotebookModel& model_;
    Close close_;
    ItemImageView* image_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace glimmerpad
