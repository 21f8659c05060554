#include "backup/library_preview_retention.h"

#include "backup/preview_protection.h"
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
        QHash<QString, bool> result;
        db::Statement statement = db_.prepare("SELECT id, status FROM image_assets");
        while (statement.step()) result.insert(statement.text(0), statement.text(1) == QLatin1String("ready"));
        return result;
    }

    std::optional<bool> assetReady(const QString& assetID) override {
        db::Statement statement = db_.prepare("SELECT status FROM image_assets WHERE id = ?");
        statement.bindAll(assetID);
        if (!statement.step()) return std::nullopt;
        return statement.text(0) == QLatin1String("ready");
    }

private:
    db::Transaction& db_;
};

}  // namespace

LibraryPreviewRetention::LibraryPreviewRetention(NotebookStore& store,
                                                 std::function<bool(const QString&)> originalVerifies)
    : store_(store), originalVerifies_(std::move(originalVerifies)) {}

void LibraryPreviewRetention::read(const std::function<void(PreviewRetentionReader&)>& fn) {
    store_.database().read([&](db::Transaction& db) {
        TransactionReader reader(db);
        fn(reader);
    });
}

void LibraryPreviewRetention::write(const std::function<void(PreviewRetentionReader&)>& fn) {
    store_.database().write([&](db::Transaction& db) {
        TransactionReader reader(db);
        fn(reader);
    });
}

bool LibraryPreviewRetention::originalVerifies(const QString& assetID) { return originalVerifies_(assetID); }

}  // namespace quillstone
