// Capture storage: saving a 3840 x 2160 capture beside the parts it cannot
// avoid (one full libpng decode, one SHA-256, one write + fsync), its PNG
// inspection, the refusal of a PNG whose image data would inflate to 4 GiB,
// and start-up recovery over 1,000 stored 1920 x 1080 captures on one core and
// on all cores.
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "storage/png_codec.h"
#include "util/fs.h"
#include "util/sha256.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <png.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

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

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The unavoidable parts of saving `png`, timed together: one full decode, one
// SHA-256 and one write + fsync of a new file in `folder`.
double unavoidableParts(const QByteArray& png, const QString& folder, std::vector<unsigned char>& buffer) {
    const auto start = Clock::now();
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.constData(), static_cast<std::size_t>(png.size()));
    image.format = PNG_FORMAT_RGBA;
    buffer.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr);
    benchmark::DoNotOptimize(Sha256::hex(png));
    const QString path = temporaryPathIn(folder);
    {
        UniqueFd fd = createExclusive(path);
        writeAll(fd.get(), png);
        syncFd(fd.get());
    }
    const double elapsed = seconds(start);
    ::unlink(QFile::encodeName(path).constData());
    return elapsed;
}

// A library in a temporary folder on the same disk as the benchmark's files.
struct Library {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/bench-library-XXXXXX")};
    std::unique_ptr<NotebookStore> store;
    std::unique_ptr<CaptureStorage> storage;
    QString workID;

    Library() {
        store = std::make_unique<NotebookStore>(dir.filePath(QStringLiteral("notebook.sqlite")));
        storage = std::make_unique<CaptureStorage>(dir.filePath(QStringLiteral("assets")), *store);
        const QString project = store->createProject(QStringLiteral("bench")).id;
        workID = store->createWork(project, QStringLiteral("bench")).id;
    }
};

// Iteration time is the save alone (PNG bytes to a committed item; the ticket
// is opened beforehand, as before a real capture). "ratio" compares it with the
// unavoidable parts measured in the same iterations.
void BM_SaveCapture4k(benchmark::State& state) {
    const QByteArray& png = capture4k();
    Library library;
    CaptureJournal journal(*library.store);
    std::vector<unsigned char> buffer;
    double saveTotal = 0, partsTotal = 0;
    for (auto _ : state) {
        const CaptureTicket ticket = journal.beginCapture(library.workID);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(library.storage->save(png, ticket));
        const double saved = seconds(start);
        state.SetIterationTime(saved);
        saveTotal += saved;
        partsTotal += unavoidableParts(png, library.dir.path(), buffer);
    }
    state.counters["parts_ms"] = partsTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = saveTotal / partsTotal;
}

// The same save, step by step, to show where its time goes (counters in ms).
void BM_SaveSteps4k(benchmark::State& state) {
    const QByteArray& png = capture4k();
    Library library;
    CaptureJournal journal(*library.store);
    double stage = 0, prepare = 0, promote = 0, commit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const CaptureTicket ticket = journal.beginCapture(library.workID);
        state.ResumeTiming();
        auto t = Clock::now();
        const ImageAsset asset = library.storage->stage(png, ticket.id);
        stage += seconds(t);
        t = Clock::now();
        journal.prepareCapture(ticket.id, asset);
        prepare += seconds(t);
        t = Clock::now();
        library.storage->promote(asset);
        promote += seconds(t);
        t = Clock::now();
        benchmark::DoNotOptimize(journal.commitCapture(ticket.id));
        commit += seconds(t);
    }
    const double n = static_cast<double>(state.iterations()) / 1000;
    state.counters["stage_ms"] = stage / n;
    state.counters["prepare_ms"] = prepare / n;
    state.counters["promote_ms"] = promote / n;
    state.counters["commit_ms"] = commit / n;
}

void BM_InspectCapture4k(benchmark::State& state) {
    const QByteArray& png = capture4k();
    for (auto _ : state) benchmark::DoNotOptimize(CaptureStorage::inspect(png, QStringLiteral("bench")));
    state.SetBytesProcessed(state.iterations() * png.size());
    state.counters["png_bytes"] = static_cast<double>(png.size());
}

// One full decode with libpng's simplified interface into an RGBA buffer.
std::uint32_t crcOf(const QByteArray& bytes) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()),
                                            static_cast<uInt>(bytes.size())));
}

QByteArray bigEndian(std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return bigEndian(static_cast<std::uint32_t>(data.size())) + body + bigEndian(crcOf(body));
}

// A 16 x 8 RGB PNG of about 4 MB whose one zlib stream holds the rows and then
// 4 GiB of zeros: 1 MiB of zeros compressed after a full flush gives the same
// bytes every time, so the stream is that block repeated.
const QByteArray& overlongStreamPng() {
    static const QByteArray png = [] {
        z_stream z{};
        deflateInit(&z, 9);
        std::vector<unsigned char> out(1 << 21);
        const auto compress = [&](const QByteArray& input, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
            z.avail_in = static_cast<uInt>(input.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size() - z.avail_out));
        };
        QByteArray rows;
        for (int y = 0; y < 8; ++y) rows += QByteArray(1, '\0') + QByteArray(48, char(y * 20));
        QByteArray stream = compress(rows, Z_FULL_FLUSH);
        const QByteArray zeros(1 << 20, '\0');
        const QByteArray block = compress(zeros, Z_FULL_FLUSH);
        for (int i = 0; i < 4096; ++i) stream += block;
        stream += compress({}, Z_FINISH);
        deflateEnd(&z);
        QByteArray header = bigEndian(16) + bigEndian(8);
        header += QByteArray("\x08\x02\x00\x00\x00", 5);
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", stream)
            + pngChunk("IEND", {});
    }();
    return png;
}

void BM_InspectOverlongStreamPng(benchmark::State& state) {
    const QByteArray& png = overlongStreamPng();
    for (auto _ : state) {
        try {
            CaptureStorage::inspect(png, QStringLiteral("x"));
            state.SkipWithError("accepted");
        } catch (const std::exception&) {
        }
    }
    state.counters["file_MB"] = static_cast<double>(png.size()) / 1e6;
}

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
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-storage-XXXXXX"));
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

// 1,000 stored 1920 x 1080 captures, made once.
Library& recoveryLibrary() {
    static Library library;
    static const bool filled = [] {
        CaptureJournal journal(*library.store);
        std::vector<QByteArray> pngs;
        for (int i = 0; i < 8; ++i) pngs.push_back(screenPng(1920, 1080, i));
        for (int i = 0; i < 1000; ++i)
            library.storage->save(pngs[static_cast<std::size_t>(i % 8)], journal.beginCapture(library.workID));
        return true;
    }();
    (void)filled;
    return library;
}

// Argument: verification threads (0: one per core).
void BM_Recover1000Captures1080p(benchmark::State& state) {
    Library& library = recoveryLibrary();
    for (auto _ : state) {
        const CaptureRecovery result = library.storage->recover(static_cast<int>(state.range(0)));
        if (!result.missing.empty()) state.SkipWithError("missing assets");
    }
    state.counters["threads"] = static_cast<double>(state.range(0) > 0 ? state.range(0) : std::thread::hardware_concurrency());
}

}  // namespace

BENCHMARK(BM_SaveCapture4k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SaveSteps4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recover1000Captures1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_InspectCapture4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectOverlongStreamPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_LibpngDecode4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_Sha256_4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_WriteFsync4k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
