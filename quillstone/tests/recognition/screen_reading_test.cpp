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

namespace {

AnnotationObject mark(AnnotationTool tool, std::vector<AnnotationPoint> points, std::optional<AnnotationRect> rect,
                      const QString& text = {}, AnnotationColor color = AnnotationColor::accent(), double size = 6) {
    AnnotationObject object;
    object.id = newIdentifier();
    object.tool = tool;
    object.points = std::move(points);
    object.rect = rect;
    object.text = text;
    object.number = tool == AnnotationTool::number ? 3 : 0;
    object.color = color;
    object.lineWidth = tool == AnnotationTool::text || isPrivacyEffect(tool) ? size : 4;
    return object;
}

// Recognises the item as the recognition loop does and gives the stored text.
QString recognise(ocrtest::Library& lib, TesseractTextRecognizer& recognizer, const QString& itemID) {
    OCRWorker worker(lib.ocr, lib.storage, recognizer);
    worker.process(itemID, {}).waitForFinished();
    const std::optional<OCRRecord> row = lib.row(itemID);
    EXPECT_TRUE(row && row->state == OCRState::ready);
    return row ? row->text : QString();
}

std::size_t finds(ocrtest::Library& lib, const char* words) {
    return lib.store.searchItems(std::nullopt, QString::fromUtf8(words), std::nullopt, std::nullopt, 50, 0).size();
}

}  // namespace

// Recognition reads the capture with its privacy marks only and adds the
// words written on it: a text label's words are found as typed, an arrow, a
// box and a badge drawn over a page leave every word findable, while the
// words under a redaction stay unsearchable.
TEST(TesseractTextRecognizer, WrittenLabelsAreFoundDrawnMarksKeepWordsAndARedactionHidesThem) {
    TesseractTextRecognizer recognizer;
    ocrtest::Library lib;
    const ScreenPage page = quillstone::testing::settingsPage();
    const CaptureItem item = lib.capture(quillstone::testing::encodeImage(page.image));
    // The arrow crosses the first two rows, the box frames the third, the
    // redaction covers the fourth ("자동 글자 인식 켜짐"); a text label stands
    // right of the title, a numbered badge left of the buttons.
    const AnnotationScene scene(page.image.width(), page.image.height(), std::nullopt,
                                {mark(AnnotationTool::arrow, {{30, 112}, {690, 152}}, std::nullopt),
                                 mark(AnnotationTool::rectangle, {}, AnnotationRect{22, 186, 676, 32}),
                                 mark(AnnotationTool::redact, {}, AnnotationRect{20, 226, 680, 40}, {},
                                      AnnotationColor::accent(), 4),
                                 mark(AnnotationTool::text, {}, AnnotationRect{250, 10, 440, 48},
                                      QStringLiteral("결제 버튼 오류 재현")),
                                 mark(AnnotationTool::number, {}, AnnotationRect{24, 412, 32, 32})});
    lib.annotate(item.id, scene);
    lib.exec("UPDATE items SET hasRedaction=1 WHERE id=?", item.id);
    const OCRSource source = lib.ocr.ocrSource(item.id);
    const QString text = recognise(lib, recognizer, item.id);

    for (const char* words : {"언어 한국어", "캡처 단축키", "저장 위치", "Backup interval", "결제 버튼 오류 재현"})
        EXPECT_EQ(finds(lib, words), 1u) << words << " in:\n" << text.toStdString();
    for (const char* words : {"자동 글자", "켜짐"})
        EXPECT_EQ(finds(lib, words), 0u) << words << " in:\n" << text.toStdString();

    // The key still follows the drawn marks, so a changed arrow is read again.
    AnnotationScene moved = scene;
    moved.objects[0].points[1] = {600, 152};
    lib.annotate(item.id, moved);
    EXPECT_NE(lib.ocr.ocrSource(item.id).key, source.key);
}

// A page of six lines edited as people edit it: a small red word written with
// the text tool right of the second line and a numbered badge moved onto that
// line's end. Every word of the page stays findable, the written word is found
// as it was typed, and a blurred line stays hidden.
TEST(TesseractTextRecognizer, ABadgeAtALinesEndAndATextMarkKeepTheLineFindable) {
    QImage page(760, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QStringList lines = {QStringLiteral("Weekly planning notes"), QStringLiteral("예산 분기 검토 회의"),
                               QStringLiteral("Release checklist ready"), QStringLiteral("디자인 시안 공유"),
                               QStringLiteral("Invoice number 4821"), QStringLiteral("비밀번호 초기화 요청")};
    {
        QPainter p(&page);
        p.setPen(QColor(25, 25, 25));
        p.setFont(quillstone::testing::pageFont(20));
        for (int i = 0; i < lines.size(); ++i) p.drawText(30, 45 + i * 44, lines[i]);
    }
    TesseractTextRecognizer recognizer;
    ocrtest::Library lib;
    const CaptureItem item = lib.capture(quillstone::testing::encodeImage(page));
    const AnnotationScene scene(
        page.width(), page.height(), std::nullopt,
        {mark(AnnotationTool::text, {}, AnnotationRect{330, 66, 160, 30}, QStringLiteral("MAGNOLIA"),
              AnnotationColor{1, 0, 0}, 14),
         mark(AnnotationTool::number, {}, AnnotationRect{238, 64, 34, 34}),
         mark(AnnotationTool::blur, {}, AnnotationRect{20, 262, 400, 34}, {}, AnnotationColor::accent(), 10)});
    lib.annotate(item.id, scene);
    lib.exec("UPDATE items SET hasRedaction=1 WHERE id=?", item.id);
    const QString text = recognise(lib, recognizer, item.id);

    for (const char* words : {"예산", "분기", "검토", "회의", "예산 분기 검토 회의", "MAGNOLIA", "magnolia",
                              "Weekly planning", "Release checklist", "디자인 시안", "Invoice number 4821"})
        EXPECT_EQ(finds(lib, words), 1u) << words << " in:\n" << text.toStdString();
    for (const char* words : {"비밀번호", "초기화"})
        EXPECT_EQ(finds(lib, words), 0u) << words << " in:\n" << text.toStdString();
}
