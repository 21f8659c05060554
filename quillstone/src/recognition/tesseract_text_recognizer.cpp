#include "recognition/tesseract_text_recognizer.h"

#include "recognition/grey_png.h"
#include "recognition/recognition_languages.h"
#include "recognition/text_layout.h"
#include "recognition/text_recognition_error.h"
#include "util/fs.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <tesseract/capi.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quillstone {

namespace {

struct LanguageData {
    const char* identifier; // what callers name
    const char* code;       // Tesseract's language-data name
};

// The languages this recogniser knows, in the order it reports them.
constexpr std::array<LanguageData, 2> kLanguages = {{
    {"ko-KR", "kor"},
    {"en-US", "eng"},
}};

// Lines whose ink is lower than this many pixels are read from a copy
// enlarged to reach it, by at most kMaxUpscale: the engine misreads small
// text, Hangul above all, but past twice the size it gains nothing and blurs
// thin strokes.
constexpr double kReadingTextHeight = 32;
constexpr double kMaxUpscale = 2;
// Lines of larger ink are read from a copy reduced to kReadingTextHeight: the
// engine takes very large glyphs apart.
constexpr double kLargestReadingTextHeight = 48;
// Fragments of a line farther apart than this many text heights are brought
// that close, so that a row of a table reads as one line with single spaces.
constexpr double kMaxFragmentGap = 2;

// At most this many idle engines are kept; more are only made when callers
// ask for several language sets at once.
constexpr std::size_t kMaxIdleEngines = 4;

std::string tesseractLanguages(const QStringList& identifiers) {
    std::string joined;
    for (const QString& identifier : identifiers) {
        for (const LanguageData& language : kLanguages) {
            if (identifier == QLatin1String(language.identifier)) {
                if (!joined.empty()) joined += '+';
                joined += language.code;
            }
        }
    }
    return joined;
}

// The engine's library and the libraries it pulls in (image formats, archives,
// networking) are many and large, and loading them at start-up delayed the
// first window; the library is loaded when text is first read and stays
// loaded. Its C interface is used through the pointers looked up here.
struct TesseractLibrary {
    decltype(&TessVersion) version = nullptr;
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit4) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) utf8Text = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessResultIteratorGetPageIteratorConst) pageIterator = nullptr;
    decltype(&TessPageIteratorBoundingBox) boundingBox = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) iteratorText = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    // Frees the dictionaries that engines share and that no engine uses any
    // more (they are kept for the next engine otherwise). Optional.
    decltype(&TessBaseAPIClearPersistentCache) clearSharedCache = nullptr;
};

template <typename Function>
bool lookUp(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

// The loaded library, or nullptr when it or one of its functions is missing.
// Loaded into the global scope so that the OpenMP runtime it brings is found
// by runEngineOnOneThread.
const TesseractLibrary* tesseractLibrary() {
    static const std::optional<TesseractLibrary> library = []() -> std::optional<TesseractLibrary> {
        void* handle = dlopen("libtesseract.so.5", RTLD_NOW | RTLD_GLOBAL);
        if (!handle) return std::nullopt;
        TesseractLibrary l;
        if (!lookUp(handle, "TessVersion", l.version) || !lookUp(handle, "TessBaseAPICreate", l.create) ||
            !lookUp(handle, "TessBaseAPIDelete", l.destroy) || !lookUp(handle, "TessBaseAPIInit4", l.init) ||
            !lookUp(handle, "TessBaseAPISetPageSegMode", l.setPageSegMode) ||
            !lookUp(handle, "TessBaseAPISetImage", l.setImage) ||
            !lookUp(handle, "TessBaseAPIRecognize", l.recognize) ||
            !lookUp(handle, "TessBaseAPIGetUTF8Text", l.utf8Text) ||
            !lookUp(handle, "TessDeleteText", l.deleteText) || !lookUp(handle, "TessBaseAPIClear", l.clear) ||
            !lookUp(handle, "TessBaseAPIGetIterator", l.iterator) ||
            !lookUp(handle, "TessResultIteratorGetPageIteratorConst", l.pageIterator) ||
            !lookUp(handle, "TessPageIteratorBoundingBox", l.boundingBox) ||
            !lookUp(handle, "TessResultIteratorGetUTF8Text", l.iteratorText) ||
            !lookUp(handle, "TessResultIteratorNext", l.next) ||
            !lookUp(handle, "TessResultIteratorDelete", l.deleteIterator))
            return std::nullopt;
        lookUp(handle, "TessBaseAPIClearPersistentCache", l.clearSharedCache);
        return l;
    }();
    return library ? &*library : nullptr;
}

const TesseractLibrary& loadedTesseract() {
    const TesseractLibrary* library = tesseractLibrary();
    if (!library) throw TextRecognitionError(TextRecognitionError::Code::unavailable);
    return *library;
}

// Tesseract spreads its networks over several OpenMP threads that spin while
// they wait. For a background reader that costs four cores for little gain,
// and on a busy machine it is many times slower than one thread, so the
// engine's parallel regions are turned off for the calling thread. Looked up
// at run time: the program does not link the OpenMP runtime itself, and an
// engine built without it has nothing to turn off.
void runEngineOnOneThread() {
    using SetMaxActiveLevels = void (*)(int);
    static const auto setMaxActiveLevels =
        reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setMaxActiveLevels) setMaxActiveLevels(0);
}

