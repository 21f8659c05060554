#pragma once

#include "views/common/sheet_factories.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

class QDialog;
class QStackedWidget;

namespace quillstone {
struct CaptureItem;
}

namespace glimmerpad {

class CaptureDetailPage;
class CapturePreferences;
class EmptyStateWidget;
class NotebookModel;
class PreviewImageCache;
class SidebarFooter;
class SidebarHeader;
class SidebarItemStack;

// The sidebar's working screen: header, the item stack or one item's detail
// page, footer. It keeps only presentation state (the open page, the focused
// editor's item, its own sheets) and re-reads the model on changed(): three
// values are compared with the last ones seen (the panel's focus counter,
// the selected work, the item identifiers). GUI thread.
class QuickNoteView : public QWidget {
    Q_OBJECT

public:
    QuickNoteView(NotebookModel& model, CapturePreferences& preferences, PreviewImageCache& cache,
                  SheetFactories sheets, QWidget* parent = nullptr);
    ~QuickNoteView() override;

    NotebookModel& model() const { return model_; }
    CapturePreferences& preferences() const { return preferences_; }
    PreviewImageCache& previewCache() const { return cache_; }
    const SheetFactories& sheets() const { return sheets_; }

    // The item of the open page: a listed one, or one that left the list
    // with text typed for it that could not be saved, whose page stays
    // until the person leaves it (CaptureDetailPage::showItemGone).
    const std::optional<QString>& detailID() const { return detailID_; }
    const std::optional<QString>& focusedItem() const { return focusedItem_; }
    bool showingFullImage() const { return showingFullImage_; }
    const std::optional<QString>& reviewingItemID() const { return reviewingItemID_; }
    bool showingHandoff() const { return showingHandoff_; }
    bool showingNewProject() const { return showingNewProject_; }

    // The item of the shown detail page; null while its item is gone.
    const quillstone::CaptureItem* detailItem() const;

    // Adds an empty note and opens its page with the editor focused.
    void addNote();
    // Opens an item's page from the list: detailID, the model's selection,
    // then the editor's focus.
    void openDetail(const QString& itemID);
    // Saves the note; on success the list returns, else the page stays.
    void returnToList();
    // A capture (attached to a note item when given); without screen access
    // the permission help opens instead.
    void startCapture(const std::optional<QString>& attachingTo);
    void setFocusedItem(const std::optional<QString>& itemID);
    void setShowingFullImage(bool showing);
    void setReviewingItem(const std::optional<QString>& itemID);
    void setShowingHandoff(bool showing);
    void setShowingNewProject(bool showing);

    SidebarHeader* header() const { return header_; }
    SidebarFooter* footer() const { return footer_; }
    SidebarItemStack* stack() const { return stack_; }
    EmptyStateWidget* emptyState() const { return empty_; }
    CaptureDetailPage* detailPage() const { return page_; }
    // The open sheet of a presentation, by name ("newProject", "review",
    // "handoff", "delivery", "annotation", "import", "permission",
    // "fullImage"), or null.
    QDialog* sheet(const QString& name) const;

    // Re-reads the model: reactions, then every band, then the sheets.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Presented {
        QString key;
        QPointer<QDialog> dialog;
        bool dismissedByView = false;
    };

    void react();
    void refreshMiddle();
    void refreshSheets();
    void present(const QString& name, bool wanted, const QString& key, const std::function<QDialog*()>& make,
                 const std::function<void()>& writeBack);
    void followFocusRequest();
    QDialog* makeNewProjectAlert();
    QDialog* makeFullImageSheet();

    NotebookModel& model_;
    CapturePreferences& preferences_;
    PreviewImageCache& cache_;
    SheetFactories sheets_;

    std::optional<QString> detailID_;
    std::optional<QString> focusedItem_;
    bool showingFullImage_ = false;
    std::optional<QString> reviewingItemID_;
    bool showingHandoff_ = false;
    bool showingNewProject_ = false;

    int seenFocusSequence_;
    // The request a page was last opened for (none yet: -1).
    int followedFocusSequence_ = -1;
    std::optional<QString> seenWorkID_;
    QStringList seenItemIDs_;
    bool refreshing_ = false;
    bool pending_ = false;

    SidebarHeader* header_;
    QStackedWidget* middle_;
    QWidget* listBand_;
    SidebarItemStack* stack_;
    EmptyStateWidget* empty_;
    QWidget* emptyScroll_;
    CaptureDetailPage* page_ = nullptr;
    SidebarFooter* footer_;
    QHash<QString, Presented> presented_;
};

}  // namespace glimmerpad
