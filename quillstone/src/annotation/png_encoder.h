#pragma once

#include <QByteArray>
#include <QImage>

namespace quillstone {

// Encodes an opaque image as an 8-bit RGB PNG with no extra chunks, tuned for
// speed on screen content (fast zlib level, one fixed row filter). Returns an
// empty array when encoding fails.
QByteArray encodeOpaquePng(const QImage& image);

}  // namespace quillstone
