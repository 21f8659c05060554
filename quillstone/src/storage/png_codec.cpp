#include "storage/png_codec.h"

#include "storage/image_asset.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>

namespace quillstone::pngcodec {

namespace {

// State shared with libpng's callbacks. It lives in memory the callbacks and
// the setjmp frame reach through a pointer, so nothing of it is lost when an
// error longjmps back.
struct Reader {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    bool animated = false;
    bool excessImageData = false;  // the image data inflated to more than the rows
    // The image data (IDAT) chunks: where each one's data starts and ends in
    // the file, and how much data the chunks before it hold.
    std::vector<std::size_t> idatStarts, idatEnds, idatBefore;
    std::size_t readLimit = SIZE_MAX;  // no read may go past this offset
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<unsigned char> row;
    DecodedPixels pixels;

    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QByteArray out;
    std::vector<png_bytep> rows;

    ~Writer() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

[[noreturn]] void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// libpng only warns when the image data inflates to more than every row
// needs; such a stream is not one image.
void onReadWarning(png_structp png, png_const_charp message) {
    if (message && std::strstr(message, "Too much image data"))
        static_cast<Reader*>(png_get_error_ptr(png))->excessImageData = true;
}

void onRead(png_structp png, png_bytep out, std::size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset) png_error(png, "truncated");
    if (reader->offset + length > reader->readLimit) png_error(png, "image data beyond the rows");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

int onUnknownChunk(png_structp png, png_unknown_chunkp chunk) {
    auto* reader = static_cast<Reader*>(png_get_user_chunk_ptr(png));
    if (std::memcmp(chunk->name, "acTL", 4) == 0) {
        reader->animated = true;
        return -1;  // an error: an animated PNG is more than one image
    }
    // An ancillary chunk (lower-case first letter) is dropped once its CRC has
    // been checked, so no file can make libpng keep a copy of every chunk; an
    // unknown critical chunk is left to libpng, which refuses the file.
    return (chunk->name[0] & 0x20) != 0 ? 1 : 0;
}

// Text, colour-profile and palette-suggestion chunks are never used. Treated as
// unknown, they are checked and dropped without being inflated or kept: a few
// kilobytes of compressed text would otherwise each grow to megabytes in memory.
constexpr png_byte kIgnoredChunks[] = {'t', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0',
                                       'i', 'C', 'C', 'P', '\0', 's', 'P', 'L', 'T', '\0'};

void onWrite(png_structp png, png_bytep data, std::size_t length) {
    auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
    writer->out.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

void onFlush(png_structp) {}

bool withinLimits(png_uint_32 width, png_uint_32 height) {
    const std::int64_t w = width, h = height;
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

bool open(Reader& reader, const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxImageBytes) return false;
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) != 0) return false;
    reader.data = reinterpret_cast<const unsigned char*>(bytes.constData());
    reader.size = static_cast<std::size_t>(bytes.size());
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onError, onReadWarning);
    if (!reader.png) return false;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return false;
    png_set_read_fn(reader.png, &reader, onRead);
    png_set_read_user_chunk_fn(reader.png, &reader, onUnknownChunk);
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, 5);
    // A damaged chunk of any kind fails the file.
    png_set_crc_action(reader.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // IHDR itself refuses sides over the limit, before anything else is read.
    png_set_user_limits(reader.png, static_cast<png_uint_32>(kMaxImageSide), static_cast<png_uint_32>(kMaxImageSide));
    return true;
}

int orientationOf(Reader& reader) {
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(reader.png, reader.info, &length, &exif) && exif) return exifOrientation(exif, length);
#else
    (void)reader;
#endif
    return 1;
}

// Room, beyond what a row itself can take, for libpng's read-ahead (it reads
// image data 8 KiB at a time), the stream's header and end, and an encoder's
// padding.
constexpr std::size_t kRowReadSlack = 8192 + 4096;

