#pragma once

#include <QString>
#include <QStringList>

namespace glimmerpad {

// The pinned image windows of one open library as the notebook model drives
// them. Made per library by LibraryControllerFactory; GUI thread only.
class PinnedImageControlling {
public:
    virtual ~PinnedImageControlling() = default;

    // Opens the item's window, or refreshes the open one; `present` brings it
    // to the front. Throws when the image cannot be shown.
    virtual void pinItem(const QString& itemID, bool present) = 0;
    // Closes the window of one item; unknown identifiers are ignored.
    virtual void close(const QString& itemID) = 0;
    // Closes every window.
    virtual void closeAll() = 0;
    // Renders the item's window again after its image changed.
    virtual void invalidate(const QString& itemID) = 0;
    // Re-examines every pinned item (after a storage repair).
    virtual void refresh() = 0;
    // The items that have a window; their previews are kept by cache upkeep.
    virtual QStringList pinnedItemIDs() const = 0;
};

}  // namespace glimmerpad
