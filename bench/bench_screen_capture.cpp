// X11 screen capture against private Xvfb servers started here:
//  - a 4K display (3840 × 2160) showing Korean text and controls (drawn by
//    this program started again as a helper): a warm MIT-SHM grab against
//    GetImage, the first grab after the memory was given back, and a whole
//    display to PNG bytes against `import` and `xwd`;
//  - two 1920 × 1080 monitors without a compositor, where the application
//    runs: the time from capture(region) until every overlay has painted
//    (p50 and p95 over the iterations), with nothing of ours on the screen
//    (0), with a window of ours over another program's window that has to be
//    repainted before the overlay's pictures are taken (1), and with that
//    window of ours hidden just before, as the notebook model hides the
//    sidebar as a capture begins, over a window that draws at once (2), over
//    a plain white window that never draws again (3), and over a window that
//    draws 50–150 ms after it is exposed (4); and, once per case, whether a
//    region selected at once across where ours stood is stored whole (as the
//    screen shows it once everything has drawn);
//  - the time from the mouse button's release over a region across the slow
//    window until the capture's bytes are there (what the notebook stores),
//    with a window of ours over the region as the capture began (hidden at
//    once, as the notebook model hides the sidebar) against nothing of ours,
//    and whether each stored region is whole and one moment of the screen;
//    and the same with nothing but a patterned desktop (no published
//    picture) beneath ours;
//  - the time from capture(window) until the choice panel has painted, with
//    ours hidden just before over the slow window, and whether the display
//    then chosen is stored whole;
//  - the last two again with a compositing manager (xcompmgr) drawing the
//    screen, where the overlay shows the live screen and a capture is read
//    once the manager has drawn the screen without ours;
//  - release → bytes under openbox over a framed, shaped 32-bit window shown
//    a moment before, over one that closes just before the press, both at
//    the bottom, ours over both: openbox alone against openbox with picom,
//    in one run;
//  - the longest gap between the frames of another program's window that
//    repaints every 16 ms around each region capture, against its p99 over
//    a quiet stretch of the same run;
//  - the time the server takes to map a 16000 × 16000 window of another
//    program, and the memory it takes, with the redirection and without;
//  - the region overlay and the choice panel shown with a window manager
//    (openbox) holding the screen, which frames and maps the panel, the
//    panel also among 2,000 windows openbox has framed; and what the window
//    and display panels list before they show, with openbox framing 8
//    windows against 2,000;
//  - what keeping every top-level window's content costs the X server, on a
//    server of its own: its processor time while a full-screen window
//    repaints at 60 frames a second for 10 s, and its memory with ten
//    full-screen windows open, with the redirection against without it.
#include "capture/capture_choice_panel.h"
#include "capture/region_selection_view.h"
#include "capture/screen_capture_service.h"
#include "platform/x11/x11_screen_capture_backend.h"
#include "private_xvfb.h"
#include "slow_painting_window.h"
#include "support/repainter.h"
#include "support/repetitions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

using glimmerpad::testing::PrivateXvfb;

PrivateXvfb* fourK = nullptr;

// A full-screen window of Korean text and controls on the 4K display, drawn by
// a child process so that it is not this program's own window.
int runKoreanWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(0, 0, 3840, 2160);
    auto* layout = new QVBoxLayout(&window);
    for (int block = 0; block < 6; ++block) {
        auto* text = new QLabel(&window);
        QString body;
        for (int line = 0; line < 8; ++line)
            body += QStringLiteral("%1. 회의 메모: 다음 주 출시 일정과 검토 항목을 정리합니다. 캡처 기능 점검, 스크롤 캡처 안정화, "
                                   "공유 전 개인정보 확인 — 담당자와 마감일을 함께 적어 주세요.\n")
                        .arg(block * 8 + line + 1);
        text->setText(body);
        text->setStyleSheet(QStringLiteral("font-size: 22px;"));
        layout->addWidget(text);
        auto* row = new QHBoxLayout();
        row->addWidget(new QPushButton(QStringLiteral("저장"), &window));
        row->addWidget(new QCheckBox(QStringLiteral("자동 전송"), &window));
        auto* combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("개인 프로젝트"), QStringLiteral("팀 프로젝트")});
        row->addWidget(combo);
        row->addWidget(new QLineEdit(QStringLiteral("검색어를 입력하세요"), &window));
        auto* slider = new QSlider(Qt::Horizontal, &window);
        slider->setValue(40 + block * 8);
        row->addWidget(slider);
        layout->addLayout(row);
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    QTest::qWait(300);
    std::puts("ready");
    std::fflush(stdout);
    // It answers exposures as a running program does, until its input closes.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[16];
        if (::read(0, buffer, sizeof(buffer)) <= 0) app.quit();
    });
    return app.exec();
}

void BM_Grab4KRegion(benchmark::State& state) {
    glimmerpad::X11ScreenCaptureBackend backend(fourK->display(), state.range(0) == 1);
    if (!backend.connected()) {
        state.SkipWithError("no 4K display");
        return;
    }
    const QRect area(0, 0, 3840, 2160);
    backend.grabRoot(area);  // warm: the segment exists and is touched
    for (auto _ : state) benchmark::DoNotOptimize(backend.grabRoot(area));
    state.SetLabel(backend.usesSharedMemory() ? "MIT-SHM" : "GetImage");
}
// The first grab of the 4K display after the back end gave its memory back
// (as the application does when left alone), where the segment is made
// while the grab writes it (0) against one prepared beforehand (1), as at
// the application's start: BM_Grab4KRegion/1 is the warm grab.
void BM_FirstGrab4K(benchmark::State& state) {
    glimmerpad::X11ScreenCaptureBackend backend(fourK->display(), true);
    const QRect area(0, 0, 3840, 2160);
    for (auto _ : state) {
        state.PauseTiming();
        backend.releaseBuffers();
        if (state.range(0) == 1) backend.prepareBuffers();
        state.ResumeTiming();
        benchmark::DoNotOptimize(backend.grabRoot(area));
    }
}
BENCHMARK(BM_FirstGrab4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(15);

BENCHMARK(BM_Grab4KRegion)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Display4KToPng(benchmark::State& state) {
    glimmerpad::X11ScreenCaptureBackend backend(fourK->display());
    const auto monitors = backend.monitors();
    if (monitors.empty()) {
        state.SkipWithError("no monitor");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QImage image = backend.grabDisplayPixels(monitors.front().id, QRect(0, 0, 3840, 2160));
        bytes = std::size_t(glimmerpad::ScreenCaptureService::png(image).size());
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_Display4KToPng)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// An external tool writing the root window to its standard output.
void BM_ExternalTool(benchmark::State& state) {
    const QStringList command = state.range(0) == 0
                                    ? QStringList{QStringLiteral("import"), QStringLiteral("-window"),
                                                  QStringLiteral("root"), QStringLiteral("png:-")}
                                    : QStringList{QStringLiteral("xwd"), QStringLiteral("-root"), QStringLiteral("-silent")};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), fourK->display());
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
            state.SkipWithError("tool failed");
            return;
        }
        bytes = process.readAllStandardOutput().size();
    }
    state.SetLabel(command.first().toStdString());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ExternalTool)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Counts the paints of region overlay views and choice panels.
