/*
 * Renders small documents to RTF, PDF and PNG and checks what a reader of each format would get.
 * RTF is compared as bytes, because its text and picture groups can be predicted exactly. PDF is
 * written into a temporary directory and read back through the Poppler command-line tools, so
 * those tools must be installed for the PDF checks to pass. PNG output is decoded again and
 * searched for blocks of one exact colour, which gives the place and size of a drawn image without
 * knowing the text layout.
 */
#include "sharing/document_image_renderer.h"
#include "sharing/document_pdf.h"
#include "sharing/document_rtf.h"
#include "util/document_error.h"
#include "util/fs.h"

#include "sharing_test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillstone;
using namespace sharing_test;

namespace {

// Gives the display size of the first picture as "WxH" in twips, the RTF unit of 1/20 point. With
// no picture the result is empty, so a comparison with an expected size fails.
QByteArray pictureGoal(const QByteArray& rtf) {
    const QRegularExpression goal(QStringLiteral("\\\\picwgoal(\\d+)\\\\pichgoal(\\d+)"));
    const auto match = goal.match(QString::fromLatin1(rtf));
    return match.hasMatch() ? (match.captured(1) + QLatin1Char('x') + match.captured(2)).toLatin1() : QByteArray();
}

// The text of one page of a PDF file, through pdftotext.
QString pageText(const QString& pdf, int page) {
    // Equal values for -f and -l limit the output to one page, and the final "-" sends the text to
    // standard output instead of a file.
    return QString::fromUtf8(run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                                  pdf, QStringLiteral("-")}));
}

// The default name is the same for each call, so a second document in the same directory replaces
// the first unless it gets its own name. The file is closed when the function returns, which puts
// the whole content on disk before a tool opens the path.
QString writePdf(const QTemporaryDir& dir, const DocumentBody& document, const QString& name = QStringLiteral("d.pdf")) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(documentPdf(document));
    return path;
}

int pageCount(const QString& pdf) {
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}));
    // Without a "Pages:" line the capture is empty and toInt() gives 0, so a PDF that cannot be
    // read shows up as a wrong page count.
    return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
}

