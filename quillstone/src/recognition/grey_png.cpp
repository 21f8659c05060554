/*
 * Pulls PNG bytes from memory through libpng and writes one grey byte per pixel into a QImage.
 * readGreyPng checks the signature, sets up a Reader that owns the libpng structures, and lets
 * decodeInto do the work. libpng errors leave by longjmp, so decodeInto reports an Outcome, and
 * exceptions are thrown only after it has returned.
 */
#include "recognition/grey_png.h"

#include "recognition/text_recognition_error.h"
#include "storage/image_asset.h"
#include "util/fs.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace quillstone {

namespace {

constexpr int kRowsPerStopCheck = 64;

// State the libpng callbacks reach through a pointer, so that nothing of it
// is lost when an error longjmps back.
struct Reader {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;

    // Also runs when creating the info structure failed, hence the separate test of info.
    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// libpng requires that an error handler never returns; the jump lands at the setjmp in decodeInto.
[[noreturn]] void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

void onRead(png_structp png, png_bytep out, std::size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // offset never passes size, so the subtraction cannot wrap, and comparing against the
    // remainder avoids an overflow in offset + length.
    if (length > reader->size - reader->offset) png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

enum class Outcome { decoded, invalid, stopped };

// Fills `image` with the grey rows; never throws (libpng's errors come back
// here by longjmp, so no C++ object may be left half made between them).
Outcome decodeInto(Reader& reader, QImage& image, const std::stop_token& stop) {
    // After a libpng error, control comes back here with a nonzero value. Reader and image belong
    // to the caller, so they outlive the jump and are destroyed normally.
    if (setjmp(png_jmpbuf(reader.png))) return Outcome::invalid;
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    // The size is checked before the image is allocated, and the product is taken in 64 bits so
    // that it cannot overflow an int.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        std::int64_t(width) * std::int64_t(height) > kMaxImagePixels)
        return Outcome::invalid;
    const png_byte colour = png_get_color_type(reader.png, reader.info);
    // Expands palettes to RGB, shallow grey to 8 bits and transparency chunks to alpha; the next
    // call cuts 16-bit samples to 8. Palette images carry the colour bit too, so they also take
    // the grey conversion.
    png_set_expand(reader.png);
    png_set_strip_16(reader.png);
    if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(reader.png, 1, -1, -1);
    png_color_16 white{};
    white.red = white.green = white.blue = white.gray = 255;
    // The background is given in output (screen) values, so 255 means white whatever depth the
    // file has. Compositing also removes the alpha channel.
    png_set_background_fixed(reader.png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, PNG_FP_1);
    const int passes = png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    // Proves that a row is exactly one byte per pixel before libpng writes into the scan lines. A
    // leftover alpha channel would give 200 bytes for a width of 100 and overrun the row.
    if (png_get_rowbytes(reader.png, reader.info) != width) return Outcome::invalid;
    image = QImage(int(width), int(height), QImage::Format_Grayscale8);
    if (image.isNull()) return Outcome::invalid;
    // An interlaced file needs several passes over the same rows, each adding to the pixels
    // already there, so the image must be kept between passes.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            if (y % kRowsPerStopCheck == 0 && stop.stop_requested()) return Outcome::stopped;
            png_read_row(reader.png, image.scanLine(int(y)), nullptr);
        }
    // Reads on to the end chunk, so a file cut off after its last row is still invalid.
    png_read_end(reader.png, nullptr);
    return Outcome::decoded;
}

}  // namespace

QImage readGreyPng(const QByteArray& png, const std::stop_token& stop) {
    if (png.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(png.constData()), 0, 8) != 0)
        throw TextRecognitionError(TextRecognitionError::Code::invalidImage);
    Reader reader;
    reader.data = reinterpret_cast<const unsigned char*>(png.constData());
    reader.size = std::size_t(png.size());
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onError, onWarning);
    if (!reader.png) throw TextRecognitionError(TextRecognitionError::Code::invalidImage);
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) throw TextRecognitionError(TextRecognitionError::Code::invalidImage);
    png_set_read_fn(reader.png, &reader, onRead);
    QImage image;
    switch (decodeInto(reader, image, stop)) {
    case Outcome::decoded:
        return image;
    case Outcome::stopped:
        throw Cancelled();
    case Outcome::invalid:
        break;
    }
    throw TextRecognitionError(TextRecognitionError::Code::invalidImage);
}

}  // namespace quillstone