bool stopRequested(void* data, int /*words*/) {
    return static_cast<const std::stop_token*>(data)->stop_requested();
}

void setImage(const TesseractLibrary& library, TessBaseAPI* api, const QImage& image) {
    library.setImage(api, image.constBits(), image.width(), image.height(), 1, static_cast<int>(image.bytesPerLine()));
}

// The grey level at the given fraction of a histogram's pixels.
int percentile(const std::array<int, 256>& histogram, int total, double fraction) {
    const int wanted = static_cast<int>(total * fraction);
    int seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[static_cast<std::size_t>(level)];
        if (seen > wanted) return level;
    }
    return 255;
}

// `area` of the grey image as dark ink on white: its background (its commonest
// level) becomes white and its text, dark or light, black. What `clutter`
// marks (the edge of a field or a bubble, a grid line) is left white.
QImage inkOnWhite(const QImage& grey, const QImage& clutter, const QRect& area) {
    QImage crop = grey.copy(area);
    std::array<int, 256> all{};
    const int w = crop.width(), h = crop.height();
    for (int y = 0; y < h; ++y) {
        const uchar* row = crop.constScanLine(y);
        for (int x = 0; x < w; ++x) ++all[row[x]];
    }
    const int background = static_cast<int>(std::max_element(all.begin(), all.end()) - all.begin());
    const int darkest = percentile(all, w * h, 0.01), lightest = percentile(all, w * h, 0.99);
    const int ink = background - darkest >= lightest - background ? darkest : lightest;
    if (ink == background) {
        crop.fill(255);
        return crop;
    }
    std::array<uchar, 256> levels{};
    for (int v = 0; v < 256; ++v)
        levels[static_cast<std::size_t>(v)] =
            static_cast<uchar>(std::clamp((v - ink) * 255 / (background - ink), 0, 255));
    for (int y = 0; y < h; ++y) {
        uchar* row = crop.scanLine(y);
        const uchar* notText = clutter.constScanLine(area.top() + y) + area.left();
        for (int x = 0; x < w; ++x) row[x] = notText[x] ? uchar(255) : levels[row[x]];
    }
    return crop;
}

// One line of the page as the engine reads it best, and where its pixels
// came from on the page.
struct LinePicture {
    // A piece of the page placed on the picture: page columns left..right
    // (inclusive) at picture column `at`, before scaling.
    struct Run {
        int at, left, right;
    };

    QImage image;
    std::vector<Run> runs;  // left to right
    int top = 0, bottom = 0;  // the page rows placed, inclusive
    int pad = 0;              // the picture's margin above the first row, before scaling
    double scaleX = 1, scaleY = 1;

    // The part of the page the picture shows.
    QRect area() const { return QRect(QPoint(runs.front().left, top), QPoint(runs.back().right, bottom)); }

    // A box on the picture (right and bottom exclusive) as a box on the page
    // that holds every page pixel under it.
    QRect toPage(int left, int topEdge, int right, int bottomEdge) const {
        const int x0 = static_cast<int>(std::floor(left / scaleX)), x1 = static_cast<int>(std::ceil(right / scaleX)) - 1;
        const int y0 = static_cast<int>(std::floor(topEdge / scaleY)), y1 = static_cast<int>(std::ceil(bottomEdge / scaleY)) - 1;
        // A column between two runs belongs to neither: the left edge moves to
        // the next run, the right edge back to the previous one.
        int pageLeft = runs.back().right, pageRight = runs.front().left;
        for (const Run& run : runs) {
            const int width = run.right - run.left + 1;
            if (x0 < run.at + width) {
                pageLeft = std::min(pageLeft, run.left + std::max(0, x0 - run.at));
                break;
            }
        }
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            if (x1 >= run->at) {
                pageRight = std::max(pageRight, run->left + std::min(x1 - run->at, run->right - run->left));
                break;
            }
        }
        const int pageTop = std::clamp(top + y0 - pad, top, bottom), pageBottom = std::clamp(top + y1 - pad, top, bottom);
        return QRect(QPoint(std::min(pageLeft, pageRight), pageTop), QPoint(std::max(pageLeft, pageRight), pageBottom));
    }
};