class PaintWatch : public QObject {
public:
    std::set<QObject*> painted;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && (qobject_cast<glimmerpad::RegionSelectionView*>(object) ||
                                               qobject_cast<glimmerpad::CaptureChoicePanel*>(object)))
            painted.insert(object);
        return false;
    }
};

// As the notebook model does before it puts its sidebar away, where the
// service is told so.
template <typename Service>
void beginAtPress(Service& service) {
    if constexpr (requires { service.beginAtPress(); }) service.beginAtPress();
}

// Another program's window beneath where ours stands: plain (3) or slow (4).
std::unique_ptr<glimmerpad::testing::SlowPaintingWindow> windowBeneath(std::int64_t which) {
    if (which < 3) return nullptr;
    using Painting = glimmerpad::testing::SlowPaintingWindow::Painting;
    auto beneath = std::make_unique<glimmerpad::testing::SlowPaintingWindow>(
        QStringLiteral("아래 창"), QRect(1400, 20, 560, 1040), which == 3 ? Painting::never : Painting::oneStep);
    if (!beneath->ok()) return nullptr;
    QTest::qWait(300);  // it has drawn
    return beneath;
}

// A panel of ours, as the sidebar stands, over the other program's window.
std::unique_ptr<QWidget> ourPanel() {
    auto ours = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    ours->setGeometry(1500, 40, 400, 1000);
    ours->setStyleSheet(QStringLiteral("background: #204060;"));
    return ours;
}

bool showOurs(QWidget& ours, glimmerpad::X11ScreenCaptureBackend& backend) {
    ours.show();
    // Exposed by Qt's count, and put on the screen by the window manager.
    if (!QTest::qWaitForWindowExposed(&ours) || !QTest::qWaitFor([&] { return backend.anyMapped({ours.winId()}); }))
        return false;
    QTest::qWait(20);  // the window beneath has been covered
    return true;
}

// Waits for a capture's bytes; a null image when it failed.
QImage bytesOf(QFuture<QByteArray>& future) {
    QElapsedTimer clock;
    clock.start();
    while (!future.isFinished() && clock.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!future.isFinished()) return {};
    try {
        return QImage::fromData(future.result(), "PNG");
    } catch (...) {
        return {};
    }
}

// How many pixels of `stored` differ from the screen there now, once ours
// have long gone and everything beneath has drawn; -1 when nothing was stored.
double differingPixels(const QImage& stored, glimmerpad::X11ScreenCaptureBackend& backend, std::uint32_t display,
                       const QRect& pixels) {
    if (stored.isNull() || stored.size() != pixels.size()) return -1;
    QTest::qWait(600);
    const QImage now = backend.grabDisplayPixels(display, pixels).convertToFormat(QImage::Format_RGB32);
    const QImage taken = stored.convertToFormat(QImage::Format_RGB32);
    double differing = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            if ((now.pixel(x, y) & 0xffffff) != (taken.pixel(x, y) & 0xffffff)) ++differing;
    return differing;
}

// Whether a window manager holds the pair's screen (WM_S0 has an owner).
bool windowManaged() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 5, "WM_S0"), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

// Waits up to 5 s until a window manager holds the screen (or none does).
bool waitForWindowManager(bool managed) {
    QElapsedTimer clock;
    clock.start();
    while (windowManaged() != managed && clock.elapsed() < 5000) QTest::qWait(10);
    return windowManaged() == managed;
}

// What an overlay benchmark stands on for one repetition: the capture
// service on the two monitors the application runs on, another program's
// window beneath where ours stand (`beneathKind` as windowBeneath(); the
// repetition stops without it when `beneathNeeded`), a panel of ours over it
// when `withOurs`, xcompmgr or openbox running where asked; the overlays'
// paints are counted while it lives. Not ok():
// the repetition stopped, or an earlier one with the same argument did.
class OverlayScene {
public:
    OverlayScene(benchmark::State& state, bench::RepetitionStops& stops, std::int64_t beneathKind, bool beneathNeeded,
                 bool withOurs, bool underCompositor = false, bool underWindowManager = false,
                 const QString& compositorProgram = QStringLiteral("xcompmgr"))
        : state_(state), stops_(stops), arguments_{state.range(0)} {
        if (stops_.stoppedBefore(state_, arguments_)) return;
        backend = std::make_shared<glimmerpad::X11ScreenCaptureBackend>();
        if (!backend->connected() || backend->hasCompositor()) {
            stop("needs the two-monitor display without a compositor");
            return;
        }
        if (underCompositor) {
            compositor_.start(compositorProgram, {});
            QElapsedTimer clock;
            clock.start();
            while (!backend->hasCompositor() && clock.elapsed() < 5000) QTest::qWait(10);
            if (!backend->hasCompositor()) {
                stop("needs " + compositorProgram.toStdString());
                return;
            }
        }
        if (underWindowManager) {
            windowManager_.start(QStringLiteral("openbox"), {});
            if (!waitForWindowManager(true)) {
                stop("needs openbox");
                return;
            }
        }
        service = std::make_unique<glimmerpad::ScreenCaptureService>(backend);
        // As the application does at start: the overlay's and the choice
        // panel's windows are made before the first capture.
        service->keepOverlayReady();
        beneath = windowBeneath(beneathKind);
        if (beneathNeeded && !beneath) {
            stop("the window beneath did not appear");
            return;
        }
        if (withOurs) ours = ourPanel();
        qApp->installEventFilter(&watch);
        ok_ = true;
    }
    ~OverlayScene() {
        qApp->removeEventFilter(&watch);
        if (windowManager_.state() != QProcess::NotRunning) {
            // The next benchmark begins on a screen no manager holds.
            windowManager_.terminate();
            windowManager_.waitForFinished(5000);
            waitForWindowManager(false);
        }
        if (compositor_.state() == QProcess::NotRunning) return;
        compositor_.terminate();
        compositor_.waitForFinished(5000);
        // The next benchmark begins on a screen the server draws again.
        QElapsedTimer clock;
        clock.start();
        while (backend->hasCompositor() && clock.elapsed() < 5000) QTest::qWait(10);
    }
    OverlayScene(const OverlayScene&) = delete;
    OverlayScene& operator=(const OverlayScene&) = delete;

    bool ok() const { return ok_; }
    // Stops this repetition, and every later one with the same argument.
    void stop(const std::string& what) { stops_.stop(state_, what, arguments_); }

