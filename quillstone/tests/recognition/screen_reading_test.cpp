#include "recognition/tesseract_text_recognizer.h"
#include "recognition_fixture.h"
#include "recognition/ocr_worker.h"
#include "recognition/text_layout.h"
#include "screen_pages.h"
#include "test_images.h"
#include "util/fs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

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

namespace {

// Every text value of every table of the library's database, one after another.
QString everyStoredText(ocrtest::Library& lib) {
    return lib.store.database().read([&](db::Transaction& tx) {
        QStringList tables;
        db::Statement list = tx.prepare("SELECT name FROM sqlite_master WHERE type='table'");
        while (list.step()) tables.append(list.text(0));
        QString all;
        for (const QString& table : tables) {
            const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8();
            db::Statement rows = tx.prepare(sql.toStdString());
            while (rows.step())
                for (int column = 0; column < rows.columnCount(); ++column)
                    if (sqlite3_column_type(rows.handle(), column) == SQLITE_TEXT) all += rows.text(column) + QLatin1Char('\n');
        }
        return all;
    });
}

}  // namespace

// A capture with a password on one line, a code on another and a word
// written with the text tool whose (mostly empty) box reaches down over the
// redacted password. The capture is read as taken: the covered words never
// reach the database, every other word reads as it reads without the marks,
// and the written word, whose glyphs nothing covers, is found.
TEST(TesseractTextRecognizer, PrivacyMarksHideOnlyTheWordsTheyCover) {
    QImage page(760, 340, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QFont font = quillstone::testing::pageFont(20);
    const QFontMetrics metrics(font);
    const QString secret = QStringLiteral("Tulip7Arch"), number = QStringLiteral("Kestrel");
    const QStringList lines = {QStringLiteral("Weekly planning notes"), QStringLiteral("The password is ") + secret,
                               QStringLiteral("보고서 제출 마감 금요일"), QStringLiteral("Invoice code ") + number,
                               QStringLiteral("디자인 시안 공유")};
    const std::vector<int> baselines = {40, 150, 200, 250, 300};
    {
        QPainter p(&page);
        p.setPen(QColor(25, 25, 25));
        p.setFont(font);
        for (int i = 0; i < lines.size(); ++i) p.drawText(30, baselines[std::size_t(i)], lines[i]);
    }
    // The drawn box of the last word of line `i`, grown by 3 pixels.
    const auto lastWordBox = [&](int i) {
        const QString line = lines[i];
        const QString word = line.section(QLatin1Char(' '), -1);
        const int left = 30 + metrics.horizontalAdvance(line.left(line.size() - word.size()));
        const int top = baselines[std::size_t(i)] - metrics.ascent();
        return AnnotationRect{double(left - 3), double(top - 3), double(metrics.horizontalAdvance(word) + 6),
                              double(metrics.height() + 6)};
    };
    const AnnotationRect redaction = lastWordBox(1);
    // 24-pixel glyphs in the top of a 240 x 100 box; the redaction lies about
    // 30 pixels below them, inside the box.
    const AnnotationRect label{redaction.x, redaction.y - 62, 240, 100};

    TesseractTextRecognizer recognizer;
    const QByteArray png = quillstone::testing::encodeImage(page);
    ocrtest::Library unmarked;
    const QString taken = recognise(unmarked, recognizer, unmarked.capture(png).id);
    const QStringList asTaken = taken.split(QLatin1Char('\n'));
    ASSERT_EQ(asTaken.size(), lines.size()) << taken.toStdString();
    // The engine reads the words that the marks cover below, so their
    // absence there is the marks' doing.
    for (const QString& word : {secret.left(5), number}) ASSERT_TRUE(taken.contains(word)) << taken.toStdString();

    ocrtest::Library lib;

    const CaptureItem item = lib.capture(png);
    lib.annotate(item.id, AnnotationScene(page.width(), page.height(), std::nullopt,
                                          {mark(AnnotationTool::text, {}, label, QStringLiteral("MAGNOLIA"),
                                                AnnotationColor{1, 0, 0}, 6),
                                           mark(AnnotationTool::redact, {}, redaction),
                                           mark(AnnotationTool::pixelate, {}, lastWordBox(3), {},
                                                AnnotationColor::accent(), 10)}));
    lib.exec("UPDATE items SET hasRedaction=1 WHERE id=?", item.id);
    const QString text = recognise(lib, recognizer, item.id);
    const QStringList read = text.split(QLatin1Char('\n'));

    // The lines no mark touches read exactly as before; the marked ones lose
    // their last word only.
    ASSERT_EQ(read.size(), lines.size() + 1) << text.toStdString();
    for (int i : {0, 2, 4}) EXPECT_EQ(read[i], asTaken[i]);
    for (int i : {1, 3}) EXPECT_EQ(read[i], asTaken[i].section(QLatin1Char(' '), 0, -2));
    EXPECT_EQ(read.last(), QStringLiteral("MAGNOLIA"));

    const QString kept = everyStoredText(lib);
    for (const QString& hidden : {secret.left(5), secret.right(5), number})
        EXPECT_FALSE(kept.contains(hidden, Qt::CaseInsensitive)) << hidden.toStdString() << " in:\n" << text.toStdString();
    for (const char* words : {"MAGNOLIA", "The password is", "보고서 제출 마감", "보고서", "Invoice code",
                              "Weekly planning notes", "디자인 시안 공유"})
        EXPECT_EQ(finds(lib, words), 1u) << words << " in:\n" << text.toStdString();
    for (const char* words : {"Tulip", "7Arch", "Kestrel"}) EXPECT_EQ(finds(lib, words), 0u) << words;
}

// Each word read comes back with the box of its ink on the page, whatever
// the reading did to the line: enlarged small text, reduced large text, a
// row whose far-apart cells were brought together.
TEST(TesseractTextRecognizer, WordsArePlacedOnTheirInk) {
    struct Case {
        const char* name;
        int pixels;
        std::vector<std::pair<int, QString>> words;  // left edge and word, on one baseline
    };
    const std::vector<Case> cases = {
        {"small", 12, {{20, "Alpha"}, {70, "Bravo"}, {120, "Charlie"}}},
        {"medium", 20, {{20, "Alpha"}, {100, "Bravo"}, {180, "Charlie"}}},
        {"large", 64, {{20, "Alpha"}, {260, "Bravo"}}},
        {"cells far apart", 18, {{20, "Alpha"}, {420, "Bravo"}, {700, "Charlie"}}},
    };
    TesseractTextRecognizer recognizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage page(900, 160, QImage::Format_RGB32);
        page.fill(Qt::white);
        const QFont font = quillstone::testing::pageFont(c.pixels);
        const QFontMetrics metrics(font);
        const int baseline = 40 + metrics.ascent();
        std::vector<QRect> ink;
        {
            QPainter p(&page);
            p.setPen(Qt::black);
            p.setFont(font);
            for (const auto& [left, word] : c.words) {
                p.drawText(left, baseline, word);
                ink.push_back(metrics.tightBoundingRect(word).translated(left, baseline));
            }
        }
        const OCRRecognition recognition =
            recognizer.recognize(quillstone::testing::encodeImage(page), {QStringLiteral("ko-KR"), QStringLiteral("en-US")});
        ASSERT_EQ(recognition.lines.size(), 1u) << recognition.text.toStdString();
        const RecognizedLine& line = recognition.lines.front();
        EXPECT_EQ(line.text, recognition.text);
        ASSERT_EQ(line.words.size(), c.words.size()) << recognition.text.toStdString();
        for (std::size_t i = 0; i < ink.size(); ++i) {
            SCOPED_TRACE(c.words[i].second.toStdString());
            EXPECT_EQ(line.words[i].text, c.words[i].second);
            EXPECT_TRUE(line.area.contains(line.words[i].box));
            // The box holds the word's ink (to a pixel of antialiasing) and
            // no other word's.
            EXPECT_TRUE(line.words[i].box.adjusted(-1, -1, 1, 1).contains(ink[i]))
                << "box " << line.words[i].box.x() << "," << line.words[i].box.y() << " "
                << line.words[i].box.width() << "x" << line.words[i].box.height() << " ink " << ink[i].x() << ","
                << ink[i].y() << " " << ink[i].width() << "x" << ink[i].height();
            for (std::size_t j = 0; j < ink.size(); ++j) {
                if (j == i) continue;
                EXPECT_FALSE(line.words[i].box.intersects(ink[j]));
            }
        }
    }
}
