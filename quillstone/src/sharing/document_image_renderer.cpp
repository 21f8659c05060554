/*
 * Draws a whole document onto one white picture of fixed width and encodes it as PNG. The work has
 * two passes: layOut walks the title and entries downwards, recording positioned blocks and the
 * total height, and png then allocates the picture at that height and paints the blocks. Images
 * are measured from their headers in the first pass and decoded one at a time in the second. The
 * height method runs the first pass alone, so it agrees with the picture.
 */
#include "sharing/document_image_renderer.h"

#include "sharing/document_drawing.h"
#include "util/document_error.h"
#include "util/fs.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRectF>
#include <cmath>
#include <memory>
#include <variant>
#include <vector>

namespace quillstone {

namespace {

constexpr int kMargin = 48;
constexpr int kContentWidth = DocumentImageRenderer::kWidth - 2 * kMargin;  // 1104
// All spacing is in picture pixels. kTextExtra belongs to a text block's own height; the gaps
// follow a block, and kEntryGap follows a whole entry.
constexpr qreal kTextExtra = 8;
constexpr qreal kTextGap = 18;
constexpr qreal kImageGap = 20;
constexpr qreal kEntryGap = 24;
constexpr qreal kLineSpacing = 7;

struct TextBlock {
    std::unique_ptr<QTextLayout> layout;
    QRectF rect;
};

struct ImageBlock {
    QByteArray png;
    QRectF rect;
};

using Block = std::variant<TextBlock, ImageBlock>;

struct Layout {
    std::vector<Block> blocks;
    int height = 0;
};

// Tested for each block as it is placed, so an oversized document is refused before any image is
// decoded. The bottom margin counts: a block ending exactly 48 above the limit still fits.
void refuseBeyond(qreal bottom) {
    if (bottom + kMargin > DocumentImageRenderer::kLargestHeight) throw DocumentError(DocumentError::Code::tooLarge);
}

// Adds a text block at y when it fits; returns its height (0 for an empty text).
qreal addText(Layout& layout, const QString& text, int pixelSize, bool bold, qreal y) {
    if (text.isEmpty()) return 0;
    // A picture has no text to copy out, so its text is shaped (joined scripts,
    // combining marks), unlike the PDF's.
    QFont font = documentFont(pixelSize, bold);
    font.setStyleStrategy(QFont::PreferDefault);
    auto textLayout = layoutText(text, font, kContentWidth, kLineSpacing);
    // Lines run downwards from 0, so the bottom of the last one is the height used, without the
    // spacing layoutText adds after it. A bottom of 61.2 gives 62 + 8 = 70.
    qreal used = 0;
    for (int i = 0; i < textLayout->lineCount(); ++i) {
        const QTextLine line = textLayout->lineAt(i);
        used = line.y() + line.height();
    }
    const qreal height = std::ceil(used) + kTextExtra;
    refuseBeyond(y + height);
    layout.blocks.emplace_back(TextBlock{std::move(textLayout), QRectF(kMargin, y, kContentWidth, height)});
    return height;
}

Layout layOut(const DocumentBody& document, std::stop_token stop) {
    checkStop(stop);
    Layout layout;
    qreal y = kMargin;
    if (const qreal h = addText(layout, document.title, 36, true, y); h > 0) y += h + kTextGap;
    for (const DocumentEntry& entry : document.entries) {
        checkStop(stop);
        // An ordinal always has text, so its gap is added unconditionally; the title and the note
        // add theirs only when they are not empty.
        y += addText(layout, QString::number(entry.ordinal) + QLatin1Char('.'), 26, true, y) + kTextGap;
        if (entry.png) {
            const QSize pixels = pngPixelSize(*entry.png);
            // Images shrink to the content width but are never enlarged: 2208 x 1001 gets scale
            // 0.5 and becomes 1104 x 501, while an image 800 wide keeps its size.
            const qreal scale = std::min(qreal(kContentWidth) / pixels.width(), qreal(1));
            const qreal width = pixels.width() * scale;
            const qreal height = std::ceil(pixels.height() * scale);
            refuseBeyond(y + height);
            layout.blocks.emplace_back(ImageBlock{*entry.png, QRectF(kMargin, y, width, height)});
            y += height + kImageGap;
        }
        if (const qreal h = addText(layout, entry.note, 26, false, y); h > 0) y += h + kTextGap;
        y += kEntryGap;
    }
    const qreal height = std::ceil(y + kMargin);
    // The gaps after the last block count towards the height, so this can refuse a document whose
    // blocks each passed refuseBeyond.
    if (height > DocumentImageRenderer::kLargestHeight) throw DocumentError(DocumentError::Code::tooLarge);
    layout.height = static_cast<int>(height);
    return layout;
}

}  // namespace

int DocumentImageRenderer::height(const DocumentBody& document, std::stop_token stop) {
    return layOut(document, stop).height;
}

QByteArray DocumentImageRenderer::png(const DocumentBody& document, std::stop_token stop) {
    const Layout layout = layOut(document, stop);

    QImage picture(kWidth, layout.height, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image instead of throwing.
    if (picture.isNull()) throw DocumentError(DocumentError::Code::tooLarge);
    picture.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture is encoded.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::black);
        for (const Block& block : layout.blocks) {
            checkStop(stop);
            if (const auto* text = std::get_if<TextBlock>(&block)) {
                text->layout->draw(&painter, text->rect.topLeft());
            } else {
                const auto& image = std::get<ImageBlock>(block);
                // Decoding straight to the drawn size avoids scaling again while painting. The
                // width is rounded because the scaling may land just under 1104, which a plain
                // cast would cut to 1103; the height is already whole from std::ceil.
                const QSize drawn(static_cast<int>(std::lround(image.rect.width())),
                                  static_cast<int>(image.rect.height()));
                painter.drawImage(image.rect, decodePng(image.png, drawn));
            }
        }
    }
    checkStop(stop);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture)) throw DocumentError(DocumentError::Code::writingFailed);
    return buffer.data();
}

}  // namespace quillstone