    // Shows ours again where the case has it, and forgets the paints seen.
    void prepare() {
        if (ours && !showOurs(*ours, *backend)) stop("our panel did not appear");
        watch.painted.clear();
    }
    // Begins a capture as the notebook model does, with ours hidden just
    // after the press when `hideOurs`.
    QFuture<QByteArray> begin(quillstone::CaptureMode mode, bool hideOurs) {
        if (hideOurs && ours) {
            beginAtPress(*service);
            ours->hide();
        }
        return service->capture(mode, 0);
    }
    // Waits until `views` overlays have painted, at most `boundMs` after `since`.
    void waitForPaints(std::size_t views, const QElapsedTimer& since, qint64 boundMs = 5000) {
        while (watch.painted.size() < views && since.elapsed() < boundMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Cancels the capture that made `future`, and lets the closed panels go
    // away and the moment after them, in which a capture would wait for what
    // they covered to be drawn again, pass: each capture starts from rest.
    void cancelAndRest(const QFuture<QByteArray>& future) {
        service->cancel();
        while (!future.isFinished()) QCoreApplication::processEvents();
        QTest::qWait(600);
    }

    std::shared_ptr<glimmerpad::X11ScreenCaptureBackend> backend;
    std::unique_ptr<glimmerpad::ScreenCaptureService> service;
    std::unique_ptr<glimmerpad::testing::SlowPaintingWindow> beneath;
    std::unique_ptr<QWidget> ours;
    PaintWatch watch;

private:
    benchmark::State& state_;
    bench::RepetitionStops& stops_;
    const std::vector<std::int64_t> arguments_;
    bool ok_ = false;
    QProcess compositor_;
    QProcess windowManager_;
};

// A region across where ours stand, on the left display.
const QRect kAcrossOurs(1450, 100, 400, 600);

// Presses at the top left of `region` in `view` and drags past its bottom
// right; returns where the button is to be released.
QPoint dragAcross(glimmerpad::RegionSelectionView* view, const QRect& region) {
    QTest::mousePress(view, Qt::LeftButton, {}, region.topLeft());
    QTest::mouseMove(view, region.center());
    QTest::mouseMove(view, region.bottomRight() + QPoint(1, 1));
    return region.bottomRight() + QPoint(1, 1);
}

// Many small windows of another client, mapped on the right display with a
// title each, as a desktop with that many windows open: what listing the
// windows costs grows with them.
class ManyWindows {
public:
    explicit ManyWindows(int count) : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t window = xcb_generate_id(c_);
            const std::uint32_t values[] = {screen->white_pixel};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(1920 + 20 * (i % 90)),
                              std::int16_t(700 + 8 * (i / 90)), 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_BACK_PIXEL, values);
            const std::string title = "창 " + std::to_string(i + 1);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                std::uint32_t(title.size()), title.data());
            // Where the program asks (USPosition): a window manager need not
            // look for a free place for each among the others.
            const std::uint32_t hints[18] = {1, std::uint32_t(1920 + 20 * (i % 90)), std::uint32_t(700 + 8 * (i / 90))};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                                32, 18, hints);
            xcb_map_window(c_, window);
            windows_.push_back(window);
        }
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~ManyWindows() { xcb_disconnect(c_); }
    ManyWindows(const ManyWindows&) = delete;
    ManyWindows& operator=(const ManyWindows&) = delete;
    bool ok() const { return !xcb_connection_has_error(c_) && !windows_.empty(); }
    const std::vector<xcb_window_t>& windows() const { return windows_; }

private:
    xcb_connection_t* c_;
    std::vector<xcb_window_t> windows_;
};

// 2,000 windows of another client, shown, once the server and whoever
// follows its windows (the capture back end among them) have taken them in:
// what is measured is showing a capture's window among them, not their
// arrival. Null where they could not be made.
std::unique_ptr<ManyWindows> manyWindowsSettled() {
    auto many = std::make_unique<ManyWindows>(2000);
    if (!many->ok()) return nullptr;
    QTest::qWait(3000);
    return many;
}

// How many of `windows` the window manager lists as its clients
// (_NET_CLIENT_LIST).
int managedClients(const std::vector<xcb_window_t>& windows) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    int count = 0;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST"), nullptr);
        if (atom) {
            xcb_get_property_reply_t* list = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1 << 20), nullptr);
            if (list) {
                const auto* listed = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
                const std::set<xcb_window_t> clients(listed, listed + xcb_get_property_value_length(list) / 4);
                for (xcb_window_t window : windows) count += int(clients.count(window));
            }
            std::free(list);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return count;
}

// `count` windows of another client that the window manager frames, once
// it has framed them all (a window manager frames a few thousand windows
// one after the other, minutes on a busy machine, and maps any new window,
// a panel of ours among them, only after those asked before), and the
// server and whoever follows its windows have taken them in. Null where
// they could not be made or were not all framed within 15 minutes.
std::unique_ptr<ManyWindows> manyWindowsFramed(benchmark::State& state, int count) {
    auto many = std::make_unique<ManyWindows>(count);
    if (!many->ok()) return nullptr;
    QElapsedTimer clock;
    clock.start();
    while (managedClients(many->windows()) < count && clock.elapsed() < 15 * 60'000) QTest::qWait(200);
    state.counters["framed_s"] = double(clock.elapsed()) / 1000;
    if (managedClients(many->windows()) < count) return nullptr;
    QTest::qWait(3000);
    return many;
}

// The p50 and p95 of `samples` (ms). With `nothingP50`, the case with nothing
// of ours (argument 0), measured first in the same run, keeps its p50 there
// and every other case is counted against it.
void countPercentiles(benchmark::State& state, std::vector<double> samples, double* nothingP50 = nullptr) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    const double p50 = samples[samples.size() / 2];
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    if (!nothingP50) return;
    if (state.range(0) == 0) *nothingP50 = p50;
    else if (*nothingP50 > 0) state.counters["x_nothing_p50"] = p50 / *nothingP50;
}

// The region overlay's p50 and p95 with nothing of ours (argument 0), and
// its first show, last measured in this run: what the choice panel is held
// against.
double regionShownP50 = 0, regionShownP95 = 0, regionShownFirst = 0;

// Counts the first of a run's shows apart (first_ms) and takes it out of
// `samples`. It alone pays for what is made once: the window manager's first
// frame around the window, Qt's first drawing into it. Left in, it would be
// the p95 of 20 shows but not of 40, and a benchmark of each could not be
// held against the other.
double takeFirstShow(benchmark::State& state, std::vector<double>& samples) {
    if (samples.size() < 2) return 0;
    const double first = samples.front();
    samples.erase(samples.begin());
    state.counters["first_ms"] = first;
    return first;
}

