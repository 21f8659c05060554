#include "annotation/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

namespace quillstone {

namespace {

void appendToBuffer(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

void flushNothing(png_structp) {}

// libpng reports errors by longjmp; keep this frame free of C++ objects.
bool encodeRows(QByteArray* out, png_bytep* rows, png_uint_32 width, png_uint_32 height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToBuffer, flushNothing);
    // Screen content compresses well at a fast level; one fixed filter avoids
    // the cost of trying all five on every row.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // The rows are 32-bit pixels, B G R A in memory on little-endian machines:
    // write them as R G B and drop the fourth byte.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

QByteArray encodeOpaquePng(const QImage& image) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the row layout below assumes a little-endian machine");
    if (image.isNull()) return {};
    const QImage pixels = (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32 ||
                           image.format() == QImage::Format_ARGB32)
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    std::vector<png_bytep> rows(static_cast<std::size_t>(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y) rows[std::size_t(y)] = const_cast<png_bytep>(pixels.constScanLine(y));
    QByteArray out;
    out.reserve(static_cast<qsizetype>(pixels.width()) * pixels.height() / 2 + 1024);
    if (!encodeRows(&out, rows.data(), png_uint_32(pixels.width()), png_uint_32(pixels.height()))) return {};
    return out;
}

}  // namespace quillstone
