// Text recognition of screen-like pages with a warm engine, beside the
// tesseract command-line tool on the same pages in the same run (how many
// characters each gets wrong per line, how many lines each finds in order, how
// long a page takes), and how fast a stop request ends a running recognition.
#include "db/database.h"
#include "recognition/ocr_store.h"
#include "recognition/tesseract_text_recognizer.h"
#include "screen_pages.h"
#include "store/notebook_store.h"
#include "test_images.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "support/repetitions.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace quillstone;
using quillstone::testing::ScreenPage;

namespace {

const QStringList kPreferred = {"ko-KR", "en-US"};

struct Sample {
    ScreenPage page;
    QByteArray png;
    QString path;
};

struct Samples {
    QTemporaryDir dir;
    std::vector<Sample> pages;
};

const Samples& samples() {
    static Samples s = [] {
        Samples made;
        std::vector<ScreenPage> pages = quillstone::testing::screenPages();
        pages.push_back(quillstone::testing::windowPage());
        for (ScreenPage& page : pages) {
            Sample sample{page, quillstone::testing::encodeImage(page.image),
                          made.dir.filePath(QString::fromLatin1(page.name) + QStringLiteral(".png"))};
            QFile file(sample.path);
            file.open(QIODevice::WriteOnly);
            file.write(sample.png);
            made.pages.push_back(std::move(sample));
        }
        return made;
    }();
    return s;
}

TesseractTextRecognizer& warmRecognizer() {
    static TesseractTextRecognizer recognizer;
    static bool warmed = [] {
        recognizer.recognize(samples().pages.front().png, kPreferred);
        return true;
    }();
    (void)warmed;
    return recognizer;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs the tesseract tool on the file as a user would (kor+eng, LSTM, its
// OpenMP runtime limited to one thread as this program's engine is) and gives
// its text and wall time in seconds.
std::pair<QString, double> runTool(const QString& path, benchmark::State& state) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    const auto start = std::chrono::steady_clock::now();
    process.start(QStringLiteral("tesseract"), {path, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("kor+eng"),
                                                 QStringLiteral("--oem"), QStringLiteral("1")});
    process.waitForFinished(-1);
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        state.SkipWithError("the tesseract tool failed");
    return {QString::fromUtf8(process.readAllStandardOutput()), elapsed};
}

struct Tally {
    double seconds = 0;
    int lines = 0, inOrder = 0, wrong = 0;
    void add(const QString& text, const QStringList& truth, double elapsed) {
        const quillstone::testing::LineScore score = quillstone::testing::scoreLines(text, truth);
        seconds += elapsed;
        lines += score.lines;
        inOrder += score.inOrder;
        wrong += score.wrongCharacters;
    }
};

// Each iteration reads every page once with the warm engine (the timed part)
// and then with the command-line tool, so that both see the same load on the
// machine. Characters wrong count the edits from each line of the truth to
// its best reading (a missing line: all of its characters); lines in order are
// the lines found (a third of them wrong at most) in the truth's order.
void BM_ReadPagesBesideCommandLine(benchmark::State& state) {
    const Samples& s = samples();
    TesseractTextRecognizer& recognizer = warmRecognizer();
    Tally ours, tool;
    for (auto _ : state) {
        double iteration = 0;
        for (const Sample& sample : s.pages) {
            const auto start = std::chrono::steady_clock::now();
            const OCRRecognition recognition = recognizer.recognize(sample.png, kPreferred);
            const double elapsed = seconds(std::chrono::steady_clock::now() - start);
            iteration += elapsed;
            ours.add(recognition.text, sample.page.lines, elapsed);
            const auto [toolText, toolElapsed] = runTool(sample.path, state);
            tool.add(toolText, sample.page.lines, toolElapsed);
        }
        state.SetIterationTime(iteration);
    }
    const double pages = double(state.iterations()) * double(s.pages.size());
    state.counters["ms_per_page"] = ours.seconds / pages * 1e3;
    state.counters["tool_ms_per_page"] = tool.seconds / pages * 1e3;
    state.counters["time_ratio"] = ours.seconds / tool.seconds;
    state.counters["wrong_per_line"] = double(ours.wrong) / ours.lines;
    state.counters["tool_wrong_per_line"] = double(tool.wrong) / tool.lines;
    state.counters["wrong_ratio"] = double(ours.wrong) / std::max(tool.wrong, 1);
    state.counters["in_order_pct"] = 100.0 * ours.inOrder / ours.lines;
    state.counters["tool_in_order_pct"] = 100.0 * tool.inOrder / tool.lines;
}
BENCHMARK(BM_ReadPagesBesideCommandLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same for each page on its own (argument: the page's index), to see
// where the figures come from.
void BM_ReadOnePageBesideCommandLine(benchmark::State& state) {
    const Sample& sample = samples().pages.at(std::size_t(state.range(0)));
    TesseractTextRecognizer& recognizer = warmRecognizer();
    Tally ours, tool;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const OCRRecognition recognition = recognizer.recognize(sample.png, kPreferred);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        ours.add(recognition.text, sample.page.lines, elapsed);
        const auto [toolText, toolElapsed] = runTool(sample.path, state);
        tool.add(toolText, sample.page.lines, toolElapsed);
    }
    state.SetLabel(sample.page.name);
    state.counters["time_ratio"] = ours.seconds / tool.seconds;
    state.counters["wrong_per_line"] = double(ours.wrong) / ours.lines;
    state.counters["tool_wrong_per_line"] = double(tool.wrong) / tool.lines;
    state.counters["in_order_pct"] = 100.0 * ours.inOrder / ours.lines;
    state.counters["tool_in_order_pct"] = 100.0 * tool.inOrder / tool.lines;
}
BENCHMARK(BM_ReadOnePageBesideCommandLine)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A long scrolled capture: the window page sixteen times over (1600 x 16000).
const QByteArray& tallPng() {
    static const QByteArray png = [] {
        const QImage window = samples().pages.back().page.image;
        QImage tall(window.width(), window.height() * 16, QImage::Format_RGB32);
        QPainter painter(&tall);
        for (int i = 0; i < 16; ++i) painter.drawImage(0, i * window.height(), window);
        painter.end();
        return quillstone::testing::encodeImage(tall);
    }();
    return png;
}

// Time from a stop request to the end of the recognition it stops, with the
// request made after the given number of milliseconds; on the window page
// (argument 0) and on the tall page (argument 1), whose layout alone takes
// longer than the earlier requests.
void BM_CancelLatency(benchmark::State& state) {
    static bench::RepetitionStops stops;
    const std::vector<std::int64_t> arguments{state.range(0), state.range(1)};
    if (stops.stoppedBefore(state, arguments)) return;
    const QByteArray& png = state.range(1) ? tallPng() : samples().pages.back().png;
    TesseractTextRecognizer& recognizer = warmRecognizer();
    const auto delay = std::chrono::milliseconds(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        std::stop_source source;
        std::chrono::steady_clock::time_point requested;
        std::jthread canceller([&] {
            std::this_thread::sleep_for(delay);
            requested = std::chrono::steady_clock::now();
            source.request_stop();
        });
        bool cancelled = false;
        try {
            recognizer.recognize(png, kPreferred, source.get_token());
        } catch (const Cancelled&) {
            cancelled = true;
        }
        const auto ended = std::chrono::steady_clock::now();
        canceller.join();
        if (!cancelled) {
            stops.stop(state, "the recognition ended before the stop request", arguments);
            break;
        }
        const double latency = seconds(ended - requested);
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_CancelLatency)
    ->Args({5, 0})->Args({50, 0})->Args({150, 0})->Args({400, 0})
    ->Args({5, 1})->Args({100, 1})->Args({400, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// The database side of one idle pass of the recognition loop over a library
// of 10,000 recognised captures: the candidate query (which finds nothing)
// and the re-read of the one row the recognised-text sheet shows. The pass
// itself runs in the application's controller; this is all it asks of the
// store when there is nothing to do.
void BM_IdlePassOver10000Items(benchmark::State& state) {
    QTemporaryDir dir;
    NotebookStore store(dir.filePath(QStringLiteral("notebook.sqlite")));
    OCRStore ocr(store);
    const Project project = store.createProject(QStringLiteral("개인"));
    QString inspected;
    store.database().write([&](db::Transaction& db) {
        for (int w = 0; w < 100; ++w) {
            const Work work = NotebookStore::insertWork(project.id, QStringLiteral("작업 %1").arg(w), db);
            for (int i = 0; i < 100; ++i) {
                const QString item = newIdentifier();
                const QString asset = newIdentifier();
                db.execute("INSERT INTO items (id, workID, position, source, note, assetID, revision, isFinalized, "
                           "isTrashed, hasRedaction) VALUES (?, ?, ?, 'capture', '', ?, 1, 0, 0, 0)",
                           item, work.id, std::int64_t(i), asset);
                db.execute("INSERT INTO capture_tickets (id, itemID, workID, attachesToNote, status, createdAt) "
                           "VALUES (?, ?, ?, 0, 'ready', '2026-01-01 00:00:00.000')",
                           asset, item, work.id);
                db.execute("INSERT INTO image_assets (id, sha256, width, height, byteCount, status) "
                           "VALUES (?, 'ab', 1600, 1000, 1, 'ready')",
                           asset);
                const QString key =
                    OCRSource::keyOf(AnnotationScene(1600, 1000), ImageAsset{asset, "ab", 1600, 1000, 1, AssetStatus::ready});
                db.execute("INSERT INTO ocr_results VALUES (?, ?, ?, 'ready', 'text', 'text', '[]', 50300, NULL)",
                           item, key, newIdentifier());
                inspected = item;
            }
        }
    });
    for (auto _ : state) {
        benchmark::DoNotOptimize(ocr.ocrResult(inspected));
        const QStringList candidates = ocr.ocrCandidates(100);
        if (!candidates.isEmpty()) state.SkipWithError("unexpected candidates");
    }
}
BENCHMARK(BM_IdlePassOver10000Items)->Unit(benchmark::kMillisecond);

}  // namespace