// Its runs of fragments (fragments closer than kMaxFragmentGap text heights),
// each made dark on white, side by side with wide gaps narrowed, enlarged
// when small and reduced when very large.
LinePicture lineImage(const QImage& grey, const QImage& clutter, const TextLine& line) {
    LinePicture picture;
    const int pad = picture.pad = std::max(2, line.textHeight / 4);
    const int top = picture.top = std::max(0, line.box.top() - pad);
    const int bottom = picture.bottom = std::min(grey.height() - 1, line.box.bottom() + pad);
    const int maxGap = static_cast<int>(line.textHeight * kMaxFragmentGap);
    std::vector<std::pair<int, int>> runs;  // left and right of each run of fragments, padded
    for (const QRect& fragment : line.fragments) {
        const int left = std::max(0, fragment.left() - pad);
        const int right = std::min(grey.width() - 1, fragment.right() + pad);
        if (!runs.empty() && left - runs.back().second <= maxGap) runs.back().second = std::max(runs.back().second, right);
        else runs.emplace_back(left, right);
    }
    std::vector<QImage> pieces;
    int x = pad;
    for (const auto& [left, right] : runs) {
        picture.runs.push_back({x, left, right});
        pieces.push_back(inkOnWhite(grey, clutter, QRect(QPoint(left, top), QPoint(right, bottom))));
        x += right - left + 1 + maxGap;
    }
    QImage canvas(x - maxGap + pad, bottom - top + 1 + 2 * pad, QImage::Format_Grayscale8);
    canvas.fill(255);
    QPainter painter(&canvas);
    for (std::size_t i = 0; i < pieces.size(); ++i) painter.drawImage(picture.runs[i].at, pad, pieces[i]);
    painter.end();
    const double height = std::max(line.textHeight, 1);
    const double factor = height > kLargestReadingTextHeight ? kReadingTextHeight / height
                                                             : std::clamp(kReadingTextHeight / height, 1.0, kMaxUpscale);
    if (std::abs(factor - 1) <= 0.05) {
        picture.image = canvas;
        return picture;
    }
    picture.image = canvas.scaled(static_cast<int>(canvas.width() * factor), static_cast<int>(canvas.height() * factor),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.scaleX = double(picture.image.width()) / canvas.width();
    picture.scaleY = double(picture.image.height()) / canvas.height();
    return picture;
}

// The words the engine read on the picture it holds, placed on the page.
std::vector<RecognizedWord> readWords(const TesseractLibrary& library, TessBaseAPI* api, const LinePicture& picture) {
    std::vector<RecognizedWord> words;
    const std::unique_ptr<TessResultIterator, decltype(library.deleteIterator)> iterator(library.iterator(api),
                                                                                         library.deleteIterator);
    if (!iterator) return words;
    const TessPageIterator* page = library.pageIterator(iterator.get());
    do {
        const std::unique_ptr<char, decltype(library.deleteText)> text(library.iteratorText(iterator.get(), tesseract::RIL_WORD),
                                                                        library.deleteText);
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !library.boundingBox(page, tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        QString word = QString::fromUtf8(text.get()).simplified();
        if (!word.isEmpty()) words.push_back({std::move(word), picture.toPage(left, top, right, bottom)});
    } while (library.next(iterator.get(), tesseract::RIL_WORD));
    return words;
}

// The engine's reading of the image it holds, as one line.
QString readLine(const TesseractLibrary& library, TessBaseAPI* api) {
    const std::unique_ptr<char, decltype(library.deleteText)> text(library.utf8Text(api), library.deleteText);
    if (!text) return {};
    // The Korean data keeps the width of gaps between words as runs of
    // spaces; a gap is one space here.
    return QString::fromUtf8(text.get()).simplified();
}

}  // namespace

struct TesseractTextRecognizer::Engine {
    explicit Engine(const TesseractLibrary& l) : library(l), api(l.create()) {}
    ~Engine() { library.destroy(api); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const TesseractLibrary& library;
    std::string languages;
    TessBaseAPI* api;
    // When it was last given back.
    std::chrono::steady_clock::time_point idleSince;
};

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath) : dataPath_(std::move(dataPath)) {}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

std::int64_t TesseractTextRecognizer::engineRevision() {
    static const std::int64_t revision = []() -> std::int64_t {
        const TesseractLibrary* library = tesseractLibrary();
        if (!library) return 0;
        const QString version = QString::fromLatin1(library->version());
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?")).match(version);
        if (!match.hasMatch()) return 0;
        return match.captured(1).toLongLong() * 10000 + match.captured(2).toLongLong() * 100 +
               match.captured(3).toLongLong();
    }();
    return revision;
}

QStringList TesseractTextRecognizer::supportedLanguages() {
    QStringList supported;
    for (const LanguageData& language : kLanguages) {
        const QString file = dataPath_ + QLatin1Char('/') + QLatin1String(language.code) + QStringLiteral(".traineddata");
        if (regularFileSize(file) > 0) supported.append(QLatin1String(language.identifier));
    }
    if (supported.isEmpty()) throw TextRecognitionError(TextRecognitionError::Code::unavailable);
    return supported;
}

int TesseractTextRecognizer::enginesCreated() const {
    std::lock_guard lock(mutex_);
    return created_;
}

int TesseractTextRecognizer::enginesKept() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(idle_.size());
}

