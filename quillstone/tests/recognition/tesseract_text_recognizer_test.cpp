/*
 * Draws known lines of text into images in memory, has the real Tesseract engine read them, and
 * checks the text, the languages reported, the number of engines and the errors. Text is mostly
 * compared line by line with a small tolerance, because recognition is not exact. Some tests share
 * one recognizer; those that count engines build their own, so that calls made by other tests
 * can't change the counts.
 */
#include "recognition/tesseract_text_recognizer.h"
#include "recognition/text_recognition_error.h"
#include "time_scale.h"
#include "util/fs.h"
#include "test_images.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace quillstone;

namespace {

// The order matters: it is compared as a list with supportedLanguages() and with the languages a
// recognition reports.
const QStringList kKoreanAndEnglish = {"ko-KR", "en-US"};

// Korean and English alternate, so each page needs both languages and two swapped neighbours would
// differ far beyond the tolerance of expectLinesInOrder.
const QStringList kFixtureLines = {
    QStringLiteral("보관함에 저장된 캡처 42개"),
    QStringLiteral("Export the selected work as PDF"),
    QStringLiteral("글자 인식이 완료되었습니다"),
    QStringLiteral("Linear issue GLM-128 updated"),
    QStringLiteral("프로젝트 이름을 바꾸었습니다"),
    QStringLiteral("Search results: 17 items"),
};

// Dark text on a light background, one line per entry, in Noto Sans CJK KR.
QByteArray renderLines(const QStringList& lines, int pixelSize, QColor background = Qt::white,
                       QColor ink = Qt::black) {
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(pixelSize);
    const int pitch = pixelSize * 2;
    // For two lines at 24 pixels the pitch is 48 and the image 576 x 144, with baselines at 72 and
    // 120. That leaves one glyph size free below the last baseline; a line wider than 23 glyph
    // sizes would be cut off at the right.
    QImage image(pixelSize * 24, pitch * int(lines.size()) + pixelSize * 2, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ink);
    for (int i = 0; i < lines.size(); ++i) painter.drawText(pixelSize, pixelSize + (i + 1) * pitch, lines[i]);
    painter.end();
    return quillstone::testing::encodeImage(image);
}

// Counts the insertions, deletions and substitutions that turn one string into the other, keeping
// just two rows of the usual table. The swap leaves the newest row in `previous`, so the result is
// read there; with an empty `a` the loop is skipped and the first row gives the length of `b`.
int editDistance(const QString& a, const QString& b) {
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The engine may misread a character here and there; what matters is that each
// line comes back as one line, in order, and mostly right.
void expectLinesInOrder(const QString& text, const QStringList& expected) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    // A fatal check, because the loop below indexes `lines` by the expected count. It leaves this
    // helper only; the calling test goes on.
    ASSERT_EQ(lines.size(), expected.size()) << text.toStdString();
    // The limit is a fifth of the expected length, rounded down: the 24 characters of "Search
    // results: 17 items" allow 4 edits, a 15-character line allows 3.
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_LE(editDistance(lines[i], expected[i]), expected[i].size() / 5)
            << "line " << i << ": " << lines[i].toStdString();
}

// Built on the first call and kept until the process ends, so the tests that use it don't each pay
// for loading an engine.
TesseractTextRecognizer& sharedRecognizer() {
    static TesseractTextRecognizer recognizer;
    return recognizer;
}

}  // namespace

TEST(TesseractTextRecognizer, ReportsKoreanAndEnglish) {
    EXPECT_EQ(sharedRecognizer().supportedLanguages(), kKoreanAndEnglish);
    EXPECT_GE(TesseractTextRecognizer::engineRevision(), 50000);
    EXPECT_LT(TesseractTextRecognizer::engineRevision(), 60000);
}

