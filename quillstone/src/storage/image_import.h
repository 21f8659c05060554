#pragma once

#include <QByteArray>
#include <QString>

namespace quillstone {

// Turns PNG and JPEG files into the PNG a capture stores.
class ImageImport {
public:
    struct Normalized {
        QByteArray png;
        QString type;  // "public.png" or "public.jpeg", taken from the bytes
    };

    // Accepts one-frame PNG or JPEG data of 1 to 268,435,456 bytes whose
    // stored sides are 1 to 32,768 pixels and whose area is at most
    // 100,000,000 pixels, decodes it completely (a JPEG warning is a failure),
    // applies its EXIF orientation and re-encodes it as PNG. Anything else
    // throws ImageStorageError::invalidImage.
    static Normalized normalize(const QByteArray& bytes);

    // Reads a chosen file for import: a regular file only (a symbolic link or a
    // FIFO is refused without blocking), and at most the size limit plus one
    // byte whatever its metadata says; a longer file is invalidImage.
    static QByteArray readFile(const QString& path);
};

}  // namespace quillstone
