#pragma once

#include "db/database.h"

#include <QSet>
#include <QString>

namespace quillstone {

// The assets whose cached previews retention must keep, read inside the
// caller's transaction: every image of the selected work (trashed items
// included); every image of an untrashed work outside the project trash that
// still has an unfinished, untrashed item; the images of the pinned items; and
// everything a transfer job refers to, whatever its state (its item's current
// image, the assets and items of its snapshot or plan, and of its delivery
// record's plan). A snapshot that is neither a plan nor an item snapshot fails
// with db::DecodingError, a record plan that does not decode with
// DeliveryJsonError.
QSet<QString> protectedPreviewAssets(db::Transaction& db, const QSet<QString>& pinnedItemIDs);

}  // namespace quillstone
