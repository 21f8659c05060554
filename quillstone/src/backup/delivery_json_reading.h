#pragma once

#include "util/error.h"

#include <QString>
#include <utility>
#include <optional>
#include <vector>

namespace quillstone {

// The parts of the delivery engine's JSON that retention and restore read,
// decoded as strictly as the engine's own reader: a delivery plan (kind,
// destination, title, entries and its optional fields) and a list of
// uploads. Failures throw
// DeliveryJsonError with what did not decode.
class DeliveryJsonError : public Error {
public:
    explicit DeliveryJsonError(QString detail) : detail_(std::move(detail)) {}
    const QString& detail() const { return detail_; }
    QString description() const override;

private:
    QString detail_;
};

struct DeliveryEntryReference {
    QString itemID;
    std::optional<QString> assetID;
};

// The entries of a DeliveryPlan, in plan order.
std::vector<DeliveryEntryReference> decodeDeliveryPlanEntries(const QString& json);

// Checks that `json` is a list of DeliveryUpload.
void decodeDeliveryUploads(const QString& json);

}  // namespace quillstone