// Another program's window over the one that draws at once, where ours
// stands: plain (3) or slow (4). A panel of ours, as the sidebar stands,
// over the other program's window: still there when the capture begins
// (1), or hidden just before, as the notebook model hides the sidebar as
// a capture begins (2–4).
void regionOverlayShown(benchmark::State& state, bench::RepetitionStops& stops, double* nothingP50,
                        bool underWindowManager, bool amongManyWindows = false) {
    OverlayScene scene(state, stops, state.range(0), state.range(0) >= 3, state.range(0) >= 1, false,
                       underWindowManager);
    if (!scene.ok()) return;
    std::unique_ptr<ManyWindows> many;
    if (amongManyWindows && !(many = manyWindowsSettled())) {
        scene.stop("the 2,000 windows could not be made");
        return;
    }
    const bool hideOurs = state.range(0) >= 2;
    std::vector<double> samples;
    for (auto _ : state) {
        scene.prepare();
        QElapsedTimer clock;
        clock.start();
        auto future = scene.begin(quillstone::CaptureMode::region, hideOurs);
        scene.waitForPaints(2, clock);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        scene.cancelAndRest(future);
    }
    const double first = takeFirstShow(state, samples);
    // A region selected at once, across where ours stood.
    scene.prepare();
    auto future = scene.begin(quillstone::CaptureMode::region, hideOurs);
    while (scene.watch.painted.size() < 2 && !future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!scene.service->selector().views().empty()) {
        glimmerpad::RegionSelectionView* left = scene.service->selector().views().front();
        QTest::mouseRelease(left, Qt::LeftButton, {}, dragAcross(left, kAcrossOurs));
    }
    const QImage stored = bytesOf(future);
    if (scene.ours) scene.ours->hide();
    const auto monitors = scene.backend->monitors();
    if (!monitors.empty())
        state.counters["stored_differing_px"] = differingPixels(stored, *scene.backend, monitors.front().id, kAcrossOurs);
    if (state.range(0) == 0 && !samples.empty()) {
        std::vector<double> sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        const double p50 = sorted[sorted.size() / 2];
        const double p95 = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
        if (!amongManyWindows) {
            regionShownP50 = p50;
            regionShownP95 = p95;
            regionShownFirst = first;
        } else if (regionShownP50 > 0) {
            state.counters["x_region_p50"] = p50 / regionShownP50;
            state.counters["x_region_p95"] = p95 / regionShownP95;
        }
    }
    countPercentiles(state, std::move(samples), nothingP50);
}

void BM_RegionOverlayShown(benchmark::State& state) {
    static bench::RepetitionStops stops;
    static double nothingP50 = 0;
    regionOverlayShown(state, stops, &nothingP50, false);
}
BENCHMARK(BM_RegionOverlayShown)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The same with 2,000 windows of another client open: what showing the
// overlay asks of the server must not grow with them. Held against the
// overlay among the few windows of BM_RegionOverlayShown/0 (x_region_p50,
// x_region_p95).
void BM_RegionOverlayShownAmongManyWindows(benchmark::State& state) {
    static bench::RepetitionStops stops;
    regionOverlayShown(state, stops, nullptr, false, true);
}
BENCHMARK(BM_RegionOverlayShownAmongManyWindows)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// One region capture across where ours stood, as regionStored() times it:
// release → the capture's bytes into `samples` (and the iteration's time),
// one more in `unlike` where the bytes are not what the screen shows once
// everything has drawn. False (the scene stopped) where no overlay came.
bool storeAcrossOurs(OverlayScene& scene, benchmark::State& state, std::vector<double>& samples, double& unlike) {
    auto future = scene.begin(quillstone::CaptureMode::region, true);
    QElapsedTimer shown;
    shown.start();
    scene.waitForPaints(2, shown);
    if (scene.service->selector().views().empty()) {
        scene.stop("no overlay");
        scene.service->cancel();
        return false;
    }
    glimmerpad::RegionSelectionView* left = scene.service->selector().views().front();
    const QPoint end = dragAcross(left, kAcrossOurs);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseRelease(left, Qt::LeftButton, {}, end);
    const QImage stored = bytesOf(future);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    if (scene.ours) scene.ours->hide();
    const auto monitors = scene.backend->monitors();
    if (!monitors.empty() && differingPixels(stored, *scene.backend, monitors.front().id, kAcrossOurs) != 0) ++unlike;
    return true;
}

// Release over a region across the slow window → the capture's bytes, with
// a panel of ours over the region as the capture began (1) or nothing of ours
// (0). Whether every stored region is what the screen shows once everything
// has drawn is counted too.
void regionStored(benchmark::State& state, bench::RepetitionStops& stops, bool underCompositor,
                  double* nothingP50, std::int64_t beneathKind = 4) {
    OverlayScene scene(state, stops, beneathKind, beneathKind >= 3, state.range(0) != 0, underCompositor);
    if (!scene.ok()) return;
    std::vector<double> samples;
    double unlike = 0;
    for (auto _ : state) {
        scene.prepare();
        if (!storeAcrossOurs(scene, state, samples, unlike)) break;
    }
    state.counters["stored_unlike"] = unlike;
    countPercentiles(state, std::move(samples), nothingP50);
}