std::uint32_t chunkLength(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// Lists the image data chunks, walking the bytes themselves; a malformed walk
// stops early and is left to libpng, which refuses the file.
void mapImageData(Reader& reader) {
    std::size_t position = 8;
    std::size_t total = 0;
    while (position + 12 <= reader.size) {
        const std::size_t length = chunkLength(reader.data + position);
        const std::size_t dataStart = position + 8;
        if (length > reader.size - dataStart || reader.size - dataStart - length < 4) break;
        if (std::memcmp(reader.data + position + 4, "IDAT", 4) == 0 && length > 0) {
            reader.idatStarts.push_back(dataStart);
            reader.idatEnds.push_back(dataStart + length);
            reader.idatBefore.push_back(total);
            total += length;
        }
        position = dataStart + length + 4;
    }
}

// Allows the next png_read_row at most `budget` more bytes of image data.
// libpng inflates the whole rest of the stream within the call that reads the
// last row, only to warn about it afterwards, and a few megabytes can inflate
// to gigabytes; a row never needs more than about twice its own size (the
// worst Huffman codes), so a stream that goes on after the last row is
// stopped within one row's budget.
void limitNextRow(Reader& reader, std::size_t budget) {
    reader.readLimit = SIZE_MAX;
    const auto& starts = reader.idatStarts;
    const auto& ends = reader.idatEnds;
    const auto& before = reader.idatBefore;
    // The first chunk whose data does not lie wholly before the offset.
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), reader.offset) - ends.begin());
    if (i == starts.size()) return;
    const std::size_t consumed = before[i] + (reader.offset > starts[i] ? reader.offset - starts[i] : 0);
    const std::size_t target = consumed + budget;
    // The chunk holding the data position `target`.
    const std::size_t j =
        static_cast<std::size_t>(std::upper_bound(before.begin(), before.end(), target) - before.begin()) - 1;
    if (j < i || target >= before[j] + (ends[j] - starts[j])) return;
    reader.readLimit = starts[j] + (target - before[j]);
}

// Reads every row of every pass into `row(y)`, each within the budget of the
// widest row the file can hold (8 bytes a pixel).
template <class RowTarget>
void readRows(Reader& reader, int passes, png_uint_32 width, png_uint_32 height, RowTarget&& row) {
    mapImageData(reader);
    const std::size_t budget = 2 * (std::size_t{width} * 8 + 1) + kRowReadSlack;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            limitNextRow(reader, budget);
            png_read_row(reader.png, row(y), nullptr);
        }
    reader.readLimit = SIZE_MAX;
}

// Returns false on any libpng error or refusal. Only `reader` is touched
// after setjmp, so a longjmp loses nothing.
bool runCheck(Reader& reader, Size& size) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    if (!withinLimits(width, height) || reader.animated) return false;
    const int passes = png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    reader.row.resize(png_get_rowbytes(reader.png, reader.info));
    readRows(reader, passes, width, height, [&](png_uint_32) { return reader.row.data(); });
    png_read_end(reader.png, reader.info);
    if (reader.animated || reader.excessImageData) return false;
    size.width = width;
    size.height = height;
    return true;
}

bool runDecode(Reader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    if (!withinLimits(width, height) || reader.animated) return false;
    png_set_expand(reader.png);
    png_set_strip_16(reader.png);
    png_set_gray_to_rgb(reader.png);
    const int passes = png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    const int channels = png_get_channels(reader.png, reader.info);
    if (channels != 3 && channels != 4) return false;
    const std::size_t rowBytes = png_get_rowbytes(reader.png, reader.info);
    if (rowBytes != static_cast<std::size_t>(width) * static_cast<std::size_t>(channels)) return false;
    reader.pixels.width = width;
    reader.pixels.height = height;
    reader.pixels.channels = channels;
    reader.pixels.data.resize(rowBytes * height);
    readRows(reader, passes, width, height,
             [&](png_uint_32 y) { return reader.pixels.data.data() + rowBytes * y; });
    png_read_end(reader.png, reader.info);
    if (reader.animated || reader.excessImageData) return false;
    reader.pixels.orientation = orientationOf(reader);
    return true;
}

