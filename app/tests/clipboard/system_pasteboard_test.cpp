/*
 * Checks SystemPasteboard from outside: a test writes an item in this process, then has another X
 * client read it back. The comparison is byte for byte, so it covers both the write and the
 * serving of the content afterwards. Small items go through the program's own reader, the large
 * one through xclip. The pasteboard must stay alive during a read, because this process answers
 * the request.
 */
#include "clipboard_reader.h"
#include "time_scale.h"
#include "platform/clipboard/system_pasteboard.h"
#include "sharing/document_clipboard.h"

#include <QBuffer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace glimmerpad {
namespace {

using quillstone::DocumentClipboard;
using quillstone::PasteboardItem;
using testing::readClipboardElsewhere;

// The order matters: results come back by position, so index 0 is text, 1 RTF, 2 HTML and 3 PNG.
const QStringList fourTypes{DocumentClipboard::textType, DocumentClipboard::rtfType, DocumentClipboard::htmlType,
                            DocumentClipboard::pngType};

// Pixels vary with x and y, so the picture is not one flat colour. qRgba keeps the low 8 bits: x =
// 63 gives 441, stored as 185.
QByteArray somePng(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x * 7, y * 13, (x ^ y) & 0xff, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

PasteboardItem textItem(const QString& text) {
    PasteboardItem item;
    item.set(DocumentClipboard::textType, text.toUtf8());
    return item;
}

TEST(SystemPasteboard, AnotherClientReadsEveryRepresentationAsBuilt) {
    const QByteArray png = somePng(64, 48);
    quillstone::DocumentBody body{QStringLiteral("로그인 화면 점검"),
                                  {{1, QStringLiteral("버튼이 겹칩니다 — \"확인\""), png}, {2, QStringLiteral("두 번째 메모"), {}}}};
    const auto built = DocumentClipboard::representations(body);
    // 64 hex digits stand for the first 32 bytes of the PNG, enough to show that the picture is in
    // the RTF before the clipboard is involved.
    ASSERT_TRUE(built.rtf.contains(png.toHex().left(64))) << "the RTF embeds the picture";
    PasteboardItem item;
    item.set(DocumentClipboard::rtfType, built.rtf);
    item.set(DocumentClipboard::htmlType, built.html);
    item.set(DocumentClipboard::textType, built.text.toUtf8());
    item.set(DocumentClipboard::pngType, png);

    SystemPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.write(item));
    const auto read = readClipboardElsewhere(fourTypes);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[0], built.text.toUtf8());
    EXPECT_EQ((*read)[1], built.rtf);
    EXPECT_EQ((*read)[2], built.html);
    EXPECT_EQ((*read)[3], png);

    // The next item replaces the whole content: nothing of the document stays.
    PasteboardItem image;
    image.set(DocumentClipboard::pngType, png);
    ASSERT_TRUE(pasteboard.write(image));
    const auto after = readClipboardElsewhere(fourTypes);
    ASSERT_TRUE(after);
    // An empty optional means the type is no longer offered, which differs from a type offered
    // with no bytes.
    EXPECT_FALSE((*after)[0]);
    EXPECT_FALSE((*after)[1]);
    EXPECT_FALSE((*after)[2]);
    EXPECT_EQ((*after)[3], png);
}

// The X clipboard hands anything larger than one increment (at most 256 KiB,
// less where the server takes smaller requests) over in the incremental
// transfer, INCR: 8 MB is over thirty increments, read back whole by another
// client, at a size whose transfer takes well under a second on any machine.
TEST(SystemPasteboard, ALargeRtfArrivesWhole) {
    QByteArray rtf(8 * 1000 * 1000, '\0');
    // The pattern is 25 characters long, so the modulo leaves out the literal's closing null;
    // 8,000,000 bytes hold it 320,000 times.
    for (qsizetype i = 0; i < rtf.size(); ++i) rtf[i] = char("{\\rtf1 0123456789abcdef}\n"[i % 25]);
    PasteboardItem item;
    item.set(DocumentClipboard::rtfType, rtf);
    SystemPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.write(item));
    const auto read = testing::readClipboardWithXclip(DocumentClipboard::rtfType, quillstone::testing::scaled(60000));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), rtf.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 8 MB arrays.
    EXPECT_TRUE(*read == rtf);
}

TEST(SystemPasteboard, ARefusedWriteKeepsThePreviousContent) {
    SystemPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.write(textItem(QStringLiteral("이전 내용"))));

    struct Case {
        const char* name;
        bool offGuiThread;
        PasteboardItem item;
    };
    const Case cases[] = {
        {"empty item", false, {}},
        {"from a worker thread", true, textItem(QStringLiteral("새 내용"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true, so the false expected below can only come from write.
        bool written = true;
        if (c.offGuiThread) {
            std::thread worker([&] { written = pasteboard.write(c.item); });
            // The join makes the worker's result visible here before it is read. The GUI thread is
            // blocked meanwhile, so the refusal has to come without its help.
            worker.join();
        } else {
            written = pasteboard.write(c.item);
        }
        EXPECT_FALSE(written);
        const auto read = readClipboardElsewhere({DocumentClipboard::textType});
        ASSERT_TRUE(read);
        EXPECT_EQ((*read)[0], QStringLiteral("이전 내용").toUtf8());
    }
}

}  // namespace
}  // namespace glimmerpad