void BM_RegionStored(benchmark::State& state) {
    static bench::RepetitionStops stops;
    static double nothingP50 = 0;
    regionStored(state, stops, false, &nothingP50);
}
BENCHMARK(BM_RegionStored)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Another program's window repainting every 16 ms while regions are captured
// as BM_RegionStored/1 does (a panel of ours over the slow window, hidden at
// the press), with the grabber's buffers kept from one capture to the next
// (0) or given back before each press (1), as the application gives them
// back after 40 s left alone: the longest gap between its frames from the
// press until 100 ms after the original is there (gap_near_capture_max; by
// step: the press until the overlay has painted, and the release until
// then), against the p99 of its gaps over a quiet stretch of 3 s just before
// (gap_quiet_p99; its longest: gap_quiet_max) in the same run: ratio is the
// longest near a capture over the quiet p99.
void BM_RepainterNearCapture(benchmark::State& state) {
    static bench::RepetitionStops stops;
    OverlayScene scene(state, stops, 4, true, true);
    if (!scene.ok()) return;
    bench::Repainter repainter(QCoreApplication::applicationFilePath());
    if (!repainter.ok()) {
        scene.stop("the repainting window did not appear");
        return;
    }
    QTest::qWait(300);
    const auto quietFrom = bench::Repainter::Clock::now();
    QTest::qWait(3000);
    std::vector<double> quiet = repainter.gapsOver(quietFrom, bench::Repainter::Clock::now());
    std::vector<double> nearPress, nearRelease, nearCapture, overlay;
    for (auto _ : state) {
        scene.prepare();
        if (state.range(0) == 1) scene.service->releaseIdleMemory();
        QTest::qWait(100);
        const auto pressed = bench::Repainter::Clock::now();
        auto future = scene.begin(quillstone::CaptureMode::region, true);
        QElapsedTimer shown;
        shown.start();
        scene.waitForPaints(2, shown);
        const auto painted = bench::Repainter::Clock::now();
        if (scene.service->selector().views().empty()) {
            scene.stop("no overlay");
            scene.service->cancel();
            break;
        }
        glimmerpad::RegionSelectionView* left = scene.service->selector().views().front();
        const QPoint end = dragAcross(left, kAcrossOurs);
        QElapsedTimer clock;
        clock.start();
        const auto released = bench::Repainter::Clock::now();
        QTest::mouseRelease(left, Qt::LeftButton, {}, end);
        const QImage stored = bytesOf(future);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QTest::qWait(100);
        const auto after = bench::Repainter::Clock::now();
        nearPress.push_back(largest(repainter.gapsOver(pressed, painted)));
        nearRelease.push_back(largest(repainter.gapsOver(released, after)));
        nearCapture.push_back(largest(repainter.gapsOver(pressed, after)));
        overlay.push_back(std::chrono::duration<double, std::milli>(painted - pressed).count());
        if (stored.isNull()) scene.stop("nothing was stored");
        if (scene.ours) scene.ours->hide();
        QTest::qWait(300);
    }
    if (quiet.empty() || nearCapture.empty()) return;
    std::sort(quiet.begin(), quiet.end());
    const double quietP99 = quiet[std::min(quiet.size() - 1, quiet.size() * 99 / 100)];
    std::sort(nearCapture.begin(), nearCapture.end());
    state.counters["gap_quiet_p99"] = quietP99;
    state.counters["gap_quiet_max"] = quiet.back();
    state.counters["gap_near_capture_max"] = nearCapture.back();
    state.counters["gap_near_capture_p50"] = nearCapture[nearCapture.size() / 2];
    state.counters["gap_press_max"] = largest(nearPress);
    state.counters["gap_release_max"] = largest(nearRelease);
    state.counters["ratio"] = nearCapture.back() / quietP99;
    std::sort(overlay.begin(), overlay.end());
    state.counters["overlay_p50_ms"] = overlay[overlay.size() / 2];
}
BENCHMARK(BM_RepainterNearCapture)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The desktop bare where ours stand, for as long as it lives: the window that
// covers the pair's screen is put aside, and the root shows a pattern of its
// own, as `xsetroot -mod 4 4` draws it, without a published picture.
class BareDesktop {
public:
    BareDesktop() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return;
        const std::set<xcb_window_t> ours = [] {
            std::set<xcb_window_t> list;
            for (QWindow* window : QGuiApplication::allWindows())
                if (window->handle()) list.insert(xcb_window_t(window->winId()));
            return list;
        }();
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t child = xcb_query_tree_children(tree)[i];
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, child), nullptr);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, child), nullptr);
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !ours.count(child) &&
                geometry->width >= screen->width_in_pixels) {
                xcb_unmap_window(c_, child);
                asideWindows_.push_back(child);
            }
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
        // Every fourth pixel of every fourth row white, the rest black.
        const xcb_pixmap_t tile = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen->root_depth, tile, root_, 4, 4);
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        std::uint32_t black = screen->black_pixel;
        xcb_create_gc(c_, gc, tile, XCB_GC_FOREGROUND, &black);
        const xcb_rectangle_t all{0, 0, 4, 4};
        xcb_poly_fill_rectangle(c_, tile, gc, 1, &all);
        std::uint32_t white = screen->white_pixel;
        xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &white);
        const xcb_point_t dot{0, 0};
        xcb_poly_point(c_, XCB_COORD_MODE_ORIGIN, tile, gc, 1, &dot);
        xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &tile);
        xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
        xcb_free_gc(c_, gc);
        xcb_free_pixmap(c_, tile);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        ok_ = true;
    }
    ~BareDesktop() {
        if (root_) {
            // None on the root brings the server's own background back.
            const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
            xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &none);
            xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
            for (xcb_window_t window : asideWindows_) xcb_map_window(c_, window);
            std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        }
        xcb_disconnect(c_);
    }
    BareDesktop(const BareDesktop&) = delete;
    BareDesktop& operator=(const BareDesktop&) = delete;
    bool ok() const { return ok_; }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::vector<xcb_window_t> asideWindows_;
    bool ok_ = false;
};

// The same with nothing but the patterned desktop beneath ours: against
// BM_RegionStored/1, which has another program's window there.
void BM_RegionStoredOverBareDesktop(benchmark::State& state) {
    static bench::RepetitionStops stops;
    BareDesktop bare;
    if (!bare.ok()) {
        state.SkipWithError("the desktop could not be laid bare");
        return;
    }
    QTest::qWait(300);  // the server has drawn the desktop
    regionStored(state, stops, false, nullptr, 0);
}
BENCHMARK(BM_RegionStoredOverBareDesktop)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The same with a compositing manager drawing the screen: the overlay shows
// the live screen, and the capture is read once the manager has drawn it
// without ours.
void BM_RegionStoredUnderCompositor(benchmark::State& state) {
    static bench::RepetitionStops stops;
    static double nothingP50 = 0;
    regionStored(state, stops, true, &nothingP50);
}
BENCHMARK(BM_RegionStoredUnderCompositor)
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Another client's windows as a person lays them out before a press: a
// framed window that closes just before it, and over it a framed, shaped
// 32-bit window, both drawn as they are shown and lowered to the bottom.
class ShapedLayout {
public:
    ShapedLayout() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem; xcb_depth_next(&depths))
            if (depths.data->depth == 32 && depths.data->visuals_len > 0)
                argbVisual_ = xcb_depth_visuals(depths.data)[0].visual_id;
    }
    ~ShapedLayout() {
        clear();
        xcb_disconnect(c_);
    }
    ShapedLayout(const ShapedLayout&) = delete;
    ShapedLayout& operator=(const ShapedLayout&) = delete;

    // Shows both, drawn, framed and at the bottom; false when they did not show.
    bool show(int shift) {
        if (xcb_connection_has_error(c_) || !argbVisual_) return false;
        clear();
        closing_ = made(QRect(1300 + shift, 80, 520, 560), screen_->root_visual, screen_->root_depth);
        const xcb_colormap_t colours = xcb_generate_id(c_);
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colours, screen_->root, argbVisual_);
        shaped_ = made(QRect(1380, 120 + shift, 480, 520), argbVisual_, 32, colours);
        xcb_free_colormap(c_, colours);
        const xcb_rectangle_t parts[] = {{0, 0, 220, 520}, {0, 300, 480, 120}};
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, shaped_, 0, 0,
                             2, parts);
        for (xcb_window_t window : {closing_, shaped_}) xcb_map_window(c_, window);
        xcb_flush(c_);
        QElapsedTimer clock;
        clock.start();
        while (!(framed(closing_) && framed(shaped_)) && clock.elapsed() < 5000) QTest::qWait(5);
        if (!framed(closing_) || !framed(shaped_)) return false;
        fill(closing_, QSize(520, 560), 0x886644u);
        fill(shaped_, QSize(480, 520), 0xcc3388aau);
        for (xcb_window_t window : {shaped_, closing_}) {
            const std::uint32_t below = XCB_STACK_MODE_BELOW;
            xcb_configure_window(c_, frameOf(window), XCB_CONFIG_WINDOW_STACK_MODE, &below);
        }
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }
    // The lower window goes, as a person closes it.
    void close() {
        if (closing_) xcb_destroy_window(c_, std::exchange(closing_, 0));
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    void clear() {
        close();
        if (shaped_) xcb_destroy_window(c_, std::exchange(shaped_, 0));
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_window_t made(const QRect& rect, xcb_visualid_t visual, std::uint8_t depth, xcb_colormap_t colours = 0) {
        const xcb_window_t window = xcb_generate_id(c_);
        std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL;
        std::vector<std::uint32_t> values{XCB_BACK_PIXMAP_NONE, 0};
        if (colours) {
            mask |= XCB_CW_COLORMAP;
            values.push_back(colours);
        }
        xcb_create_window(c_, depth, window, screen_->root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          visual, mask, values.data());
        // Where it asked to be: the window manager places it there.
        std::uint32_t hints[18] = {1u | 2u, std::uint32_t(rect.x()), std::uint32_t(rect.y()),
                                   std::uint32_t(rect.width()), std::uint32_t(rect.height())};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        const std::string title = "도형 창";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(title.size()), title.data());
        return window;
    }
    void fill(xcb_window_t window, QSize size, std::uint32_t colour) {
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, window, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, std::uint16_t(size.width()), std::uint16_t(size.height())};
        xcb_poly_fill_rectangle(c_, window, gc, 1, &all);
        xcb_free_gc(c_, gc);
    }
    // The child of the root that holds `window` (its frame, or itself).
    xcb_window_t frameOf(xcb_window_t window) {
        for (int level = 0; level < 8; ++level) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
            const xcb_window_t parent = tree ? tree->parent : 0;
            std::free(tree);
            if (!parent || parent == screen_->root) return window;
            window = parent;
        }
        return window;
    }
    // Shown inside a frame of the window manager's.
    bool framed(xcb_window_t window) {
        const xcb_window_t frame = frameOf(window);
        if (frame == window) return false;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, frame), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }

    xcb_connection_t* c_;
    const xcb_screen_t* screen_ = nullptr;
    xcb_visualid_t argbVisual_ = 0;
    xcb_window_t closing_ = 0;
    xcb_window_t shaped_ = 0;
};