TEST(TesseractTextRecognizer, ReadsKoreanAndEnglishLinesInOrder) {
    struct Case {
        const char* name;
        int pixelSize;
        QColor background;
        QColor ink;
    };
    // Each size draws the same six lines, so the page grows from 288 x 168 pixels at size 12 to
    // 1728 x 1008 at size 72.
    const std::vector<Case> cases = {
        {"large dark on light", 28, Qt::white, Qt::black},
        {"small text is enlarged first", 12, Qt::white, Qt::black},
        {"light on dark", 20, QColor(30, 30, 34), QColor(220, 220, 220)},
        {"a heading's large glyphs are kept whole", 72, Qt::white, Qt::black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OCRRecognition recognition = sharedRecognizer().recognize(
            renderLines(kFixtureLines, c.pixelSize, c.background, c.ink), kKoreanAndEnglish);
        expectLinesInOrder(recognition.text, kFixtureLines);
        EXPECT_EQ(recognition.languages, kKoreanAndEnglish);
        EXPECT_EQ(recognition.engineRevision, TesseractTextRecognizer::engineRevision());
    }
}

// An image without text is a normal result, not an error: the text is empty, while languages and
// revision are still filled in.
TEST(TesseractTextRecognizer, BlankImageGivesEmptyText) {
    for (QColor fill : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::transparent)}) {
        QImage image(640, 400, QImage::Format_ARGB32);
        image.fill(fill);
        const OCRRecognition recognition = sharedRecognizer().recognize(quillstone::testing::encodeImage(image), kKoreanAndEnglish);
        EXPECT_EQ(recognition.text, QString()) << fill.name().toStdString();
        EXPECT_EQ(recognition.languages, kKoreanAndEnglish);
        EXPECT_EQ(recognition.engineRevision, TesseractTextRecognizer::engineRevision());
    }
}

TEST(TesseractTextRecognizer, ReportsTheLanguagesItUsed) {
    TesseractTextRecognizer recognizer;
    const QByteArray png = renderLines({QStringLiteral("Settings")}, 24);
    struct Case {
        QStringList preferred;
        QStringList used;
    };
    const std::vector<Case> cases = {
        {{"en-GB"}, {"en-US"}},
        {{"en-US", "ko-KR"}, {"en-US", "ko-KR"}},
        {{"fr-FR"}, kKoreanAndEnglish},  // nothing supported: both, the default
        {{}, kKoreanAndEnglish},
    };
    for (const Case& c : cases) {
        const OCRRecognition recognition = recognizer.recognize(png, c.preferred);
        EXPECT_EQ(recognition.languages, c.used) << c.preferred.join(',').toStdString();
        // Compared exactly, unlike the longer pages: one short word has to read the same under
        // every choice of languages.
        EXPECT_EQ(recognition.text, QStringLiteral("Settings"));
    }
}

TEST(TesseractTextRecognizer, KeepsOneEngineAcrossCalls) {
    TesseractTextRecognizer recognizer;
    const QByteArray png = renderLines(kFixtureLines.mid(0, 2), 24);
    for (int i = 0; i < 3; ++i) recognizer.recognize(png, kKoreanAndEnglish);
    EXPECT_EQ(recognizer.enginesCreated(), 1);
}

