// Text recognition of a screenshot-like image with a warm engine, beside the
// tesseract command-line tool on the same image in the same run, and how fast
// a stop request ends a running recognition.
#include "db/database.h"
#include "recognition/ocr_store.h"
#include "recognition/tesseract_text_recognizer.h"
#include "store/notebook_store.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace quillstone;

namespace {

const QStringList kPreferred = {"ko-KR", "en-US"};

// A 1600 x 1000 window of a notebook application: a title bar, a toolbar, a
// sidebar of projects and a list of captures with notes, 30 lines of text in
// Korean and English at the sizes desktop interfaces use (13 to 18 px).
QImage screenshot() {
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    auto font = [](int pixels, bool bold = false) {
        QFont f(QStringLiteral("Noto Sans CJK KR"));
        f.setPixelSize(pixels);
        f.setBold(bold);
        return f;
    };
    // Title bar and toolbar.
    p.fillRect(0, 0, 1600, 36, QColor(228, 228, 232));
    p.setPen(QColor(40, 40, 40));
    p.setFont(font(14, true));
    p.drawText(QRect(0, 0, 1600, 36), Qt::AlignCenter, QStringLiteral("Glimmerpad — 보관함 (Personal Library)"));
    p.setFont(font(14));
    const QStringList tools = {"새 작업", "Capture Region", "가져오기", "Export PDF", "검색", "Settings"};
    for (int i = 0; i < tools.size(); ++i) p.drawText(24 + i * 170, 64, tools[i]);
    p.fillRect(0, 80, 1600, 1, QColor(200, 200, 205));

    // Sidebar.
    p.fillRect(0, 81, 300, 919, QColor(236, 236, 240));
    p.setFont(font(13, true));
    p.setPen(QColor(110, 110, 115));
    p.drawText(24, 116, QStringLiteral("프로젝트 PROJECTS"));
    p.setFont(font(15));
    p.setPen(QColor(30, 30, 30));
    const QStringList projects = {"개인", "Design Review 2026", "버그 리포트 모음", "Onboarding flow",
                                  "회의록 및 결정 사항", "Release checklist v1.4", "고객 문의 캡처", "Archive"};
    for (int i = 0; i < projects.size(); ++i) p.drawText(36, 156 + i * 40, projects[i]);

    // Work title and item list.
    p.setFont(font(22, true));
    p.drawText(340, 130, QStringLiteral("설정 화면 개선 작업 Settings redesign"));
    p.setFont(font(13));
    p.setPen(QColor(120, 120, 125));
    p.drawText(340, 158, QStringLiteral("마지막 수정 2026-03-14 09:42 · 12 captures · 3 notes"));
    const QStringList notes = {
        "로그인 버튼이 두 번 눌리는 문제", "The save dialog ignores the chosen folder",
        "단축키 Ctrl+Shift+4 충돌 확인 필요", "Sidebar width resets after restart",
        "다크 모드에서 글자 대비가 낮음", "Export to Linear failed with HTTP 429",
        "이미지 가져오기 후 미리보기 지연", "Crop handles are hard to grab on HiDPI",
        "검색 결과에 휴지통 항목이 보임", "Pinned window covers the menu bar",
        "알림 문구를 더 짧게 바꾸기", "Undo after redact keeps the old pixels",
        "작업 순서를 끌어서 바꾸기", "Recognised text is missing line breaks",
    };
    for (int i = 0; i < notes.size(); ++i) {
        const int y = 196 + i * 54;
        p.fillRect(330, y, 1240, 46, i % 2 ? QColor(250, 250, 252) : QColor(255, 255, 255));
        p.setPen(QColor(30, 30, 30));
        p.setFont(font(15));
        p.drawText(350, y + 29, QStringLiteral("%1. %2").arg(i + 1).arg(notes[i]));
        p.setPen(QColor(100, 100, 105));
        p.setFont(font(13));
        p.drawText(1330, y + 29, i % 3 ? QStringLiteral("완료됨 Done") : QStringLiteral("대기 중 Pending"));
    }
    p.end();
    return image;
}

QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

struct Sample {
    QTemporaryDir dir;
    QByteArray png;
    QString path;
};

const Sample& sample() {
    static Sample s = [] {
        Sample made;
        made.png = pngOf(screenshot());
        made.path = made.dir.filePath(QStringLiteral("screenshot.png"));
        QFile file(made.path);
        file.open(QIODevice::WriteOnly);
        file.write(made.png);
        return made;
    }();
    return s;
}

TesseractTextRecognizer& warmRecognizer() {
    static TesseractTextRecognizer recognizer;
    static bool warmed = [] {
        recognizer.recognize(sample().png, kPreferred);
        return true;
    }();
    (void)warmed;
    return recognizer;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs the tesseract tool on the file as a user would (kor+eng, LSTM) and
// gives its wall time in seconds. With `oneThread` its OpenMP runtime is
// limited to one thread, as this program's engine is.
double toolSeconds(const QString& path, bool oneThread, benchmark::State& state) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (oneThread) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
    }
    const auto start = std::chrono::steady_clock::now();
    process.start(QStringLiteral("tesseract"), {path, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("kor+eng"),
                                                 QStringLiteral("--oem"), QStringLiteral("1")});
    process.waitForFinished(-1);
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        state.SkipWithError("the tesseract tool failed");
    return elapsed;
}

// Each iteration reads the screenshot once with the warm engine (the timed
// part) and then with the command-line tool, as it comes and limited to one
// thread, so that all three see the same load on the machine.
void BM_RecognizeScreenshotBesideCommandLine(benchmark::State& state) {
    const Sample& s = sample();
    TesseractTextRecognizer& recognizer = warmRecognizer();
    double ours = 0, tool = 0, toolOneThread = 0;
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const OCRRecognition recognition = recognizer.recognize(s.png, kPreferred);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        ours += elapsed;
        lines = recognition.text.count(QLatin1Char('\n')) + 1;
        tool += toolSeconds(s.path, false, state);
        toolOneThread += toolSeconds(s.path, true, state);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tool_ms"] = tool / n * 1e3;
    state.counters["tool_1t_ms"] = toolOneThread / n * 1e3;
    state.counters["ratio"] = ours / tool;
    state.counters["ratio_1t"] = ours / toolOneThread;
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_RecognizeScreenshotBesideCommandLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// Time from a stop request to the end of the recognition it stops, with the
// request made after the given number of milliseconds.
void BM_CancelLatency(benchmark::State& state) {
    const Sample& s = sample();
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
            recognizer.recognize(s.png, kPreferred, source.get_token());
        } catch (const Cancelled&) {
            cancelled = true;
        }
        const auto ended = std::chrono::steady_clock::now();
        canceller.join();
        if (!cancelled) {
            state.SkipWithError("the recognition ended before the stop request");
            break;
        }
        const double latency = seconds(ended - requested);
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_CancelLatency)
    ->Arg(5)->Arg(50)->Arg(150)->Arg(400)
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