// Release → bytes of a region across where ours stood, over the shaped
// layout shown anew before each press, under openbox alone (0) or with picom
// drawing the screen (1); in one run, so that x_nothing_p50 is picom's p50
// over openbox's. Whether each stored region is what the screen shows once
// everything has drawn is counted too.
void BM_RegionStoredOverShapedLayout(benchmark::State& state) {
    static bench::RepetitionStops stops;
    static double openboxP50 = 0;
    OverlayScene scene(state, stops, 0, false, true, state.range(0) == 1, true, QStringLiteral("picom"));
    if (!scene.ok()) return;
    ShapedLayout layout;
    std::vector<double> samples;
    double unlike = 0;
    int shift = 0;
    for (auto _ : state) {
        if (!layout.show(shift++ % 5 * 6)) {
            scene.stop("the shaped layout did not show");
            break;
        }
        scene.prepare();
        QTest::qWait(100);
        layout.close();
        if (!storeAcrossOurs(scene, state, samples, unlike)) break;
        layout.clear();
    }
    state.counters["stored_unlike"] = unlike;
    countPercentiles(state, std::move(samples), &openboxP50);
}
BENCHMARK(BM_RegionStoredOverShapedLayout)
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);

// Click on "창 캡처" → the choice panel painted, with ours hidden just before
// over the slow window (1) or nothing of ours over it (0, and 2 with 2,000
// windows of another client open); then the display chosen at once is
// stored whole. p50 and p95 are held against the region overlay's
// (BM_RegionOverlayShown/0) of the same run: x_region_p50, x_region_p95,
// and the first shows of each: x_region_first. As many shows as the
// overlay's, so that each p95 is the same rank of its shows.
void choicePanelShown(benchmark::State& state, bench::RepetitionStops& stops, bool underCompositor,
                      bool underWindowManager = false, double* nothingP50 = nullptr,
                      const std::function<void()>& alsoMeasure = {}) {
    // The slow window is there in every case: a window to offer.
    OverlayScene scene(state, stops, 4, false, state.range(0) == 1, underCompositor, underWindowManager);
    if (!scene.ok()) return;
    std::unique_ptr<ManyWindows> many;
    if (state.range(0) == 2) {
        if (!(many = underWindowManager ? manyWindowsFramed(state, 2000) : manyWindowsSettled())) {
            scene.stop("the 2,000 windows could not be made (or framed)");
            return;
        }
    }
    std::vector<double> samples;
    for (auto _ : state) {
        scene.prepare();
        QElapsedTimer clock;
        clock.start();
        auto future = scene.begin(quillstone::CaptureMode::window, true);
        // Among thousands of windows the window manager may map it late.
        scene.waitForPaints(1, clock, many ? 120'000 : 5000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        scene.cancelAndRest(future);
    }
    const double first = takeFirstShow(state, samples);
    // The left display, chosen at once.
    if (scene.ours && !showOurs(*scene.ours, *scene.backend)) scene.stop("our panel did not appear");
    auto future = scene.begin(quillstone::CaptureMode::display, true);
    QElapsedTimer clock;
    clock.start();
    glimmerpad::ScreenCaptureService& service = *scene.service;
    while (!service.choicePanel() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer stored_clock;
    if (glimmerpad::CaptureChoicePanel* panel = service.choicePanel()) {
        panel->list()->setCurrentIndex(0);
        stored_clock.start();
        panel->confirm();
    }
    const QImage stored = bytesOf(future);
    if (stored_clock.isValid()) state.counters["return_to_stored_ms"] = double(stored_clock.nsecsElapsed()) / 1e6;
    if (scene.ours) scene.ours->hide();
    const auto monitors = scene.backend->monitors();
    if (!monitors.empty())
        state.counters["stored_differing_px"] =
            differingPixels(stored, *scene.backend, monitors.front().id, QRect(0, 0, 1920, 1080));
    if (!samples.empty() && regionShownP50 > 0) {
        std::vector<double> sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        state.counters["x_region_p50"] = sorted[sorted.size() / 2] / regionShownP50;
        state.counters["x_region_p95"] = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)] / regionShownP95;
        if (regionShownFirst > 0) state.counters["x_region_first"] = first / regionShownFirst;
    }
    countPercentiles(state, std::move(samples), nothingP50);
    if (alsoMeasure) alsoMeasure();
}

void BM_ChoicePanelShown(benchmark::State& state) {
    static bench::RepetitionStops stops;
    choicePanelShown(state, stops, false);
}
BENCHMARK(BM_ChoicePanelShown)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_ChoicePanelShownUnderCompositor(benchmark::State& state) {
    static bench::RepetitionStops stops;
    choicePanelShown(state, stops, true);
}
BENCHMARK(BM_ChoicePanelShownUnderCompositor)
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The region overlay and then the choice panel with openbox managing the
// screen, as on a desktop: the overlay's windows pass the window manager by,
// the panel is a dialog it frames and maps, so its showing waits for the
// manager. The panel is held against this overlay (x_region_p50, p95).
void BM_RegionOverlayShownUnderWindowManager(benchmark::State& state) {
    static bench::RepetitionStops stops;
    regionOverlayShown(state, stops, nullptr, true);
}
BENCHMARK(BM_RegionOverlayShownUnderWindowManager)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

