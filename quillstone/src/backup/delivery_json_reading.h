#pragma once

#include "delivery/delivery_error.h"

#include <QString>
#include <optional>
#include <vector>

namespace quillstone {

// The parts of the delivery engine's JSON that retention and restore read,
// decoded by the engine's own readers so that both accept and refuse the same
// texts. Failures throw DeliveryJsonError with what did not decode.
struct DeliveryEntryReference {
    QString itemID;
    std::optional<QString> assetID;
};

// The entries of a DeliveryPlan, in plan order.
std::vector<DeliveryEntryReference> decodeDeliveryPlanEntries(const QString& json);

// Checks that `json` is a list of DeliveryUpload.
void decodeDeliveryUploads(const QString& json);

}  // namespace quillstone
