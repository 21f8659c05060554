// Korean typed through the real input method (ibus with the Hangul engine, on
// a private X server and session bus) at 20 ms a key, into three editors in
// turn, round after round: a plain QTextEdit (the reference), the sidebar's
// note editor over a library of 1,000 notes, and the same with the library
// window open on an active search. For every committed syllable the GUI
// thread's pass over the input-method event is timed (the note's save, the
// model's publication and every view's reaction), and less the time the
// thread waited for a processor (the part our code made); a gap probe ticks
// on the GUI thread beside it. Each round gives a p95 per editor and its
// ratio to the reference's in that round (also of the passes less the wait
// for a processor); the counters are the minimum, median and maximum over the
// rounds. Beside the typing, the library's recognition loop works through a
// backlog of captures and its delivery loop polls the outbox, as in use; the
// longest pass of each sentence is kept too (the median over the sentences,
// and its ratio to the reference's in the same run), and every wait of the GUI
// thread for the store's lock over 1 ms is counted by the store operation
// that waited (printed after the table).
#include "support/capture_picture.h"
#include "support/gap_probe.h"
#include "support/note_library.h"
#include "ibus_desktop.h"

#include "db/database.h"
#include "linear/linear_hosts.h"
#include "model/delivery/delivery_controller.h"
#include "model/delivery/delivery_services.h"
#include "model/library/ocr_controller.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "views/common/banded_paint_style.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/focused_note_commit.h"
#include "views/library/library_view.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/quick_note_view.h"
#include "support/repetitions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

using namespace glimmerpad;

namespace {

// "안녕하세요 반갑습니다 " on a two-set Korean keyboard: ten syllables.
const QString kSentence = QStringLiteral("dkssudgktpdy qksrkqtmqslek ");
constexpr int kSentencesPerRound = 3;
constexpr int kRounds = 5;
constexpr int kBacklogCaptures = 150;

// The outbox is polled; nothing is due, so no tracker is ever asked.
class NoTracker : public quillstone::LinearRemoteProvider {
public:
    std::shared_ptr<const quillstone::LinearRemote> remote(const QString&, std::stop_token) override {
        throw std::runtime_error("no tracker in this benchmark");
    }
};

// "QStringList quillstone::OCRStore::ocrCandidates(int64_t) const" -> "OCRStore::ocrCandidates".
std::string shortCaller(const std::string& function) {
    std::string name = function.substr(0, function.find('('));
    name = name.substr(name.rfind(' ') == std::string::npos ? 0 : name.rfind(' ') + 1);
    for (const char* prefix : {"quillstone::", "glimmerpad::"})
        if (name.rfind(prefix, 0) == 0) name = name.substr(std::strlen(prefix));
    return name;
}

struct Passes {
    std::vector<double> wall;
    std::vector<double> own;
    std::vector<std::size_t> sentenceEnds;  // index in wall after each sentence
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
        const double waitedBefore = runQueue_.waitedMillis();
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        const double wall = double(clock.nsecsElapsed()) / 1e6;
        passes->wall.push_back(wall);
        passes->own.push_back(std::max(0.0, wall - (runQueue_.waitedMillis() - waitedBefore)));
        return handled;
    }

private:
    // Of the GUI thread, which makes the application.
    bench::RunQueueClock runQueue_;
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
    std::vector<double> ownRatio;
    std::vector<double> ownMaximum;
    std::vector<double> gapMaximum;
    std::vector<double> ownGapMaximum;
    std::vector<double> sentenceMaximum;  // the longest pass of each sentence
    std::vector<double> sentenceMaximumRatio;  // per round: median of the sentences' longest to the reference's
    int ownOver16 = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    // A library of 20 works of 50 notes, the first work shown.
    bench::BenchNotebook library(std::make_shared<FocusedNoteCommit>());
    NotebookModel& model = *library.model;
    bench::fillNoteLibrary(model, 20, 50);
    bench::SidebarParts parts;

    // A backlog of captures in a work of their own for the recognition loop,
    // and the delivery loop over the same library.
    quillstone::NotebookStore& store = *model.store();
    const std::shared_ptr<OpenLibrary> opened = model.library();
    const QString backlogWork = store.createWork(*model.selectedProjectID(), QStringLiteral("캡처 모음")).id;
    for (int i = 0; i < kBacklogCaptures; ++i)
        opened->storage()->save(bench::capturePng(i, 640, 360), quillstone::CaptureJournal(store).beginCapture(backlogWork));
    DeliveryController delivery(std::make_shared<DeliveryServices>(
        store, *opened->storage(), std::make_shared<NoTracker>(), quillstone::LinearHosts::forTests(), opened));
    delivery.start();
    if (!model.ocr()) {
        stops.stop(state, "the library has no recognition loop");
        return;
    }
    model.ocr()->start();