double choicePanelUnderWindowManagerP50 = 0;

void BM_ChoicePanelShownUnderWindowManager(benchmark::State& state) {
    static bench::RepetitionStops stops;
    choicePanelShown(state, stops, false, true, &choicePanelUnderWindowManagerP50);
}
BENCHMARK(BM_ChoicePanelShownUnderWindowManager)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The ms from mapping a plain window of another client until it is exposed,
// the window manager framing and mapping it: `times` windows, one after the
// other; the p50.
double windowManagerMapP50(int times) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::vector<double> samples;
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        for (int i = 0; i < times; ++i) {
            const xcb_window_t window = xcb_generate_id(c);
            const std::uint32_t values[] = {screen->white_pixel,
                                            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 700, 400, 400, 300, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
            QElapsedTimer clock;
            clock.start();
            xcb_map_window(c, window);
            xcb_flush(c);
            bool exposed = false;
            while (!exposed && clock.elapsed() < 120'000) {
                xcb_generic_event_t* event = xcb_poll_for_event(c);
                if (!event) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                exposed = (event->response_type & 0x7f) == XCB_EXPOSE;
                std::free(event);
            }
            samples.push_back(double(clock.nsecsElapsed()) / 1e6);
            xcb_destroy_window(c, window);
            xcb_flush(c);
            QTest::qWait(300);
        }
    }
    xcb_disconnect(c);
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The choice panel among 2,000 windows of another client that openbox has
// framed (all of them, framed_s after they were made), held against the
// panel among a few (BM_ChoicePanelShownUnderWindowManager/0, x_few_p50),
// and the time openbox takes to map a plain window of another client among
// them (openbox_map_ms, x_openbox_map): the panel is a window the manager
// frames and maps. Few shows: each waits for the manager.
void BM_ChoicePanelShownAmongFramedWindows(benchmark::State& state) {
    static bench::RepetitionStops stops;
    // Among the same windows, openbox still running.
    double map = 0;
    choicePanelShown(state, stops, false, true, nullptr, [&map] { map = windowManagerMapP50(3); });
    if (!state.counters.count("p50_ms")) return;
    const double p50 = state.counters["p50_ms"];
    if (choicePanelUnderWindowManagerP50 > 0) state.counters["x_few_p50"] = p50 / choicePanelUnderWindowManagerP50;
    state.counters["openbox_map_ms"] = map;
    if (map > 0) state.counters["x_openbox_map"] = p50 / map;
}
BENCHMARK(BM_ChoicePanelShownAmongFramedWindows)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// What the window and display panels ask of the back end before they show
// (the windows with their titles and owners, and their stacking order),
// with openbox framing 8 windows of another client against 2,000 in the
// same run (x_8_p50); once openbox has framed them all (framed_s).
void BM_PanelListingUnderWindowManager(benchmark::State& state) {
    static bench::RepetitionStops stops;
    static double eightP50 = 0;
    OverlayScene scene(state, stops, 0, false, false, false, true);
    if (!scene.ok()) return;
    const int count = int(state.range(0));
    const std::unique_ptr<ManyWindows> many = manyWindowsFramed(state, count);
    if (!many) {
        scene.stop("the windows could not be made, or were not all framed");
        return;
    }
    std::vector<double> samples;
    std::size_t listed = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const glimmerpad::CaptureContent content = scene.backend->content();
        const std::vector<std::uint32_t> stack = scene.backend->windowStack();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        listed = std::min(content.windows.size(), stack.size());
        QTest::qWait(50);
    }
    state.counters["listed"] = double(listed);
    std::sort(samples.begin(), samples.end());
    const double p50 = samples.empty() ? 0 : samples[samples.size() / 2];
    if (count == 8) eightP50 = p50;
    else if (eightP50 > 0) state.counters["x_8_p50"] = p50 / eightP50;
    countPercentiles(state, std::move(samples));
}
BENCHMARK(BM_PanelListingUnderWindowManager)
    ->Arg(8)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The processor time (ms) and resident memory (KiB) of a process.
