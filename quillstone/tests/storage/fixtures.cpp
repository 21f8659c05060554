/*
 * Builds test images in memory and offers small file helpers for the storage tests. PNGs come from
 * two routes: assembled chunk by chunk, which allows headers and extra chunks an encoder would not
 * write, or encoded from a pixel buffer by the program's own codec. JPEGs go through libjpeg with
 * an optional hand-made EXIF block. The file helpers report names, modes and bytes as they are on
 * disk, and a forked child is used to measure peak memory.
 */
#include "fixtures.h"

#include "storage/png_codec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>
#include <jpeglib.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace fixtures {

namespace {

// PNG stores its integers with the highest byte first, so 258 becomes 00 00 01 02 whatever the
// machine's byte order.
QByteArray be32(std::uint32_t v) {
    QByteArray out(4, '\0');
    out[0] = static_cast<char>(v >> 24);
    out[1] = static_cast<char>(v >> 16);
    out[2] = static_cast<char>(v >> 8);
    out[3] = static_cast<char>(v);
    return out;
}

// compressBound gives the largest possible output. compress2 then overwrites size with the length
// really used, and the buffer is cut to that.
QByteArray deflate(const QByteArray& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("deflate");
    out.resize(static_cast<qsizetype>(size));
    return out;
}

}  // namespace

QByteArray zlibCompressed(const QByteArray& raw) { return deflate(raw); }

QByteArray signature() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }

// The CRC covers the type and the data but not the length field. A chunk takes 12 bytes more than
// its data, so an empty IEND is 12 bytes long.
QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray body = QByteArray(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// The three zero bytes are the compression, filter and interlace methods, which bring the data to
// the required 13 bytes. The sides are not checked, so a test can state a huge image without
// having its pixels.
QByteArray ihdr(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType) {
    QByteArray data = be32(width) + be32(height);
    data.append(static_cast<char>(bitDepth));
    data.append(static_cast<char>(colorType));
    data.append(QByteArray(3, '\0'));
    return chunk("IHDR", data);
}

QByteArray craftedPng(std::uint32_t width, std::uint32_t height, bool oneBit, const QByteArray& extraBeforeIdat,
                      const QByteArray& extraAfterIdat) {
    // One-bit rows are rounded up to whole bytes: a width of 9 gives (9 + 7) / 8 = 2 bytes, and
    // three channels of 8 bits give 27.
    const std::size_t rowBytes = oneBit ? (width + 7) / 8 : std::size_t{width} * 3;
    QByteArray raw;
    raw.reserve(static_cast<qsizetype>((rowBytes + 1) * height));
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each PNG row starts with a filter byte; 0 means that the row is stored unfiltered.
        raw.append('\0');
        for (std::size_t x = 0; x < rowBytes; ++x) raw.append(oneBit ? '\0' : static_cast<char>((x * 7 + y) & 0xff));
    }
    return signature() + ihdr(width, height, oneBit ? 1 : 8, oneBit ? 0 : 2) + extraBeforeIdat +
           chunk("IDAT", deflate(raw)) + extraAfterIdat + chunk("IEND", {});
}

// The seed shifts only the red channel, so two seeds give images of equal size with different
// pixels. Values wrap at 256, so seeds 0 and 256 would give the same image.
QByteArray gradientPng(int width, int height, int seed) {
    quillstone::DecodedPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.channels = 3;
    pixels.data.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = pixels.data.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            p[0] = static_cast<unsigned char>(x + seed);
            p[1] = static_cast<unsigned char>(y * 3);
            p[2] = static_cast<unsigned char>(x ^ y);
        }
    return *quillstone::pngcodec::encode(pixels);
}

QByteArray jpeg(int width, int height, bool cmyk, int orientation) {
    jpeg_compress_struct info {};
    jpeg_error_mgr err {};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows this buffer itself and leaves its release to the caller.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = cmyk ? 4 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (orientation > 0) {
        // "Exif\0\0" + little-endian TIFF header + IFD0 with one Orientation entry.
        QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
        // The orientation is the low byte of a little-endian value. The seven zeros fill the rest
        // of the four-byte value field and the four-byte offset that says no further directory
        // follows, so orientation 6 is written as 06 00 00 00.
        exif.append(static_cast<char>(orientation));
        exif.append(QByteArray(7, '\0'));
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                          static_cast<unsigned>(exif.size()));
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(info.input_components));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = row.data() + x * info.input_components;
            const bool left = x < width / 2;
            if (cmyk) {  // Adobe convention: values inverted; red is C=0, M=Y=K=... full.
                p[0] = 255;                       // no cyan
                p[1] = left ? 0 : 255;            // magenta on the left
                p[2] = left ? 0 : 255;            // yellow on the left
                p[3] = left ? 255 : 0;            // no black on the left, full black on the right
            } else {
                p[0] = left ? 255 : 0;
                p[1] = 0;
                p[2] = 0;
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Copies the bytes out before the buffer is freed. jpeg_destroy_compress does not release
    // memory obtained through jpeg_mem_dest, hence the separate free.
    QByteArray out(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

QByteArray gif() {
    return QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
}

// Starts after the 8-byte signature and steps over length, type, data and CRC. With the 13 data
// bytes of IHDR the next chunk begins at 8 + 12 + 13 = 33. Neither the signature nor a CRC is
// checked.
std::vector<QByteArray> chunkTypes(const QByteArray& png) {
    std::vector<QByteArray> types;
    qsizetype at = 8;
    while (at + 8 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
        const std::uint32_t length = std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
        types.push_back(png.mid(at + 4, 4));
        at += 12 + static_cast<qsizetype>(length);
    }
    return types;
}

TempDir::TempDir() {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/storage-test-XXXXXX"));
    // The QTemporaryDir is a local used only to get a unique folder; with auto-removal on, the
    // folder would vanish when the constructor returns.
    dir.setAutoRemove(false);
    path_ = dir.path();
}

TempDir::~TempDir() {
    // Restore write permissions a test may have taken away before removing.
    ::chmod(QFile::encodeName(path_).constData(), 0700);
    QDir(path_).removeRecursively();
}

// Returns empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("write");
    file.write(bytes);
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. Returns -1 on failure,
// which matches no real mode.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Includes hidden and system entries so that leftover temporary files, dangling links and pipes
// show up, and sorts them so tests can compare whole lists.
QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Runs fn in a forked child and subtracts the memory the parent already held, for example 5120
// resident pages of 4 KB = 20 MB. Exceptions from fn are swallowed, so the cost of a refused input
// can be measured too.
long extraPeakMegabytes(const std::function<void()>& fn) {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    const long inheritedMegabytes = resident * (::sysconf(_SC_PAGESIZE) / 1024) / 1024;
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            fn();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage {};
    // A failed measurement returns the largest long, so a test that expects less than some bound
    // fails instead of passing by accident.
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return std::numeric_limits<long>::max();
    return usage.ru_maxrss / 1024 - inheritedMegabytes;
}

}  // namespace fixtures