    QTextEdit plain;
    plain.setGeometry(20, 40, 400, 300);
    QuickNoteView sidebar(model, parts.preferences, parts.cache, {});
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
    quillstone::db::resetGuiThreadLockWaits();
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double referenceP95 = 0;
            double referenceOwnP95 = 0;
            double referenceSentenceMaximum = 0;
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
                for (int s = 0; s < kSentencesPerRound; ++s) {
                    xdotool({"type", "--delay", "20", kSentence});
                    passes.sentenceEnds.push_back(passes.wall.size());
                }
                pause(300);
                app->recording = nullptr;
                Figures& f = figures[editor.name];
                f.p95.push_back(percentile(passes.wall, 0.95));
                f.ownP95.push_back(percentile(passes.own, 0.95));
                f.ownMaximum.push_back(passes.own.empty() ? 0 : *std::max_element(passes.own.begin(), passes.own.end()));
                f.ownOver16 += static_cast<int>(std::count_if(passes.own.begin(), passes.own.end(), [](double ms) { return ms > 16; }));
                f.gapMaximum.push_back(probe.maximum());
                f.ownGapMaximum.push_back(probe.ownMaximum());
                std::vector<double> longest;
                std::size_t begin = 0;
                for (const std::size_t end : passes.sentenceEnds) {
                    if (end > begin) longest.push_back(*std::max_element(passes.wall.begin() + begin, passes.wall.begin() + end));
                    begin = end;
                }
                f.sentenceMaximum.insert(f.sentenceMaximum.end(), longest.begin(), longest.end());
                if (editor.window == &plain) {
                    referenceP95 = f.p95.back();
                    referenceOwnP95 = f.ownP95.back();
                    referenceSentenceMaximum = median(longest);
                } else {
                    f.sentenceMaximumRatio.push_back(referenceSentenceMaximum > 0 ? median(longest) / referenceSentenceMaximum : 0);
                    f.ratio.push_back(referenceP95 > 0 ? f.p95.back() / referenceP95 : 0);
                    f.ownRatio.push_back(referenceOwnP95 > 0 ? f.ownP95.back() / referenceOwnP95 : 0);
                }
                if (!holdsHangul(editor.text())) {
                    const std::string why = std::string("nothing Korean reached ") + editor.name + ": \"" +
                                            editor.text().toStdString() + "\"";
                    stops.stop(state, why);
                    return;
                }
            }
        }
    }
    const std::vector<quillstone::db::LockWaits> lockWaits = quillstone::db::guiThreadLockWaits();
    model.ocr()->stop();
    delivery.stop();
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
        if (!f.ownRatio.empty()) report(state, name + "_own_p95_to_plain", f.ownRatio);
        state.counters[name + "_own_passes_over_16ms"] = f.ownOver16;
        state.counters[name + "_sentence_longest_pass_median_ms"] = median(f.sentenceMaximum);
        if (!f.sentenceMaximumRatio.empty()) report(state, name + "_sentence_longest_to_plain", f.sentenceMaximumRatio);
    }
    std::int64_t waits = 0;
    for (const quillstone::db::LockWaits& w : lockWaits) {
        waits += w.count;
        std::fprintf(stderr, "GUI-thread store lock waits over 1 ms: %-40s %4lld, longest %.1f ms, total %.1f ms\n",
                     shortCaller(w.caller).c_str(), static_cast<long long>(w.count), w.longestMs, w.totalMs);
    }
    state.counters["gui_store_lock_waits_over_1ms"] = static_cast<double>(waits);
    std::int64_t recognised = 0;
    store.database().read([&](quillstone::db::Transaction& tx) {
        quillstone::db::Statement count = tx.prepare("SELECT count(*) FROM ocr_results");
        if (count.step()) recognised = count.integer(0);
    });
    state.counters["captures_recognised"] = static_cast<double>(recognised);
}
BENCHMARK(BM_TypingThroughTheInputMethod)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    IbusDesktop desktop(1920, 1080);
    if (!desktop.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(desktop.failure()));
        return 1;
    }
    TimingApplication app(argc, argv);
    QApplication::setStyle(new BandedPaintStyle);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
