#include "recognition/tesseract_text_recognizer.h"

#include "recognition/recognition_languages.h"
#include "recognition/text_recognition_error.h"
#include "util/fs.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>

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

// When the text lines of an image are on the whole (by their median) lower
// than this many pixels, the image is read from a copy enlarged 2 to 4 times
// so that they reach it: the engine misreads small text, Hangul above all.
constexpr int kSmallLineHeight = 20;
constexpr int kMaxUpscale = 4;
// Enlarging never makes an image of more pixels than this.
constexpr qint64 kMaxUpscaledPixels = 60'000'000;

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

// The PNG as 8-bit grey, transparent parts laid over white.
QImage greyImage(const QByteArray& png) {
    QImage decoded = QImage::fromData(png, "PNG");
    if (decoded.isNull()) throw TextRecognitionError(TextRecognitionError::Code::invalidImage);
    if (decoded.hasAlphaChannel()) {
        QImage flat(decoded.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, decoded);
        painter.end();
        decoded = std::move(flat);
    }
    QImage grey = decoded.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) throw TextRecognitionError(TextRecognitionError::Code::invalidImage);
    return grey;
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

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

// Heights of the text lines the layout analysis found, in pixels.
std::vector<int> lineHeights(tesseract::TessBaseAPI& api) {
    std::vector<int> heights;
    std::unique_ptr<tesseract::PageIterator> page(api.AnalyseLayout());
    if (!page) return heights;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (page->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) && bottom > top)
            heights.push_back(bottom - top);
    } while (page->Next(tesseract::RIL_TEXTLINE));
    return heights;
}

// The factor by which an image should be enlarged before reading (1 = as it is).
int upscaleFactor(std::vector<int> heights, const QImage& image) {
    if (heights.empty()) return 1;
    auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    const int median = *middle;
    if (median >= kSmallLineHeight) return 1;
    int factor = std::clamp((kSmallLineHeight + median - 1) / std::max(median, 1), 2, kMaxUpscale);
    const qint64 pixels = qint64(image.width()) * image.height();
    while (factor > 1 && pixels * factor * factor > kMaxUpscaledPixels) --factor;
    return factor;
}

void setImage(tesseract::TessBaseAPI& api, const QImage& image) {
    api.SetImage(image.constBits(), image.width(), image.height(), 1, static_cast<int>(image.bytesPerLine()));
}

// The recognised text lines in reading order, one per line, without empty ones.
QString readLines(tesseract::TessBaseAPI& api) {
    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return {};
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text) continue;
        // The Korean data keeps the width of gaps between words as runs of
        // spaces; a gap is one space here.
        const QString line = QString::fromUtf8(text.get()).simplified();
        if (!line.isEmpty()) lines.append(line);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

struct TesseractTextRecognizer::Engine {
    std::string languages;
    tesseract::TessBaseAPI api;
};

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath) : dataPath_(std::move(dataPath)) {}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

std::int64_t TesseractTextRecognizer::engineRevision() {
    static const std::int64_t revision = []() -> std::int64_t {
        const QString version = QString::fromLatin1(tesseract::TessBaseAPI::Version());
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

std::unique_ptr<TesseractTextRecognizer::Engine> TesseractTextRecognizer::takeEngine(const std::string& languages) {
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(idle_.begin(), idle_.end(),
                                  [&](const std::unique_ptr<Engine>& engine) { return engine->languages == languages; });
        if (found != idle_.end()) {
            std::unique_ptr<Engine> engine = std::move(*found);
            idle_.erase(found);
            return engine;
        }
    }
    auto engine = std::make_unique<Engine>();
    engine->languages = languages;
    // The engine's messages would otherwise go to the standard error stream.
    std::vector<std::string> names = {"debug_file"};
    std::vector<std::string> values = {"/dev/null"};
    const QByteArray path = dataPath_.toLocal8Bit();
    if (engine->api.Init(path.constData(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                         false) != 0)
        throw TextRecognitionError(TextRecognitionError::Code::unavailable);
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    std::lock_guard lock(mutex_);
    ++created_;
    return engine;
}

void TesseractTextRecognizer::returnEngine(std::unique_ptr<Engine> engine) {
    engine->api.Clear();
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleEngines) idle_.push_back(std::move(engine));
}

OCRRecognition TesseractTextRecognizer::recognize(const QByteArray& png, const QStringList& preferredLanguages,
                                                  std::stop_token stop) {
    throwIfStopped(stop);
    const QStringList supported = supportedLanguages();
    QStringList languages = chooseRecognitionLanguages(preferredLanguages, supported);
    if (languages.isEmpty()) languages = supported;
    const QImage image = greyImage(png);
    throwIfStopped(stop);

    std::unique_ptr<Engine> engine = takeEngine(tesseractLanguages(languages));
    struct GiveBack {
        TesseractTextRecognizer& owner;
        std::unique_ptr<Engine>& engine;
        ~GiveBack() { owner.returnEngine(std::move(engine)); }
    } giveBack{*this, engine};
    tesseract::TessBaseAPI& api = engine->api;
    runEngineOnOneThread();

    setImage(api, image);
    QImage enlarged;
    if (const int factor = upscaleFactor(lineHeights(api), image); factor > 1) {
        throwIfStopped(stop);
        enlarged = image.scaled(image.width() * factor, image.height() * factor, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
        setImage(api, enlarged);
    }
    throwIfStopped(stop);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = &stop;
    const int status = api.Recognize(&monitor);
    throwIfStopped(stop);
    if (status != 0) throw TextRecognitionError(TextRecognitionError::Code::failed);

    return OCRRecognition{readLines(api), languages, engineRevision()};
}

}  // namespace quillstone
