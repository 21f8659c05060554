// Capture storage: PNG inspection of a 3840 x 2160 capture beside the parts it
// cannot avoid (one full libpng decode, one SHA-256, one write + fsync).
#include "storage/capture_storage.h"
#include "storage/png_codec.h"
#include "util/fs.h"
#include "util/sha256.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <png.h>
#include <unistd.h>

namespace {

using namespace quillstone;

// A screen-like picture: flat panels, "text" strokes and a gradient band.
QByteArray screenPng(int width, int height, int seed) {
    DecodedPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.channels = 3;
    pixels.data.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = pixels.data.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            const int panel = (x / 480 + y / 270 + seed) % 5;
            unsigned char base = static_cast<unsigned char>(200 + panel * 10);
            const bool stroke = (y % 18) < 11 && ((x * 7 + y * 3 + seed) % 13) < 4 && (x % 480) > 40;
            if (stroke) base = 30;
            if (y > height - 200) base = static_cast<unsigned char>((x + seed) * 255 / width);
            // A photograph-like region (about a fifth of the screen) that compresses poorly.
            if (x > width / 2 && y > height / 3 && y < height * 2 / 3)
                base = static_cast<unsigned char>((x * 13 + y * 7) / 5 + ((static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y + seed) * 40503u) >> 25));
            p[0] = base;
            p[1] = static_cast<unsigned char>(base - (panel == 2 ? 40 : 0) + (x > width / 2 && y > height / 3 && y < height * 2 / 3 ? (x * y) % 37 : 0));
            p[2] = static_cast<unsigned char>(base ^ (stroke ? 0 : panel * 3));
        }
    }
    return *pngcodec::encode(pixels, 6);
}

const QByteArray& capture4k() {
    static const QByteArray png = screenPng(3840, 2160, 1);
    return png;
}

void BM_InspectCapture4k(benchmark::State& state) {
    const QByteArray& png = capture4k();
    for (auto _ : state) benchmark::DoNotOptimize(CaptureStorage::inspect(png, QStringLiteral("bench")));
    state.SetBytesProcessed(state.iterations() * png.size());
    state.counters["png_bytes"] = static_cast<double>(png.size());
}

// One full decode with libpng's simplified interface into an RGBA buffer.
void BM_Part_LibpngDecode4k(benchmark::State& state) {
    const QByteArray& png = capture4k();
    std::vector<unsigned char> buffer(3840u * 2160u * 4u);
    for (auto _ : state) {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.constData(), static_cast<std::size_t>(png.size()))) {
            state.SkipWithError("decode");
            break;
        }
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
            state.SkipWithError("decode");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_Part_Sha256_4k(benchmark::State& state) {
    const QByteArray& png = capture4k();
    for (auto _ : state) benchmark::DoNotOptimize(Sha256::hex(png));
    state.SetBytesProcessed(state.iterations() * png.size());
}

void BM_Part_WriteFsync4k(benchmark::State& state) {
    const QByteArray& png = capture4k();
    QTemporaryDir dir(QStringLiteral("bench-storage-XXXXXX"));
    int n = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QString::number(n++));
        UniqueFd fd = createExclusive(path);
        writeAll(fd.get(), png);
        syncFd(fd.get());
        state.PauseTiming();
        fd.reset();
        ::unlink(QFile::encodeName(path).constData());
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_InspectCapture4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_LibpngDecode4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_Sha256_4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_WriteFsync4k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
