#pragma once

#include "annotation/annotation_scene.h"
#include "store/records.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace quillstone {

class NotebookStore;
namespace db {
class Transaction;
}

// One row of "annotations": the saved scene of an item and the item revision
// that saving it produced. Items without a row have the blank scene.
struct AnnotationDocument {
    static constexpr const char* databaseTableName = "annotations";

    QString itemID;
    std::int64_t revision = 0;
    QString sceneJSON;

    bool operator==(const AnnotationDocument&) const = default;

    // Decodes and validates the stored scene. Throws AnnotationDecodingError
    // for text that is not a scene, AnnotationError::invalidScene for a scene
    // that breaks a rule.
    AnnotationScene scene() const;
};

// The stored row of an item, in one read; nothing when there is none. The
// item itself is not looked at (a trashed item's row is returned too).
std::optional<AnnotationDocument> annotations(NotebookStore& store, const QString& itemID);
std::optional<AnnotationDocument> fetchAnnotations(const QString& itemID, db::Transaction& db);

// Saves the scene of an active item whose revision is still
// `expectedRevision`, in one write transaction, and returns the item as it is
// afterwards. A scene equal to the saved one changes nothing. Otherwise the
// row is written, the item's revision goes up by one, it is no longer
// finalised or reviewed, its redaction flag follows the scene, and its unsent
// deliveries are paused. Throws AnnotationError (invalidScene before the
// database is touched, imageMismatch), StoreError (notFound, staleRevision,
// missingImage) or the decoding error of an unreadable saved scene; every
// failure leaves the library as it was.
CaptureItem saveAnnotations(NotebookStore& store, const QString& itemID, std::int64_t expectedRevision,
                            const AnnotationScene& scene);

}  // namespace quillstone
