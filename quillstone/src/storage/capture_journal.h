#pragma once

#include "storage/capture_ticket.h"
#include "storage/image_asset.h"
#include "store/records.h"

#include <QString>
#include <optional>
#include <vector>

namespace quillstone {

class NotebookStore;
namespace db {
class Transaction;
}

// The part of the library database that makes saving a capture safe: tickets
// opened before a capture, image-asset rows recorded once the PNG is staged,
// and the commit that creates or completes the item. Each operation is one
// transaction on the store's connection; failures roll everything back.
class CaptureJournal {
public:
    explicit CaptureJournal(NotebookStore& store) : store_(&store) {}

    // Opening tickets. Unknown, trashed or inactive works give
    // StoreError::notFound(workID); a refused note to attach to gives
    // invalidTransition.
    CaptureTicket beginCapture(const QString& workID, const std::optional<QString>& attachingTo = std::nullopt);
    // The ticket carries `destination` with its policy forced to manual (or none).
    CaptureTicket beginManualCapture(const QString& workID, const std::optional<Destination>& destination);
    CaptureTicket beginImport(const QString& workID, const std::optional<QString>& attachingTo = std::nullopt);

    CaptureTicket captureTicket(const QString& id);
    // All tickets, oldest first.
    std::vector<CaptureTicket> captureTickets();
    // All asset rows, in table order.
    std::vector<ImageAsset> assets();
    std::optional<ImageAsset> asset(const QString& id);

    // Records the pending asset of a staged image and marks the ticket prepared.
    void prepareCapture(const QString& ticketID, const ImageAsset& asset);
    // Creates or completes the item, readies the asset and closes the ticket.
    CaptureItem commitCapture(const QString& ticketID);
    void abandonUncommittedCapture(const QString& ticketID);
    // Cancels (no failure text) or fails an open ticket; anything else is left alone.
    void stopCapture(const QString& ticketID, const std::optional<QString>& failure);
    // Marks an open ticket cancelled, keeping `cause` (what ended it) in its
    // failure field.
    void cancelCapture(const QString& ticketID, const QString& cause);
    // Marks a ready or missing asset as found or not; losing it pauses the unsent
    // jobs of the items that show it.
    void setAssetAvailability(const QString& assetID, bool available);
    CaptureTicket resumeCaptureForManualRepair(const QString& ticketID);

    // Imported originals.
    std::optional<ImportedSource> importedSource(const QString& ticketID);
    std::vector<ImportedSource> importedSources();
    void prepareImportedSource(const ImportedSource& source);

    // Row access inside a caller's transaction.
    static std::optional<CaptureTicket> fetchTicket(const QString& id, db::Transaction& db);
    static std::optional<ImageAsset> fetchAsset(const QString& id, db::Transaction& db);
    static std::optional<ImportedSource> fetchImportedSource(const QString& id, db::Transaction& db);

private:
    CaptureTicket beginAsset(const QString& workID, const std::optional<QString>& attachingTo, SourceKind source,
                             bool overrideDestination, const std::optional<Destination>& destination);

    NotebookStore* store_;
};

}  // namespace quillstone