double processorMs(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are
    // the 14th and 15th of the line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

double residentKiB(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble();
    return -1;
}

// What keeping every top-level window's content costs the X server (1)
// against drawing the screen directly (0), on a server of its own: its
// processor time while one 1920 × 1080 window repaints itself whole 60 times
// a second for 10 s, and the memory it holds more with ten such windows open
// (each painted) than before them.
void BM_RedirectionCost(benchmark::State& state) {
    const bool redirected = state.range(0) != 0;
    PrivateXvfb server(1920, 1080);
    if (!server.ok()) {
        state.SkipWithError("the private X server did not start");
        return;
    }
    // The application's own back end holds the redirection, as it does while
    // it runs.
    std::unique_ptr<glimmerpad::X11ScreenCaptureBackend> holder;
    if (redirected) {
        holder = std::make_unique<glimmerpad::X11ScreenCaptureBackend>(server.display());
        if (!holder->redirects()) {
            state.SkipWithError("the server does not keep windows");
            return;
        }
    }
    const QByteArray name = server.display().toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        state.SkipWithError("no connection");
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto sync = [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    const auto window = [&](std::uint32_t colour) {
        const xcb_window_t id = xcb_generate_id(c);
        const std::uint32_t values[] = {colour, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 1920, 1080, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, id);
        return id;
    };
    double cpuMs = 0;
    double memoryMiB = 0;
    for (auto _ : state) {
        const xcb_window_t painted = window(0xffffff);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, painted, 0, nullptr);
        sync();
        const double before = processorMs(server.pid());
        QElapsedTimer clock;
        clock.start();
        for (int frame = 0; clock.elapsed() < 10'000; ++frame) {
            const std::uint32_t colour = frame % 2 ? 0x336699 : 0x996633;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t whole{0, 0, 1920, 1080};
            xcb_poly_fill_rectangle(c, painted, gc, 1, &whole);
            sync();
            const qint64 next = qint64(frame + 1) * 1000 / 60;
            if (const qint64 wait = next - clock.elapsed(); wait > 0) ::usleep(useconds_t(wait * 1000));
        }
        cpuMs = processorMs(server.pid()) - before;
        xcb_free_gc(c, gc);
        xcb_destroy_window(c, painted);
        sync();
        const double rest = residentKiB(server.pid());
        std::vector<xcb_window_t> open;
        for (int i = 0; i < 10; ++i) open.push_back(window(0x101010 * std::uint32_t(i + 1)));
        sync();
        ::usleep(200'000);
        sync();
        memoryMiB = (residentKiB(server.pid()) - rest) / 1024;
        for (xcb_window_t id : open) xcb_destroy_window(c, id);
        sync();
    }
    xcb_disconnect(c);
    state.counters["server_cpu_ms"] = cpuMs;
    state.counters["server_more_MiB"] = memoryMiB;
    static double plainCpu = 0;
    static double plainMemory = 0;
    if (!redirected) {
        plainCpu = cpuMs;
        plainMemory = memoryMiB;
    } else {
        if (plainCpu > 0) state.counters["x_cpu"] = cpuMs / plainCpu;
        if (plainMemory > 0) state.counters["x_memory"] = memoryMiB / plainMemory;
    }
}
BENCHMARK(BM_RedirectionCost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// What mapping a window took: the time (ms) until it was mapped and the
// server had answered once more, -1 when it did not map in 120 s; and the
// server's resident memory (KiB) then.
struct Mapped {
    double ms = -1;
    double serverKiB = -1;
};

// Maps a window of another program, `size` × `size`, that asks the window
// manager to keep that size (else openbox makes it fit the screen), or one
// the manager does not handle (`unmanaged`), on its own connection and
// thread while this thread serves its events (busy `busyMs` between rounds,
// as an application at work is); the window is gone again afterwards.
Mapped mapWindow(const PrivateXvfb& server, int size, bool unmanaged, int busyMs) {
    Mapped result;
    std::atomic<bool> done{false};
    std::thread client([&] {
        const QByteArray name = server.display().toLocal8Bit();
        xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            done = true;
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {screen->white_pixel, unmanaged ? 1u : 0u, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, std::uint16_t(size),
                          std::uint16_t(size), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        // WM_NORMAL_HINTS: its size, the smallest and the largest it takes.
        std::uint32_t hints[18] = {};
        hints[0] = 8 | 16 | 32;
        hints[3] = hints[4] = hints[5] = hints[6] = hints[7] = hints[8] = std::uint32_t(size);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        QElapsedTimer clock;
        clock.start();
        xcb_map_window(c, window);
        xcb_flush(c);
        bool mapped = false;
        while (!mapped && clock.elapsed() < 120'000) {
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (!event) {
                if (xcb_connection_has_error(c)) break;
                ::usleep(1000);
                continue;
            }
            mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (mapped) {
            result.ms = double(clock.nsecsElapsed()) / 1e6;
            result.serverKiB = residentKiB(server.pid());
        }
        xcb_destroy_window(c, window);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (busyMs > 0) ::usleep(useconds_t(busyMs) * 1000);
    }
    client.join();
    return result;
}

// A 16000 × 16000 window of another program (977 MiB if the server keeps
// it), managed by openbox and keeping its size (second argument 0) or not
// managed (1), mapped on a 1920 × 1080 server of its own without the
// application (first argument 0) and with its back end holding the
// redirection, while this thread's event loop is idle (1) or busy 100 ms at
// a time (2), as the application's is at work: the time until the server
// has mapped it (map_ms, the longest of the iterations), how much more
// memory the server held then than before (server_more_MiB, the most), and
// in how many iterations that was over 500 MiB (kept_whole). A window let go
// only after its map has had its copy made and dropped already by then: a
// map_ms of seconds tells it.
void BM_HugeWindowMapped(benchmark::State& state) {
    PrivateXvfb server(1920, 1080);
    if (!server.ok()) {
        state.SkipWithError("the private X server did not start");
        return;
    }
    QProcess openbox;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    openbox.setProcessEnvironment(environment);
    openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    {
        const QByteArray name = server.display().toLocal8Bit();
        xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
        const char atomName[] = "WM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof atomName - 1, atomName), nullptr);
        bool managed = false;
        QElapsedTimer clock;
        clock.start();
        while (atom && !managed && clock.elapsed() < 30'000) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            managed = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
            if (!managed) QTest::qWait(20);
        }
        std::free(atom);
        xcb_disconnect(c);
        if (!managed) {
            state.SkipWithError("openbox did not manage the screen");
            return;
        }
        QTest::qWait(300);
    }
    std::unique_ptr<glimmerpad::X11ScreenCaptureBackend> backend;
    if (state.range(0) >= 1) {
        backend = std::make_unique<glimmerpad::X11ScreenCaptureBackend>(server.display());
        if (!backend->redirects()) {
            state.SkipWithError("the server does not keep windows");
            return;
        }
    }
    const bool unmanaged = state.range(1) == 1;
    const int busyMs = state.range(0) == 2 ? 100 : 0;
    // A window of ordinary size first: what the server holds anyway.
    const double before = mapWindow(server, 800, unmanaged, 0).serverKiB;
    double longest = 0, most = 0, keptWhole = 0;
    for (auto _ : state) {
        const Mapped mapped = mapWindow(server, 16000, unmanaged, busyMs);
        if (mapped.ms < 0) {
            state.SkipWithError("the window did not map");
            break;
        }
        longest = std::max(longest, mapped.ms);
        const double more = (mapped.serverKiB - before) / 1024;
        most = std::max(most, more);
        if (more > 500) ++keptWhole;
        state.SetIterationTime(mapped.ms / 1000);
    }
    state.counters["map_ms"] = longest;
    state.counters["server_more_MiB"] = most;
    state.counters["kept_whole"] = keptWhole;
    backend.reset();
    openbox.terminate();
    openbox.waitForFinished(5000);
}
BENCHMARK(BM_HugeWindowMapped)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--korean-window") == 0) return runKoreanWindow(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--repainter") == 0) return bench::runRepainter();
    if (const int slow = glimmerpad::testing::runSlowPaintingWindow(argc, argv); slow >= 0) return slow;

    PrivateXvfb large(3840, 2160);
    PrivateXvfb pair(3840, 1080);
    if (!large.ok() || !pair.ok() ||
        !pair.setMonitors({{QStringLiteral("LEFT"), QRect(0, 0, 1920, 1080), true},
                           {QStringLiteral("RIGHT"), QRect(1920, 0, 1920, 1080)}})) {
        std::fputs("could not start the private X servers\n", stderr);
        return 1;
    }
    fourK = &large;

    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), large.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    helper.setProcessEnvironment(environment);
    helper.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--korean-window")});
    if (!helper.waitForReadyRead(30'000)) {
        std::fputs("the Korean window did not appear\n", stderr);
        return 1;
    }

    // Another program's window under the application's on the pair of monitors.
    QProcess beneath;
    environment.insert(QStringLiteral("DISPLAY"), pair.display());
    beneath.setProcessEnvironment(environment);
    beneath.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--korean-window")});
    if (!beneath.waitForReadyRead(30'000)) {
        std::fputs("the Korean window did not appear on the pair\n", stderr);
        return 1;
    }

    qputenv("DISPLAY", pair.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        QImageReader::setAllocationLimit(1024);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    for (QProcess* process : {&helper, &beneath}) {
        process->closeWriteChannel();
        process->waitForFinished(5000);
    }
    return result;
}