int TesseractTextRecognizer::enginesInUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

int TesseractTextRecognizer::releaseIdleEngines(std::chrono::steady_clock::duration idleFor) {
    std::vector<std::unique_ptr<Engine>> released;
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (now - (*it)->idleSince >= idleFor) {
                released.push_back(std::move(*it));
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (released.empty()) return 0;
    // Deleted outside the lock: a call that starts meanwhile is not held up.
    const TesseractLibrary& library = released.front()->library;
    const int count = static_cast<int>(released.size());
    released.clear();
    // The shared dictionaries still in use by an engine stay.
    if (library.clearSharedCache) library.clearSharedCache(nullptr);
    return count;
}

std::unique_ptr<TesseractTextRecognizer::Engine> TesseractTextRecognizer::takeEngine(const std::string& languages) {
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(idle_.begin(), idle_.end(),
                                  [&](const std::unique_ptr<Engine>& engine) { return engine->languages == languages; });
        if (found != idle_.end()) {
            std::unique_ptr<Engine> engine = std::move(*found);
            idle_.erase(found);
            ++inUse_;
            return engine;
        }
    }
    const TesseractLibrary& library = loadedTesseract();
    auto engine = std::make_unique<Engine>(library);
    engine->languages = languages;
    // The engine's messages would otherwise go to the standard error stream.
    std::array<char, 11> name{"debug_file"};
    std::array<char, 10> value{"/dev/null"};
    char* names[] = {name.data()};
    char* values[] = {value.data()};
    const QByteArray path = dataPath_.toLocal8Bit();
    if (library.init(engine->api, path.constData(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, names,
                     values, 1, 0) != 0)
        throw TextRecognitionError(TextRecognitionError::Code::unavailable);
    library.setPageSegMode(engine->api, tesseract::PSM_SINGLE_LINE);
    std::lock_guard lock(mutex_);
    ++created_;
    ++inUse_;
    return engine;
}

void TesseractTextRecognizer::returnEngine(std::unique_ptr<Engine> engine) {
    engine->library.clear(engine->api);
    engine->idleSince = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    --inUse_;
    if (idle_.size() < kMaxIdleEngines) idle_.push_back(std::move(engine));
}

OCRRecognition TesseractTextRecognizer::recognize(const QByteArray& png, const QStringList& preferredLanguages,
                                                  std::stop_token stop) {
    checkStop(stop);
    const QStringList supported = supportedLanguages();
    QStringList languages = chooseRecognitionLanguages(preferredLanguages, supported);
    if (languages.isEmpty()) languages = supported;
    const QImage image = readGreyPng(png, stop);
    checkStop(stop);

    std::unique_ptr<Engine> engine = takeEngine(tesseractLanguages(languages));
    struct GiveBack {
        TesseractTextRecognizer& owner;
        std::unique_ptr<Engine>& engine;
        ~GiveBack() { owner.returnEngine(std::move(engine)); }
    } giveBack{*this, engine};
    const TesseractLibrary& library = engine->library;
    TessBaseAPI* const api = engine->api;
    runEngineOnOneThread();

    // The layout is found on the page as it is, so that enlarging cannot
    // change it; each line is then read on its own, in that order.
    const TextLayout layout = findTextLines(image, stop);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = &stop;
    QStringList text;
    std::vector<RecognizedLine> lines;
    for (const TextLine& line : layout.lines) {
        checkStop(stop);
        const LinePicture picture = lineImage(image, layout.clutter, line);
        setImage(library, api, picture.image);
        const int status = library.recognize(api, &monitor);
        checkStop(stop);
        if (status != 0) throw TextRecognitionError(TextRecognitionError::Code::failed);
        QString read = readLine(library, api);
        if (read.isEmpty()) continue;
        text.append(read);
        lines.push_back({std::move(read), picture.area(), readWords(library, api, picture), line.box});
    }
    return OCRRecognition{text.join(QLatin1Char('\n')), languages, engineRevision(), std::move(lines)};
}

}  // namespace quillstone
