/*
 * Wires a list view to its own entry model and painting delegate. Entries handed to setEntries go
 * into the model, the view asks the delegate to measure and paint them, and the delegate's signal
 * for an arrived preview repaints the viewport. The view is the parent of both model and delegate,
 * so they are destroyed with it, while the image cache is passed in by reference.
 */
#include "views/delivery/entry_preview_list.h"

#include "model/delivery/document_entry_list_model.h"
#include "views/delivery/entry_preview_delegate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollBar>

namespace glimmerpad {

EntryPreviewList::EntryPreviewList(PreviewImageCache& cache, int maximumImageHeight, const QString& imageLabel,
                                   QWidget* parent)
    : QListView(parent),
      model_(new DocumentEntryListModel(imageLabel, this)),
      delegate_(new EntryPreviewDelegate(cache, maximumImageHeight, this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    // Turns off selection but not the current index, which keyboard movement, the focus tint and
    // copying rely on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    // The signal names no row, so the whole viewport is repainted; qOverload picks the update()
    // that takes no arguments.
    connect(delegate_, &EntryPreviewDelegate::previewArrived, viewport(), qOverload<>(&QWidget::update));
}

void EntryPreviewList::setEntries(std::vector<quillstone::DocumentEntry> entries) {
    model_->setEntries(std::move(entries));
}

void EntryPreviewList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
        QGuiApplication::clipboard()->setText(currentIndex().data(DocumentEntryListModel::NoteRole).toString());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void EntryPreviewList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Row heights follow the width (wrapped notes, fitted images).
    scheduleDelayedItemsLayout();
}

}  // namespace glimmerpad
