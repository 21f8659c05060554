#pragma once

#include <QByteArray>
#include <QImage>

#include <stop_token>

namespace quillstone {

// Decodes PNG bytes straight to 8-bit grey, transparent parts laid over white,
// row by row: a tall capture never needs a colour copy in memory, and a
// requested stop ends the decoding with quillstone::Cancelled within a few
// milliseconds. Throws TextRecognitionError(invalidImage) when the bytes are
// not one complete PNG within the image store's limits.
QImage readGreyPng(const QByteArray& png, const std::stop_token& stop = {});

}  // namespace quillstone
