/*
 * Passes stored delivery JSON to the engine's own readers, keeping just the item and asset
 * identifiers of plan entries; for uploads, decoding without an exception is the whole result.
 */
#include "backup/delivery_json_reading.h"

#include "delivery/delivery_records.h"

namespace quillstone {

std::vector<DeliveryEntryReference> decodeDeliveryPlanEntries(const QString& json) {
    std::vector<DeliveryEntryReference> result;
    for (DeliveryEntry& entry : DeliveryPlan::fromJson(json).entries)
        result.push_back({std::move(entry.itemID), std::move(entry.assetID)});
    return result;
}

void decodeDeliveryUploads(const QString& json) { decodeDeliveryUploadList(json); }

}  // namespace quillstone
