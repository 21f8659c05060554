#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace fixtures {

// A PNG chunk with its length and CRC.
QByteArray chunk(const char* type, const QByteArray& data);
QByteArray ihdr(std::uint32_t width, std::uint32_t height, int bitDepth = 8, int colorType = 2);
QByteArray signature();
// `raw` compressed as a zlib stream (as in IDAT, zTXt and iCCP).
QByteArray zlibCompressed(const QByteArray& raw);

// A real PNG made chunk by chunk: RGB 8-bit with a gradient, or 1-bit grey for
// large sides (cheap to build and decode). `extraBeforeIdat` and
// `extraAfterIdat` are inserted as given.
QByteArray craftedPng(std::uint32_t width, std::uint32_t height, bool oneBit = false,
                      const QByteArray& extraBeforeIdat = {}, const QByteArray& extraAfterIdat = {});

// An RGB PNG with distinct pixels, encoded by libpng.
QByteArray gradientPng(int width, int height, int seed = 0);

// A JPEG made by libjpeg: RGB or CMYK (written the Adobe way, inverted), with
// an optional EXIF orientation, in solid colour (r, g, b) on the left half and
// black on the right half.
QByteArray jpeg(int width, int height, bool cmyk = false, int orientation = 0);

// A minimal GIF.
QByteArray gif();

// Reads a chunk-by-chunk list of a PNG: type names in order.
std::vector<QByteArray> chunkTypes(const QByteArray& png);

// Temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + QLatin1Char('/') + name; }

private:
    QString path_;
};

// Peak memory in megabytes of a child process that runs `fn`, beyond what it
// inherited.
long extraPeakMegabytes(const std::function<void()>& fn);

QByteArray readAll(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
int modeOf(const QString& path);
QStringList entries(const QString& folder);

}  // namespace fixtures