// Bounding box of the pixels of one exact colour.
QRect boxOf(const QImage& image, QRgb colour) {
    // A default QRect is null, and uniting it with a pixel gives that pixel's rectangle. If the
    // colour never occurs, the null box comes back with width and height 0.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        // The cast reads four bytes per pixel, so callers convert to Format_RGB32 first. Another
        // depth would be misread here.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops the top byte, leaving red, green and blue to be compared. Blended
            // edge pixels do not match, so a smoothed edge can make the box a pixel smaller.
            if ((row[x] & 0xffffff) == (colour & 0xffffff)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

}  // namespace

TEST(DocumentRtf, ParagraphsPicturesAndEscapes) {
    const QByteArray png = makePng(4, 3);
    const DocumentBody document{QStringLiteral("제목 {x}"),
                                {{1, QStringLiteral("a\\b"), png}, {2, QStringLiteral("둘째\n줄"), {}}, {3, {}, png}}};
    const QByteArray rtf = documentRtf(document);
    // One pixel is shown as one point, or 20 twips: 4 x 3 pixels become a goal of 80 x 60. The
    // image data follows as hexadecimal digits.
    const QByteArray picture = "{\\pict\\pngblip\\picw4\\pich3\\picwgoal80\\pichgoal60\n" + png.toHex() + "}";
    // RTF writes a UTF-16 unit as a signed 16-bit number, so units above 32767 turn negative: the
    // first title character is U+C81C, 51228, and 51228 - 65536 = -14308. The "?" after it is what
    // a reader without Unicode support shows. The line break inside the second note becomes a \par
    // of its own.
    const QByteArray expectedBody =
        "\\pard\\plain\\f0\\fs44\\b\\cf1 \\u-14308?\\u-17751? \\{x\\}\\par\n\\par\n"
        "\\pard\\plain\\sa240\\f0\\fs28\\cf1 "
        "1.\\par\n" + picture + "\\par\na\\\\b\\par\n\\par\n"
        "2.\\par\n\\u-19368?\\u-13832?\\par\n\\u-14076?\\par\n\\par\n"
        "3.\\par\n" + picture + "\\par\n\\par\n\\par\n}";
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(rtf.endsWith(expectedBody)) << rtf.toStdString();
    // Braces are balanced, so a reader sees one group.
    EXPECT_EQ(rtf.count('{') - rtf.count("\\{"), rtf.count('}') - rtf.count("\\}"));
}

TEST(DocumentRtf, HostileNotesCannotBreakOut) {
    const QString hostile = QStringLiteral("}}{\\rtf1\\par evil}</title><script>\\");
    // Braces and backslashes are the characters with meaning in RTF, so each one gets a backslash
    // in front. The HTML tags pass through unchanged because they are plain text to an RTF reader.
    EXPECT_EQ(rtfText(hostile), QByteArray("\\}\\}\\{\\\\rtf1\\\\par evil\\}</title><script>\\\\"));
    // The tab becomes a control word, whose following space ends the word and is not shown. The
    // control character and the carriage return are dropped. The emoji lies outside the 16-bit
    // range and is written as its two surrogates, 0xD83D as -10179 and 0xDE00 as -8704.
    EXPECT_EQ(rtfText(QStringLiteral("a\tb\x01\rc😀")), QByteArray("a\\tab b" "c\\u-10179?\\u-8704?"));
}

TEST(DocumentRtf, PicturesShowAtMost600PointsWide) {
    struct Case { int w, h; QByteArray goal; };
    // 600 points are 12000 twips. The 1600 x 900 picture is reduced to 600 x 337.5 points, hence
    // 6750. The 400 x 300 one keeps its size, and the one exactly 600 wide sits on the limit,
    // where a height of 1 still gives 20 twips.
    for (const Case& c : std::vector<Case>{{1600, 900, "12000x6750"}, {400, 300, "8000x6000"}, {600, 1, "12000x20"}}) {
        const QByteArray rtf = documentRtf({QStringLiteral("t"), {{1, {}, makePng(c.w, c.h)}}});
        EXPECT_EQ(pictureGoal(rtf), c.goal) << c.w << "x" << c.h;
    }
    EXPECT_THROW(documentRtf({QStringLiteral("t"), {{1, {}, QByteArray("not a png")}}}), Error);
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the call and the document has no entries, so the token has to
    // be looked at even when there is no entry to work on.
    EXPECT_THROW(documentRtf({QStringLiteral("t"), {}}, stop.get_token()), Cancelled);
}

TEST(DocumentPdf, A4PagesWithLongNotesFlowingWithoutLossOrRepeat) {
    QTemporaryDir dir;
    QStringList lines;
    // Numbers are padded to three digits and followed by a space, so one marker is never part of
    // another, as "line-1" would be of "line-10".
    for (int i = 1; i <= 260; ++i) lines << QStringLiteral("line-%1 note text").arg(i, 3, 10, QLatin1Char('0'));
    const DocumentBody document{QStringLiteral("Report 보고서"),
                                {{1, lines.join(QLatin1Char('\n')), {}}, {2, QStringLiteral("after-the-long-note"), {}}}};
    const QString pdf = writePdf(dir, document);

    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size: +595 x 842 pts \\(A4\\)")))) << info.toStdString();
    const int pages = pageCount(pdf);
    // The loops below compare the first page with the last, which means something only if the note
    // really spreads over several pages. The assertion stops the test otherwise.
    ASSERT_GE(pages, 4);

    QString all;
    for (int page = 1; page <= pages; ++page) all += pageText(pdf, page);
    EXPECT_TRUE(all.contains(QStringLiteral("Report 보고서")));
    // Holds the position of the previous marker. A marker that stands before it is not found from
    // there, so one search detects both a lost line and a line out of order.
    qsizetype from = 0;
    for (int i = 1; i <= 260; ++i) {
        const QString marker = QStringLiteral("line-%1 ").arg(i, 3, 10, QLatin1Char('0'));
        const qsizetype at = all.indexOf(marker, from);
        ASSERT_GE(at, 0) << "lost or out of order: " << marker.toStdString();
        // Looks for a second copy after the first, as would appear if a line at a page break were
        // drawn at the foot of one page and again at the top of the next.
        EXPECT_EQ(all.indexOf(marker, at + 1), -1) << "repeated: " << marker.toStdString();
        from = at;
    }
    // The second entry follows the last line of the long note on the last page.
    EXPECT_TRUE(pageText(pdf, pages).contains(QStringLiteral("after-the-long-note")));
    // With the check above, this shows that the second entry was placed after the long note and
    // not beside its beginning.
    EXPECT_FALSE(pageText(pdf, 1).contains(QStringLiteral("after-the-long-note")));
}

TEST(DocumentPdf, ImagesAreLosslessNeverEnlargedAndBreakPages) {
    QTemporaryDir dir;
    const QByteArray tall = makePng(200, 300, Qt::blue);
    // The two large images are in the ratio 2:3 and fill most of a page each, while the third is
    // small enough to be shown at its own size. Page 1 therefore holds the title and the first
    // image, page 2 the first note and the second image, and page 3 the second note and the whole
    // third entry.
    const DocumentBody document{
        QStringLiteral("이미지"),
        {{1, QStringLiteral("first"), makePng(2000, 3000, Qt::darkGreen)},
         {2, QStringLiteral("second"), makePng(2000, 3000, Qt::darkRed)},
         {3, QStringLiteral("third"), tall}}};
    const QString pdf = writePdf(dir, document);

    // A 650 pt image leaves less than 30 pt below it, so each note opens the
    // next page, and the next entry follows it there.
    ASSERT_EQ(pageCount(pdf), 3);
    EXPECT_FALSE(pageText(pdf, 1).contains(QStringLiteral("first")));
    // simplified() turns line breaks and runs of spaces into single spaces, so the note and the
    // number of the next entry can be matched as one string.
    EXPECT_TRUE(pageText(pdf, 2).simplified().startsWith(QStringLiteral("first 2.")));
    EXPECT_TRUE(pageText(pdf, 3).simplified().startsWith(QStringLiteral("second 3.")));
    EXPECT_TRUE(pageText(pdf, 3).contains(QStringLiteral("third")));

    // Pixels are stored at full size with a lossless filter.
    const QString list = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}));
    // The first two lines of the list are the column names and a dashed rule. Exactly three rows
    // must remain, one for each image.
    const QStringList rows = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 3) << list.toStdString();
    for (const QString& row : rows) {
        // Splitting at single spaces makes the columns countable: index 8 is the encoding, after
        // page, number, type, width, height, colour, components and bits.
        const QStringList cells = row.simplified().split(QLatin1Char(' '));
        EXPECT_EQ(cells.value(8), QStringLiteral("image")) << row.toStdString();  // not "jpeg"
    }
    // The width and height in the list are stored pixels, not the size on the page, so 2000 x 3000
    // proves that the reduced display did not discard pixels.
    EXPECT_TRUE(rows[0].simplified().contains(QStringLiteral("image 2000 3000")));
    EXPECT_TRUE(rows[2].simplified().contains(QStringLiteral("image 200 300")));

    // At 72 dpi a raster of page 3 shows the 200 × 300 image unscaled at x 42.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                     QStringLiteral("-f"), QStringLiteral("3"), QStringLiteral("-l"), QStringLiteral("3"),
                                     pdf, dir.filePath(QStringLiteral("page"))});
    // pdftoppm adds the page number to the given name, padded to the digits of the page count.
    // Three pages need one digit, which gives page-3.png.
    const QImage page(dir.filePath(QStringLiteral("page-3.png")));
    ASSERT_FALSE(page.isNull());
    const QRect box = boxOf(page.convertToFormat(QImage::Format_RGB32), qRgb(0, 0, 255));
    // At 72 dpi one pixel is one point, so the box can be read directly in page units. The
    // tolerance of 1 allows for rounding at the edges of the raster.
    EXPECT_NEAR(box.left(), 42, 1);
    EXPECT_NEAR(box.width(), 200, 1);
    EXPECT_NEAR(box.height(), 300, 1);
}

