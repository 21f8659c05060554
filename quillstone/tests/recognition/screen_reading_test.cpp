#include "recognition/tesseract_text_recognizer.h"
#include "recognition_fixture.h"
#include "recognition/ocr_worker.h"
#include "recognition/text_layout.h"
#include "screen_pages.h"
#include "test_images.h"
#include "util/fs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quillstone;
using quillstone::testing::ScreenPage;

namespace {

QImage greyOf(const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); }

// A long scrolled page: the settings page again and again.
QImage tallPage(int repeats) {
    const QImage settings = quillstone::testing::settingsPage().image;
    QImage tall(settings.width(), settings.height() * repeats, QImage::Format_RGB32);
    QPainter painter(&tall);
    for (int i = 0; i < repeats; ++i) painter.drawImage(0, i * settings.height(), settings);
    painter.end();
    return tall;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The layout alone: every visual line once (a table's row, a label with its
// value, a chat bubble's white text, a sidebar entry), none split or merged.
TEST(TextLayout, FindsEachVisualLineOnce) {
    std::vector<ScreenPage> pages = quillstone::testing::screenPages();
    pages.push_back(quillstone::testing::windowPage());
    for (const ScreenPage& page : pages) {
        SCOPED_TRACE(page.name);
        EXPECT_EQ(findTextLines(greyOf(page.image)).lines.size(), std::size_t(page.lines.size()));
    }
    QImage blank(300, 200, QImage::Format_Grayscale8);
    blank.fill(200);
    EXPECT_TRUE(findTextLines(blank).lines.empty());
}

// Each page reads as a person reads it: as many lines as it has, each one
// where it belongs, with few characters wrong.
TEST(TesseractTextRecognizer, ReadsScreenPagesLineByLineInOrder) {
    TesseractTextRecognizer recognizer;
    for (const ScreenPage& page : quillstone::testing::screenPages()) {
        SCOPED_TRACE(page.name);
        const QString text = recognizer.recognize(quillstone::testing::encodeImage(page.image), {"ko-KR", "en-US"}).text;
        const quillstone::testing::LineScore score = quillstone::testing::scoreLines(text, page.lines);
        EXPECT_EQ(text.split(QLatin1Char('\n')).size(), page.lines.size()) << text.toStdString();
        EXPECT_EQ(score.found, score.lines) << text.toStdString();
        EXPECT_EQ(score.inOrder, score.lines) << text.toStdString();
        EXPECT_LE(score.wrongCharacters * 8, score.characters) << text.toStdString();
        for (const QString& miss : score.misses) ADD_FAILURE() << "missing: " << miss.toStdString();
    }
}

// A stop requested while a tall page is laid out ends the layout early: the
// cancelled call takes a fraction of the time the whole layout takes.
TEST(TextLayout, StopsDuringTheLayoutOfATallPage) {
    const QImage page = greyOf(tallPage(40));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(findTextLines(page).lines.empty());
    const double whole = secondsSince(start);

    std::stop_source source;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(whole / 10));
        source.request_stop();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_THROW(findTextLines(page, source.get_token()), Cancelled);
    EXPECT_LT(secondsSince(start), whole / 2);
}

// Neighbouring words of a row are neighbours in the stored text, so a search
// for them finds the capture.
TEST(TesseractTextRecognizer, NeighbouringWordsOfARowAreFoundBySearch) {
    TesseractTextRecognizer recognizer;
    ocrtest::Library lib;
    const ScreenPage table = quillstone::testing::tablePage();
    const CaptureItem item = lib.capture(quillstone::testing::encodeImage(table.image));
    lib.recognized(item.id, recognizer.recognize(quillstone::testing::encodeImage(table.image), {"ko-KR", "en-US"}).text);
    for (const char* words : {"dialog.png 완료 2026-03-17", "2026-03-15 860 KB"}) {
        const std::vector<SearchHit> hits =
            lib.store.searchItems(std::nullopt, QString::fromUtf8(words), std::nullopt, std::nullopt, 50, 0);
        ASSERT_EQ(hits.size(), 1u) << words;
        EXPECT_EQ(hits[0].item.id, item.id);
    }
}

// Recognition reads the capture with its privacy marks and the words written
// on it: a text label's words are found, an arrow and a box drawn over a page
// leave every word findable, while the words under a redaction stay
// unsearchable.
TEST(TesseractTextRecognizer, WrittenLabelsAreFoundDrawnMarksKeepWordsAndARedactionHidesThem) {
    TesseractTextRecognizer recognizer;
    ocrtest::Library lib;
    const ScreenPage page = quillstone::testing::settingsPage();
    const CaptureItem item = lib.capture(quillstone::testing::encodeImage(page.image));
    auto mark = [](AnnotationTool tool, std::vector<AnnotationPoint> points, std::optional<AnnotationRect> rect,
                   const QString& text = {}) {
        AnnotationObject object;
        object.id = newIdentifier();
        object.tool = tool;
        object.points = std::move(points);
        object.rect = rect;
        object.text = text;
        object.number = tool == AnnotationTool::number ? 3 : 0;
        object.lineWidth = tool == AnnotationTool::text ? 6 : 4;
        return object;
    };
    // The arrow crosses the first two rows, the box frames the third, the
    // redaction covers the fourth ("자동 글자 인식 켜짐"); a text label stands
    // right of the title, a numbered badge left of the buttons.
    const AnnotationScene scene(page.image.width(), page.image.height(), std::nullopt,
                                {mark(AnnotationTool::arrow, {{30, 112}, {690, 152}}, std::nullopt),
                                 mark(AnnotationTool::rectangle, {}, AnnotationRect{22, 186, 676, 32}),
                                 mark(AnnotationTool::redact, {}, AnnotationRect{20, 226, 680, 40}),
                                 mark(AnnotationTool::text, {}, AnnotationRect{250, 10, 440, 48},
                                      QStringLiteral("결제 버튼 오류 재현")),
                                 mark(AnnotationTool::number, {}, AnnotationRect{24, 412, 32, 32})});
    lib.annotate(item.id, scene);
    lib.exec("UPDATE items SET hasRedaction=1 WHERE id=?", item.id);
    const OCRSource source = lib.ocr.ocrSource(item.id);
    const QByteArray read = renderOCRSource(lib.storage, source, lib.ocr, {});
    const QString text = recognizer.recognize(read, {"ko-KR", "en-US"}).text;
    lib.recognized(item.id, text);

    auto finds = [&](const char* words) {
        return lib.store.searchItems(std::nullopt, QString::fromUtf8(words), std::nullopt, std::nullopt, 50, 0).size();
    };
    for (const char* words : {"언어 한국어", "캡처 단축키", "저장 위치", "Backup interval", "결제 버튼 오류 재현"})
        EXPECT_EQ(finds(words), 1u) << words << " in:\n" << text.toStdString();
    for (const char* words : {"자동 글자", "켜짐"}) EXPECT_EQ(finds(words), 0u) << words << " in:\n" << text.toStdString();

    // The key still follows the drawn marks, so a changed arrow is read again.
    AnnotationScene moved = scene;
    moved.objects[0].points[1] = {600, 152};
    lib.annotate(item.id, moved);
    EXPECT_NE(lib.ocr.ocrSource(item.id).key, source.key);
}
