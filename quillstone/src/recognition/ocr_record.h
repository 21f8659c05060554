#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace quillstone {

// The state of an item's recognition row, stored by case name.
enum class OCRState { recognizing, ready, failed, cancelled };

QString rawValue(OCRState state);
std::optional<OCRState> ocrStateFromRaw(const QString& text);

// One row of "ocr_results": the recognition of one item.
struct OCRRecord {
    static constexpr const char* databaseTableName = "ocr_results";

    // Error codes a row can carry.
    static constexpr const char* recognitionFailed = "recognitionFailed";
    static constexpr const char* cancelledCode = "cancelled";
    // The item's image or annotations could not be read, so nothing was
    // recognised; the row keeps the item from being tried again and again
    // until its image or annotations change.
    static constexpr const char* sourceUnreadable = "sourceUnreadable";

    QString itemID;
    QString sourceKey;     // the source key of what was recognised
    QString generationID;  // identifies the run that inserted the row
    OCRState state = OCRState::recognizing;
    QString text;          // empty unless ready
    QString searchText;    // `text` folded for search; empty unless ready
    QString languagesJSON; // "[]" until ready
    std::int64_t engineRevision = 0;
    std::optional<QString> errorCode;

    bool operator==(const OCRRecord&) const = default;
};

}  // namespace quillstone
