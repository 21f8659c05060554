// Korean typed through the real input method (ibus with the Hangul engine, on
// a private X server and session bus) at 20 ms a key, into three editors in
// turn, round after round: a plain QTextEdit (the reference), the sidebar's
// note editor over a library of 1,000 notes, and the same with the library
// window open on an active search. For every committed syllable the GUI
// thread's pass over the input-method event is timed (the note's save, the
// model's publication and every view's reaction), and less the time the
// thread waited for a processor (the part our code made); a gap probe ticks
// on the GUI thread beside it. Each round gives a p95 per editor and its
// ratio to the reference's in that round; the counters are the minimum,
// median and maximum over the rounds.
#include "support/gap_probe.h"
#include "ibus_session.h"
#include "private_xvfb.h"

#include "model/notebook/notebook_model.h"
#include "model/settings/capture_preferences.h"
#include "recognition/text_recognizing.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/focused_note_commit.h"
#include "views/common/input_method_watcher.h"
#include "views/common/preview_image_cache.h"
#include "views/library/library_view.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/quick_note_view.h"
#include "support/repetitions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

using namespace glimmerpad;

namespace {

// "안녕하세요 반갑습니다 " on a two-set Korean keyboard: ten syllables.
const QString kSentence = QStringLiteral("dkssudgktpdy qksrkqtmqslek ");
constexpr int kSentencesPerRound = 3;
constexpr int kRounds = 5;

// The calling thread's run-queue wait so far, in ms.
double runQueueMillis() {
    static const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[96] = {};
    if (schedstat < 0 || ::pread(schedstat, text, sizeof text - 1, 0) <= 0) return 0;
    unsigned long long cpu = 0, waited = 0;
    return std::sscanf(text, "%llu %llu", &cpu, &waited) == 2 ? double(waited) / 1e6 : 0;
}

struct Passes {
    std::vector<double> wall;
    std::vector<double> own;
};

// Times every input-method event that commits text, from its delivery to its return.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    Passes* recording = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || event->type() != QEvent::InputMethod ||
            static_cast<QInputMethodEvent*>(event)->commitString().isEmpty())
            return QApplication::notify(receiver, event);
        Passes* passes = recording;
        QElapsedTimer clock;
        const double waitedBefore = runQueueMillis();
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        const double wall = double(clock.nsecsElapsed()) / 1e6;
        passes->wall.push_back(wall);
        passes->own.push_back(std::max(0.0, wall - (runQueueMillis() - waitedBefore)));
        return handled;
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

void runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// xdotool in its own process; the GUI thread keeps running meanwhile.
void xdotool(const QStringList& arguments) {
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start("xdotool", arguments);
    if (process.waitForStarted(10000)) loop.exec();
}

class IdleRecognizer : public quillstone::TextRecognizing {
public:
    QStringList supportedLanguages() override { return {QStringLiteral("ko-KR")}; }
    quillstone::OCRRecognition recognize(const QByteArray&, const QStringList& languages, std::stop_token) override {
        return {QString(), languages, 1};
    }
};

// A library of 20 works of 50 notes, the first work shown.
struct Library {
    QTemporaryDir temp;
    std::unique_ptr<NotebookModel> model;

    Library() {
        NotebookServices services;
        services.directoryOverride = QDir(temp.path()).filePath(QStringLiteral("data"));
        services.arguments = {QStringLiteral("glimmerpad")};
        services.textRecognizer = std::make_shared<IdleRecognizer>();
        services.inputCommit = std::make_shared<FocusedNoteCommit>();
        model = std::make_unique<NotebookModel>(std::move(services));
        quillstone::NotebookStore& store = *model->store();
        const QString projectID = *model->selectedProjectID();
        QString first;
        for (int w = 0; w < 20; ++w) {
            const quillstone::Work work = store.createWork(projectID, QStringLiteral("작업 %1").arg(w));
            if (w == 0) first = work.id;
            store.database().write([&](quillstone::db::Transaction& tx) {
                for (int i = 0; i < 50; ++i) {
                    quillstone::CaptureItem item;
                    item.id = quillstone::newIdentifier();
                    item.workID = work.id;
                    item.position = i;
                    item.source = quillstone::SourceKind::note;
                    item.note = QStringLiteral("회의 메모 %1 · 화면 설정 확인").arg(i);
                    item.searchText = quillstone::NotebookStore::searchable(item.note);
                    quillstone::insertRecord(item, tx);
                }
            });
        }
        store.selectWork(first);
        model->load(*store.selection());
    }
};

bool activate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    runUntil([&] { return QApplication::activeWindow() == window; }, 5000);
    return QApplication::activeWindow() == window;
}

