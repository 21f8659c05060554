#pragma once

#include "sharing/document_entry.h"

#include <QListView>
#include <QString>
#include <vector>

namespace glimmerpad {

class DocumentEntryListModel;
class EntryPreviewDelegate;
class PreviewImageCache;

// The scrolling preview of a delivery's entries: per entry its ordinal ("3."),
// its image scaled to fit the width and at most `maximumImageHeight` high
// (decoded off the GUI thread through `cache`), and its note or "설명 없음".
// Rows are painted, not made of widgets, so hundreds of entries cost nothing
// until they scroll into view. Ctrl+C copies the current entry's note.
class EntryPreviewList : public QListView {
    Q_OBJECT

public:
    // `imageLabel` starts the accessible name of each image, e.g. "공유할 이미지 ".
    EntryPreviewList(PreviewImageCache& cache, int maximumImageHeight, const QString& imageLabel,
                     QWidget* parent = nullptr);

    void setEntries(std::vector<quillstone::DocumentEntry> entries);
    DocumentEntryListModel& entries() const { return *model_; }
    EntryPreviewDelegate& delegate() const { return *delegate_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DocumentEntryListModel* model_;
    EntryPreviewDelegate* delegate_;
};

}  // namespace glimmerpad