TEST(DocumentPdf, EmptyTitleNoEntriesCancellationAndBadImages) {
    QTemporaryDir dir;
    // A document without entries still has to give a page, which carries its title.
    EXPECT_EQ(pageCount(writePdf(dir, {QStringLiteral("only"), {}})), 1);
    // With an empty title the page text begins with the number of the first entry, so no
    // placeholder is printed in its place.
    EXPECT_TRUE(pageText(writePdf(dir, {QString(), {{1, QStringLiteral("n"), {}}}}, QStringLiteral("e.pdf")), 1)
                    .startsWith(QStringLiteral("1.")));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(documentPdf({QStringLiteral("t"), {{1, {}, {}}}}, stop.get_token()), Cancelled);
    EXPECT_THROW(documentPdf({QStringLiteral("t"), {{1, {}, QByteArray("broken")}}}), Error);
}

TEST(DocumentImage, ImagesAreScaledToTheContentWidthOnly) {
    const DocumentBody document{QStringLiteral("합친 이미지"),
                                {{1, QStringLiteral("wide"), makePng(2400, 1000, QColor(255, 0, 0))},
                                 {2, QString(), makePng(800, 600, QColor(0, 0, 255))}}};
    // The picture is 1200 wide with a margin of 48 on both sides, leaving 1200 - 96 = 1104 for
    // content. The red image is reduced from 2400 x 1000 to 1104 x 460, and the blue one, 800
    // wide, fits and keeps its size.
    const QByteArray png = DocumentImageRenderer::png(document);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(png, "PNG"));
    picture = picture.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(picture.width(), 1200);
    EXPECT_EQ(picture.height(), DocumentImageRenderer::height(document));
    // This point lies inside the margin, so it shows the background.
    EXPECT_EQ(picture.pixel(2, 2), qRgb(255, 255, 255));

    const QRect red = boxOf(picture, qRgb(255, 0, 0));
    EXPECT_EQ(red.left(), 48);
    EXPECT_EQ(red.width(), 1104);
    EXPECT_NEAR(red.height(), 460, 1);
    const QRect blue = boxOf(picture, qRgb(0, 0, 255));
    // The top is taken from the result because it depends on the height of the text above. Left
    // edge and size are compared without tolerance, since an image that is not scaled has no
    // blended edges.
    EXPECT_EQ(blue, QRect(48, blue.top(), 800, 600));
    EXPECT_GT(blue.top(), red.bottom());
}

