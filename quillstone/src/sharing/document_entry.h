#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillstone {

// One numbered entry of a shared document: the item's shareable note and its
// rendered PNG, when the item has an image.
struct DocumentEntry {
    int ordinal = 0;  // 1-based
    QString note;
    std::optional<QByteArray> png;

    // "images/%03d.png" for an entry with a PNG: its path inside a folder
    // bundle, its manifest image and its Markdown link target.
    std::optional<QString> imageName() const;

    friend bool operator==(const DocumentEntry&, const DocumentEntry&) = default;
};

// "%03d" of an ordinal: at least three digits, zero-padded.
QString paddedOrdinal(int ordinal);

}  // namespace quillstone
