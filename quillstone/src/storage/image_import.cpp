/*
 * Turns PNG or JPEG bytes into a normalised PNG. The leading bytes choose the decoder, the decoded
 * pixels are turned upright by their EXIF orientation, and pngcodec encodes the result. JPEG
 * decoding runs through libjpeg, whose errors and warnings jump back into runJpeg and become a
 * false return; normalize turns that, like other refused content, into invalidImage.
 */
#include "storage/image_import.h"

#include "storage/image_asset.h"
#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "storage/png_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace quillstone {

namespace {

[[noreturn]] void refuse() { throw ImageStorageError(ImageStorageError::Code::invalidImage); }

struct JpegFailure {
    // Must stay the first member: libjpeg hands back a pointer to the manager, and the handlers
    // cast it to the whole JpegFailure to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// Warnings (level -1) are failures: a damaged or truncated file is refused even
// when a picture could be made of it. Trace messages are ignored.
void onJpegMessage(j_common_ptr info, int level) {
    if (level < 0) std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

struct JpegReader {
    jpeg_decompress_struct info {};
    JpegFailure failure {};
    // Set once jpeg_create_decompress has returned, so the destructor never destroys a
    // decompressor that was not fully created.
    bool created = false;
    DecodedPixels pixels;
    std::vector<unsigned char> cmykRow;

    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

int jpegOrientation(jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        // 14 bytes are the 6-byte Exif header plus the 8-byte TIFF header, the least an
        // orientation can be read from.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 14) continue;
        if (std::memcmp(marker->data, "Exif\0\0", 6) != 0) continue;
        return pngcodec::exifOrientation(marker->data + 6, marker->data_length - 6);
    }
    return 1;
}

// Only `reader` is used after setjmp, so a longjmp loses nothing.
bool runJpeg(JpegReader& reader, const QByteArray& bytes) {
    jpeg_decompress_struct& info = reader.info;
    // jpeg_std_error fills in the default handlers, so ours are set after it. Both they and the
    // setjmp must be in place before the decompressor is created, since that call can already
    // fail.
    info.err = jpeg_std_error(&reader.failure.manager);
    reader.failure.manager.error_exit = onJpegError;
    reader.failure.manager.emit_message = onJpegMessage;
    if (setjmp(reader.failure.jump)) return false;
    jpeg_create_decompress(&info);
    reader.created = true;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    // Must precede jpeg_read_header, which otherwise skips APP1 markers; 0xFFFF keeps a marker at
    // its full length.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    // Saved markers live only until the decompression finishes.
    reader.pixels.orientation = jpegOrientation(info);
    const std::int64_t width = info.image_width, height = info.image_height;
    // Checked before decompression starts and the pixel buffer is sized, so a header alone cannot
    // ask for more than 300,000,000 bytes.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg converts YCCK to CMYK but not CMYK to RGB, so four-component files are fetched as
    // CMYK and converted row by row below.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    // The row buffers below are sized from width and these component counts, so any other output
    // shape is refused before a row is written.
    if (info.output_width != width || info.output_height != height || components != (cmyk ? 4 : 3)) return false;
    reader.pixels.width = width;
    reader.pixels.height = height;
    reader.pixels.channels = 3;
    reader.pixels.data.resize(static_cast<std::size_t>(width * height * 3));
    reader.cmykRow.resize(cmyk ? static_cast<std::size_t>(width * 4) : 0);
    // Adobe writes CMYK inverted (0 is full ink); without its marker 0 is no ink.
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        const std::size_t y = info.output_scanline;
        unsigned char* target = reader.pixels.data.data() + y * static_cast<std::size_t>(width) * 3;
        // RGB rows are decoded straight into the result; CMYK rows go through cmykRow, which holds
        // one row at a time.
        JSAMPROW row = cmyk ? reader.cmykRow.data() : target;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
        if (!cmyk) continue;
        for (std::int64_t x = 0; x < width; ++x) {
            const unsigned char* p = reader.cmykRow.data() + x * 4;
            const int k = inverted ? p[3] : 255 - p[3];
            for (int c = 0; c < 3; ++c) {
                const int ink = inverted ? p[c] : 255 - p[c];
                // Here 255 means no ink, so each colour is scaled by black, and adding 127 rounds
                // to nearest: 200 with black 128 gives (25600 + 127) / 255 = 100.
                target[x * 3 + c] = static_cast<unsigned char>((ink * k + 127) / 255);
            }
        }
    }
    // Reads on to the end of the image, so a warning raised there still jumps back and refuses the
    // file.
    jpeg_finish_decompress(&info);
    return true;
}

// Applies an EXIF orientation (1 to 8) to the pixels.
DecodedPixels oriented(DecodedPixels source) {
    const int o = source.orientation;
    if (o <= 1 || o > 8) return source;
    const std::int64_t w = source.width, h = source.height;
    // Orientations 5 to 8 exchange the axes, so a 3 by 2 source becomes 2 by 3.
    const bool swap = o >= 5;
    DecodedPixels result;
    result.width = swap ? h : w;
    result.height = swap ? w : h;
    result.channels = source.channels;
    result.data.resize(source.data.size());
    const std::size_t c = static_cast<std::size_t>(source.channels);
    for (std::int64_t y = 0; y < result.height; ++y) {
        for (std::int64_t x = 0; x < result.width; ++x) {
            // Maps each result pixel back to its source, which fills every result pixel exactly
            // once. With orientation 6 and a source height of 2, result (0, 0) takes source (0,
            // 1), so the stored bottom-left corner becomes the top-left.
            std::int64_t sx = x, sy = y;
            switch (o) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            }
            std::memcpy(result.data.data() + (static_cast<std::size_t>(y * result.width + x)) * c,
                        source.data.data() + (static_cast<std::size_t>(sy * w + sx)) * c, c);
        }
    }
    return result;
}

bool isPng(const QByteArray& bytes) { return bytes.startsWith("\x89PNG\r\n\x1a\n"); }
bool isJpeg(const QByteArray& bytes) { return bytes.startsWith("\xff\xd8\xff"); }

}  // namespace

ImageImport::Normalized ImageImport::normalize(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxImageBytes) refuse();
    Normalized result;
    std::optional<DecodedPixels> pixels;
    if (isPng(bytes)) {
        result.type = QStringLiteral("public.png");
        pixels = pngcodec::decode(bytes);
    } else if (isJpeg(bytes)) {
        result.type = QStringLiteral("public.jpeg");
        JpegReader reader;
        // On failure the pixels stay empty, and the shared test below refuses them together with
        // data of neither type.
        if (runJpeg(reader, bytes)) pixels = std::move(reader.pixels);
    }
    if (!pixels) refuse();
    std::optional<QByteArray> png = pngcodec::encode(oriented(std::move(*pixels)));
    if (!png) refuse();
    result.png = std::move(*png);
    return result;
}

QByteArray ImageImport::readFile(const QString& path) {
    QByteArray bytes = imagefiles::readBounded(path);
    // readBounded may return one byte over the limit, which is how a file that is too long is told
    // from one of exactly the limit.
    if (bytes.size() > kMaxImageBytes) refuse();
    return bytes;
}

}  // namespace quillstone