bool holdsHangul(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

struct Editor {
    const char* name;
    QWidget* window;
    std::function<QWidget*()> focus;
    std::function<QString()> text;
    std::function<void()> clear;
};

struct Figures {
    std::vector<double> p95;
    std::vector<double> ownP95;
    std::vector<double> ratio;
    std::vector<double> ownMaximum;
    std::vector<double> gapMaximum;
    std::vector<double> ownGapMaximum;
    int ownOver16 = 0;
};

void report(benchmark::State& state, const std::string& prefix, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return;
    state.counters[prefix + "_min"] = values.front();
    state.counters[prefix + "_median"] = values[values.size() / 2];
    state.counters[prefix + "_max"] = values.back();
}

void BM_TypingThroughTheInputMethod(benchmark::State& state) {
    static bench::RepetitionStops stops;
    if (stops.stoppedBefore(state)) return;
    auto* app = static_cast<TimingApplication*>(QCoreApplication::instance());
    Library library;
    NotebookModel& model = *library.model;
    QTemporaryDir settingsDir;
    QSettings settings(QDir(settingsDir.path()).filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    CapturePreferences preferences(settings);
    PreviewImageCache cache;
    InputMethodWatcher watcher;
    watcher.install();

    QTextEdit plain;
    plain.setGeometry(20, 40, 400, 300);
    QuickNoteView sidebar(model, preferences, cache, {});
    sidebar.setGeometry(440, 40, 400, 740);
    LibraryView libraryWindow(model);
    libraryWindow.setGeometry(860, 40, 900, 700);
    const QString edited = model.items()[25].id;
    sidebar.show();
    sidebar.openDetail(edited);
    const auto sidebarEditor = [&]() -> QWidget* { return sidebar.detailPage()->editor()->textView(); };
    const auto sidebarText = [&] { return sidebar.detailPage()->editor()->textView()->toPlainText(); };
    const auto sidebarClear = [&] {
        model.updateNote(edited, QString());
        sidebar.detailPage()->editor()->setText(QString());
    };
    std::vector<Editor> editors = {
        {"plain_qtextedit", &plain, [&]() -> QWidget* { return &plain; }, [&] { return plain.toPlainText(); },
         [&] { plain.clear(); }},
        {"sidebar", &sidebar, sidebarEditor, sidebarText, sidebarClear},
        {"sidebar_library_search", &sidebar, sidebarEditor, sidebarText, sidebarClear},
    };

    std::map<std::string, Figures> figures;
    bool hangul = false;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double referenceP95 = 0;
            for (const Editor& editor : editors) {
                const bool searching = std::string(editor.name) == "sidebar_library_search";
                if (searching) {
                    libraryWindow.show();
                    model.setSearchQuery(QStringLiteral("회의"));
                } else if (editor.window == &sidebar) {
                    libraryWindow.hide();
                    model.setSearchQuery(QString());
                }
                editor.clear();
                activate(editor.window);
                editor.focus()->setFocus();
                runUntil([&] { return editor.focus()->hasFocus(); }, 3000);
                // Without a window manager the keys may go where the pointer is.
                const QPoint over = editor.focus()->mapToGlobal(editor.focus()->rect().center());
                xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())});
                pause(50);
                // The engine's mode is checked before each editor: a probe
                // typed in Latin letters switches it.
                hangul = false;
                for (int attempt = 0; attempt < 4 && !hangul; ++attempt) {
                    xdotool({"type", "--delay", "20", "gksrk"});
                    pause(500);
                    hangul = holdsHangul(editor.text());
                    editor.clear();
                    if (!hangul) xdotool({"key", "shift+space"});
                }
                {
                    if (!hangul) {
                        stops.stop(state, "the input method did not switch to Hangul");
                        return;
                    }
                    editor.clear();
                }
                Passes passes;
                bench::GapProbe probe;
                app->recording = &passes;
                for (int s = 0; s < kSentencesPerRound; ++s) xdotool({"type", "--delay", "20", kSentence});
                pause(300);
                app->recording = nullptr;
                Figures& f = figures[editor.name];
                f.p95.push_back(percentile(passes.wall, 0.95));
                f.ownP95.push_back(percentile(passes.own, 0.95));
                f.ownMaximum.push_back(passes.own.empty() ? 0 : *std::max_element(passes.own.begin(), passes.own.end()));
                f.ownOver16 += static_cast<int>(std::count_if(passes.own.begin(), passes.own.end(), [](double ms) { return ms > 16; }));
                f.gapMaximum.push_back(probe.maximum());
                f.ownGapMaximum.push_back(probe.ownMaximum());
                if (editor.window == &plain) referenceP95 = f.p95.back();
                else f.ratio.push_back(referenceP95 > 0 ? f.p95.back() / referenceP95 : 0);
                if (!holdsHangul(editor.text())) {
                    const std::string why = std::string("nothing Korean reached ") + editor.name + ": \"" +
                                            editor.text().toStdString() + "\"";
                    stops.stop(state, why);
                    return;
                }
            }
        }
    }
    xdotool({"key", "shift+space"});
    runUntil([&] { return model.editorDrafts().isEmpty(); }, 10000);
    if (model.store()->item(edited).note != sidebarText()) stops.stop(state, "the last text was not saved");
    for (auto& [name, f] : figures) {
        report(state, name + "_pass_p95_ms", f.p95);
        report(state, name + "_own_pass_p95_ms", f.ownP95);
        report(state, name + "_own_pass_max_ms", f.ownMaximum);
        report(state, name + "_gap_max_ms", f.gapMaximum);
        report(state, name + "_own_gap_max_ms", f.ownGapMaximum);
        if (!f.ratio.empty()) report(state, name + "_p95_to_plain", f.ratio);
        state.counters[name + "_own_passes_over_16ms"] = f.ownOver16;
    }
}
BENCHMARK(BM_TypingThroughTheInputMethod)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    glimmerpad::testing::PrivateXvfb xvfb(1920, 1080);
    if (!xvfb.ok()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    IbusSession ibus;
    if (!ibus.ok()) {
        std::fprintf(stderr, "ibus: %s\n", qPrintable(ibus.failure()));
        return 1;
    }
    TimingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