TEST(DocumentImage, HeightLimitRefusesBeforeDecoding) {
    DocumentBody document{QStringLiteral("t"), {}};
    // A width of 1104 avoids scaling, so each image adds its full 5000 rows. Four make 20,000 and
    // leave room for the title and numbers below the limit, while a fifth brings the images alone
    // to 25,000.
    for (int i = 1; i <= 4; ++i) document.entries.push_back({i, {}, makePng(1104, 5000, Qt::gray)});
    const int height = DocumentImageRenderer::height(document);
    EXPECT_LE(height, DocumentImageRenderer::kLargestHeight);
    document.entries.push_back({5, {}, makePng(1104, 5000, Qt::gray)});
    try {
        DocumentImageRenderer::png(document);
        FAIL() << "a picture over 24,000 pixels was drawn";
    } catch (const DocumentError& error) {
        EXPECT_EQ(error.code(), DocumentError::Code::tooLarge);
    }
    document.entries.pop_back();
    // Without the fifth entry the same document is drawn, so the refusal came from the height and
    // not from one of the images.
    EXPECT_FALSE(DocumentImageRenderer::png(document).isEmpty());

    // Only headers are read while laying out: an image that could never be
    // decoded is refused for its size, not for its content.
    const DocumentBody huge{QString(), {{1, {}, headerOnlyPng(1104, 30000)}}};
    try {
        DocumentImageRenderer::png(huge);
        FAIL();
    } catch (const DocumentError& error) {
        EXPECT_EQ(error.code(), DocumentError::Code::tooLarge);
    }
    EXPECT_THROW(DocumentImageRenderer::png({QString(), {{1, {}, headerOnlyPng(0, 10)}}}), Error);
    std::stop_source stop;
    stop.request_stop();
    // This document was drawn a moment ago, so the stop request is the one thing that can end the
    // call here.
    EXPECT_THROW(DocumentImageRenderer::png(document, stop.get_token()), Cancelled);
}

TEST(DocumentRenderingText, DecomposedTextIsDrawnComposed) {
    const QString composed = QStringLiteral("한글 메모 café");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    // If both forms were equal, the comparisons below would pass without testing anything.
    ASSERT_NE(decomposed, composed);

    // The picture of a decomposed note is the picture of the composed one.
    const auto picture = [](const QString& note) {
        return DocumentImageRenderer::png({QStringLiteral("t"), {{1, note, {}}}});
    };
    // Compares the encoded files byte for byte, which asks for the same pixels and also the same
    // encoding on both runs.
    EXPECT_EQ(picture(decomposed), picture(composed));

    // The PDF shows (and gives back) whole syllables, not loose jamo.
    QTemporaryDir dir;
    const QString text = pageText(writePdf(dir, {decomposed, {{1, decomposed, {}}}}), 1);
    // Once for the title and once for the note, so both texts have to be composed before drawing.
    EXPECT_EQ(text.count(composed), 2) << text.toStdString();
}
