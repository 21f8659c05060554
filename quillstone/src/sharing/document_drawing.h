#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <stop_token>

namespace quillstone {

// Helpers shared by the RTF, PDF and combined-image renderers of a document.

// The document font at a size given in pixels (which equal points at 72 dpi).
QFont documentFont(int pixelSize, bool bold);

// Throws ImageStorageError::invalidImage: an entry image cannot be read.
[[noreturn]] void throwUnreadableImage();

// Throws ImageStorageError::hashMismatch: a written image reads back differently.
[[noreturn]] void throwImageMismatch();

// The pixel size in an entry PNG's header, read without decoding any pixels.
// A missing or non-positive size throws (throwUnreadableImage).
QSize pngPixelSize(const QByteArray& png);

// Decodes an entry PNG (orientation applied), scaled to `size` when it is valid.
QImage decodePng(const QByteArray& png, QSize size = {});

// Lays out `text` in its composed (NFC) form (line feeds break lines) in lines
// of `width`; the lines are positioned from y 0 with `lineSpacing` between them.
std::unique_ptr<QTextLayout> layoutText(const QString& text, const QFont& font, qreal width, qreal lineSpacing);

}  // namespace quillstone
