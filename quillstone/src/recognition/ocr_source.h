#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quillstone {

// The stored image of an item as recognition reads it: its "image_assets"
// row, which is always in status ready here.
struct OCRImage {
    QString id;
    QString sha256;  // 64 lower-case hexadecimal digits
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byteCount = 0;

    bool operator==(const OCRImage&) const = default;
};

// What recognition reads for one item. Computed, never stored.
struct OCRSource {
    QString itemID;
    OCRImage image;
    // The canonical JSON of the item's validated annotation scene (the blank
    // scene of the image's size when the item has none).
    QByteArray sceneJSON;
    // SHA-256 (lower-case hex) of sceneJSON + image id + ":" + image sha256:
    // equal keys mean the same image with the same annotations.
    QString key;

    bool operator==(const OCRSource&) const = default;

    static QString keyOf(const QByteArray& sceneJSON, const OCRImage& image);
};

}  // namespace quillstone