bool runEncode(Writer& writer, const DecodedPixels& pixels, int level) {
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, &writer, onWrite, onFlush);
    png_set_compression_level(writer.png, level);
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(pixels.width),
                 static_cast<png_uint_32>(pixels.height), 8,
                 pixels.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    png_write_image(writer.png, writer.rows.data());
    png_write_end(writer.png, nullptr);
    return true;
}

// Rows of 32-bit Qt pixels (B G R A/X in memory on little-endian machines),
// written as 8-bit RGB at a fast level with one fixed row filter: screen
// content compresses well that way, and trying all five filters per row is
// the slowest part of encoding.
bool runEncodeOpaque(Writer& writer, png_uint_32 width, png_uint_32 height) {
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, &writer, onWrite, onFlush);
    png_set_compression_level(writer.png, 1);
    png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    png_set_bgr(writer.png);
    png_set_filler(writer.png, 0, PNG_FILLER_AFTER);
    png_write_image(writer.png, writer.rows.data());
    png_write_end(writer.png, nullptr);
    return true;
}

std::uint32_t readU32(const unsigned char* p, bool little) {
    return little ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                  : (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

std::uint16_t readU16(const unsigned char* p, bool little) {
    return static_cast<std::uint16_t>(little ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]));
}

}  // namespace

std::optional<Size> checkComplete(const QByteArray& bytes) {
    Reader reader;
    if (!open(reader, bytes)) return std::nullopt;
    Size size;
    if (!runCheck(reader, size)) return std::nullopt;
    return size;
}

std::optional<DecodedPixels> decode(const QByteArray& bytes) {
    Reader reader;
    if (!open(reader, bytes)) return std::nullopt;
    if (!runDecode(reader)) return std::nullopt;
    return std::move(reader.pixels);
}

std::optional<QByteArray> encode(const DecodedPixels& pixels, int level) {
    if (pixels.channels != 3 && pixels.channels != 4) return std::nullopt;
    if (pixels.width < 1 || pixels.height < 1 || pixels.width > kMaxImageSide || pixels.height > kMaxImageSide)
        return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.channels);
    if (pixels.data.size() != rowBytes * static_cast<std::size_t>(pixels.height)) return std::nullopt;
    Writer writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, onError, onWarning);
    if (!writer.png) return std::nullopt;
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info) return std::nullopt;
    writer.rows.resize(static_cast<std::size_t>(pixels.height));
    auto* base = const_cast<unsigned char*>(pixels.data.data());
    for (std::size_t y = 0; y < writer.rows.size(); ++y) writer.rows[y] = base + rowBytes * y;
    if (!runEncode(writer, pixels, level)) return std::nullopt;
    return std::move(writer.out);
}

QByteArray encodeOpaque(const QImage& image) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the row layout assumes a little-endian machine");
    if (image.isNull()) return {};
    const QImage::Format format = image.format();
    const QImage pixels = (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ||
                           format == QImage::Format_ARGB32)
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    Writer writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, onError, onWarning);
    if (!writer.png) return {};
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info) return {};
    writer.rows.resize(static_cast<std::size_t>(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y)
        writer.rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(pixels.constScanLine(y));
    writer.out.reserve(static_cast<qsizetype>(pixels.width()) * pixels.height() / 2 + 1024);
    if (!runEncodeOpaque(writer, static_cast<png_uint_32>(pixels.width()), static_cast<png_uint_32>(pixels.height())))
        return {};
    return std::move(writer.out);
}

int exifOrientation(const unsigned char* tiff, std::size_t size) {
    if (!tiff || size < 8) return 1;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
    else return 1;
    if (readU16(tiff + 2, little) != 42) return 1;
    const std::uint32_t ifd = readU32(tiff + 4, little);
    if (ifd > size || size - ifd < 2) return 1;
    const std::uint16_t count = readU16(tiff + ifd, little);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t{12} * i;
        if (entry + 12 > size) return 1;
        if (readU16(tiff + entry, little) != 0x0112) continue;
        if (readU16(tiff + entry + 2, little) != 3 || readU32(tiff + entry + 4, little) != 1) return 1;
        const int value = readU16(tiff + entry + 8, little);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

}  // namespace quillstone::pngcodec
