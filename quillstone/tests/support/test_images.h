#pragma once

// Image bytes for tests: pictures made in memory, encoded the ordinary way.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace quillstone::testing {

// `image` encoded by Qt in `format` ("PNG" unless asked otherwise).
inline QByteArray encodeImage(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG of one colour, as a capture's stored bytes.
inline QByteArray solidPng(int width, int height, QRgb color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encodeImage(image);
}

}  // namespace quillstone::testing
