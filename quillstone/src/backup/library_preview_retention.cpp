/*
 * Answers the questions of preview retention from an open library. read() and write() each run the
 * callback inside a database transaction of their kind, through a reader wrapped around it, so the
 * answers one callback gets come from the same transaction. Original files are checked separately,
 * against the asset's row.
 */
#include "backup/library_preview_retention.h"

#include "backup/preview_protection.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"

namespace quillstone {

namespace {

class TransactionReader : public PreviewRetentionReader {
public:
    explicit TransactionReader(db::Transaction& db) : db_(db) {}

    QSet<QString> protectedAssets(const QSet<QString>& pinnedItemIDs) override {
        return protectedPreviewAssets(db_, pinnedItemIDs);
    }

    QHash<QString, bool> assets() override {
        // The value is true only for the status "ready"; an asset in another state is still
        // present, with false.
        QHash<QString, bool> result;
        db::Statement statement = db_.prepare("SELECT id, status FROM image_assets");
        while (statement.step()) result.insert(statement.text(0), statement.text(1) == QLatin1String("ready"));
        return result;
    }

    std::optional<bool> assetReady(const QString& assetID) override {
        db::Statement statement = db_.prepare("SELECT status FROM image_assets WHERE id = ?");
        statement.bindAll(assetID);
        // No row gives nullopt, distinct from false for a row that is not ready.
        if (!statement.step()) return std::nullopt;
        return statement.text(0) == QLatin1String("ready");
    }

private:
    db::Transaction& db_;
};

}  // namespace

LibraryPreviewRetention::LibraryPreviewRetention(CaptureStorage& storage) : storage_(storage) {}

void LibraryPreviewRetention::read(const std::function<void(PreviewRetentionReader&)>& fn) {
    storage_.store().database().read([&](db::Transaction& db) {
        // The reader refers to this transaction and ends with the callback, so the callback must
        // not keep it.
        TransactionReader reader(db);
        fn(reader);
    });
}

void LibraryPreviewRetention::write(const std::function<void(PreviewRetentionReader&)>& fn) {
    storage_.store().database().write([&](db::Transaction& db) {
        TransactionReader reader(db);
        fn(reader);
    });
}

bool LibraryPreviewRetention::originalVerifies(const QString& assetID) {
    const std::optional<ImageAsset> asset = CaptureJournal(storage_.store()).asset(assetID);
    if (!asset) return false;
    // Verification reports a mismatch by throwing; a std::exception of whatever cause counts as
    // "does not verify".
    try {
        CaptureStorage::verify(storage_.originalPath(assetID), *asset);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quillstone
