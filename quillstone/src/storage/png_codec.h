#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillstone {

// 8-bit pixels, rows packed: `channels` is 3 (RGB) or 4 (RGBA).
struct DecodedPixels {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 0;
    std::vector<unsigned char> data;
    // EXIF orientation found in the file (1 to 8; 1 when none).
    int orientation = 1;
};

// Strict PNG reading and fast PNG writing over libpng. The header is read
// first and the side and pixel limits are checked before any pixel is
// decoded; a file is exactly one image (an animation control chunk "acTL" is
// refused), every chunk's CRC must hold and the image must decode completely.
namespace pngcodec {

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Decodes every row (into one reused row buffer, so no image-sized memory is
// spent) and returns the pixel size; nothing when the bytes are not one
// complete PNG within the limits.
std::optional<Size> checkComplete(const QByteArray& bytes);

// Decodes to 8-bit RGB or RGBA; nothing under the same conditions.
std::optional<DecodedPixels> decode(const QByteArray& bytes);

// Encodes 8-bit RGB or RGBA pixels as one PNG with no metadata; `level` is the
// zlib compression level. Nothing when encoding fails.
std::optional<QByteArray> encode(const DecodedPixels& pixels, int level = 6);

// Encodes an image as an 8-bit RGB PNG with no metadata, tuned for speed on
// screen content; the fourth channel is dropped, so the image should be
// opaque. Empty when encoding fails.
QByteArray encodeOpaque(const QImage& image);

// The orientation (1 to 8) of a TIFF-structured EXIF block, or 1.
int exifOrientation(const unsigned char* tiff, std::size_t size);

}  // namespace pngcodec
}  // namespace quillstone