// An application left alone gives the engine's memory back; the next call
// makes a new engine that reads the same, and an engine in use is never taken.
TEST(TesseractTextRecognizer, ReleasesOnlyEnginesIdleLongEnoughAndReadsTheSameAfterwards) {
    TesseractTextRecognizer recognizer;
    const QByteArray png = renderLines(kFixtureLines.mid(0, 2), 24);
    const QString before = recognizer.recognize(png, kKoreanAndEnglish).text;
    ASSERT_EQ(recognizer.enginesKept(), 1);
    // The engine was used a moment ago, so a limit of one hour keeps it, while the limit of zero
    // below lets any unused engine go.
    EXPECT_EQ(recognizer.releaseIdleEngines(std::chrono::hours(1)), 0);  // not idle long enough
    EXPECT_EQ(recognizer.enginesKept(), 1);
    EXPECT_EQ(recognizer.releaseIdleEngines(std::chrono::seconds(0)), 1);
    EXPECT_EQ(recognizer.enginesKept(), 0);
    EXPECT_EQ(recognizer.recognize(png, kKoreanAndEnglish).text, before);
    // enginesCreated() counts over the recognizer's whole life and does not fall on a release: one
    // engine before it, one after.
    EXPECT_EQ(recognizer.enginesCreated(), 2);

    // Released while another thread reads a long page with it: that engine stays whole.
    EXPECT_EQ(recognizer.releaseIdleEngines(std::chrono::seconds(0)), 1);
    QStringList page;
    for (int i = 0; i < 3; ++i) page += kFixtureLines;
    const QByteArray longPage = renderLines(page, 20);
    // Written by the reader thread and looked at only after the join. It is declared before the
    // thread, so if an assertion leaves the test early, the jthread joins before this goes away.
    std::optional<OCRRecognition> read;
    std::jthread reader([&] { read = recognizer.recognize(longPage, kKoreanAndEnglish); });
    // Waits until the reader holds an engine, with a bound so that a reader that never gets one
    // fails the test instead of hanging it.
    for (int i = 0; i < quillstone::testing::scaled(30'000) && recognizer.enginesInUse() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(recognizer.enginesInUse(), 1);
    // Even a limit of zero must not count an engine in use as idle.
    EXPECT_EQ(recognizer.releaseIdleEngines(std::chrono::seconds(0)), 0);
    reader.join();
    EXPECT_EQ(recognizer.enginesInUse(), 0);
    ASSERT_TRUE(read);
    expectLinesInOrder(read->text, page);
    EXPECT_EQ(recognizer.enginesKept(), 1);
    EXPECT_EQ(recognizer.enginesCreated(), 3);
}

TEST(TesseractTextRecognizer, StopsWhenAsked) {
    TesseractTextRecognizer recognizer;
    // Asked before it starts.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(recognizer.recognize(renderLines(kFixtureLines, 24), kKoreanAndEnglish, stopped.get_token()),
                 Cancelled);

    // Asked while the engine reads a long page: the call ends as cancelled,
    // and the engine is whole afterwards.
    QStringList page;
    for (int i = 0; i < 20; ++i) page += kFixtureLines;
    const QByteArray longPage = renderLines(page, 16);
    std::stop_source source;
    std::jthread canceller([&] {
        // The page has 120 lines, 384 x 3872 pixels, so that reading is still under way after 300
        // ms; a read that ended sooner would not throw.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        source.request_stop();
    });
    EXPECT_THROW(recognizer.recognize(longPage, kKoreanAndEnglish, source.get_token()), Cancelled);
    canceller.join();
    const OCRRecognition after = recognizer.recognize(renderLines(kFixtureLines, 28), kKoreanAndEnglish);
    expectLinesInOrder(after.text, kFixtureLines);
    // One engine for all the calls: the cancelled read did not cost the recognizer its engine, and
    // the read after it used the same one.
    EXPECT_EQ(recognizer.enginesCreated(), 1);
}

TEST(TesseractTextRecognizer, RefusesWhatItCannotRead) {
    const QByteArray png = renderLines(kFixtureLines, 24);
    for (const QByteArray& bytes : {QByteArray("not a png"), png.left(png.size() / 2)}) {
        try {
            sharedRecognizer().recognize(bytes, kKoreanAndEnglish);
            // FAIL() returns from the test, so the truncated image is tried only if the first
            // input was refused.
            FAIL() << bytes.size();
        } catch (const TextRecognitionError& error) {
            EXPECT_EQ(error.code(), TextRecognitionError::Code::invalidImage);
        }
    }

    // A directory without language data. Construction succeeds and the error comes with the first
    // use; the directory is declared first so that it outlives the recognizer.
    QTemporaryDir empty;
    TesseractTextRecognizer withoutData(empty.path());
    try {
        withoutData.supportedLanguages();
        FAIL();
    } catch (const TextRecognitionError& error) {
        EXPECT_EQ(error.code(), TextRecognitionError::Code::unavailable);
    }
    EXPECT_THROW(withoutData.recognize(renderLines(kFixtureLines, 24), kKoreanAndEnglish), TextRecognitionError);
}
