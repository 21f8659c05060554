/*
 * Lays a document out from top to bottom on PDF pages, using one painter and a cursor that moves
 * down as text and images are placed. writeDocumentPdf constructs PdfPages, which begins painting,
 * and then calls render and finish in that order; documentPdf runs the same path into a memory
 * buffer. Images are decoded on other threads, but layout and painting stay on the calling thread.
 * An exception can leave part of a PDF in the output device.
 */
#include "sharing/document_pdf.h"

#include "sharing/document_drawing.h"
#include "util/document_error.h"
#include "util/fs.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <deque>
#include <future>

namespace quillstone {

namespace {

// Page geometry in points, y measured upward from the bottom edge of the page.
constexpr qreal kPageWidth = 595;
constexpr qreal kPageHeight = 842;
constexpr qreal kMargin = 42;
constexpr qreal kContentWidth = kPageWidth - 2 * kMargin;  // 511
constexpr qreal kTop = kPageHeight - kMargin;              // 800
constexpr qreal kLargestImageHeight = 650;
constexpr qreal kGap = 16;
constexpr qreal kSmallestTextRoom = 30;
constexpr qreal kSmallestEntryRoom = 122;
constexpr qreal kLineSpacing = 4;
constexpr std::size_t kDecodeAhead = 4;

class PdfPages {
public:
    PdfPages(QIODevice& output, const QString& title, std::stop_token stop) : writer_(&output), stop_(stop) {
        // At 72 dpi one painter unit is one point, so the geometry constants need no conversion.
        // Resolution and page layout are set before begin, which opens the first page with them.
        writer_.setResolution(72);
        writer_.setCreator(QString());
        // What a viewer shows in its title bar and document properties.
        writer_.setTitle(title);
        writer_.setPageLayout(QPageLayout(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point, QString(),
                                                    QPageSize::ExactMatch),
                                          QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        if (!painter_.begin(&writer_)) throw DocumentError(DocumentError::Code::writingFailed);
        // Without this hint Qt may store images as JPEG.
        painter_.setRenderHint(QPainter::LosslessImageRendering);
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setPen(Qt::black);
    }

    // Ends painting explicitly so that a failure is reported; the painter's destructor would end
    // it too, but silently.
    void finish() {
        if (!painter_.end()) throw DocumentError(DocumentError::Code::writingFailed);
    }

    void render(const DocumentBody& document) {
        const QFont heading = documentFont(20, true);
        const QFont body = documentFont(12, false);
        // Images are decoded a few entries ahead on other threads while this
        // one lays out and compresses the pages.
        std::deque<std::future<QImage>> decoded;
        std::size_t nextToDecode = 0;
        // The queue keeps entry order and holds entries with a PNG only, so its front belongs to
        // the next entry that has one. Entries without a PNG take no slot.
        const auto decodeAhead = [&] {
            while (decoded.size() < kDecodeAhead && nextToDecode < document.entries.size()) {
                const DocumentEntry& entry = document.entries[nextToDecode++];
                if (!entry.png) continue;
                decoded.push_back(std::async(std::launch::async, [png = *entry.png] { return decodePng(png); }));
            }
        };
        drawText(document.title, heading);
        for (const DocumentEntry& entry : document.entries) {
            checkStop(stop_);
            decodeAhead();
            if (cursor_ < kSmallestEntryRoom) nextPage();
            drawText(QString::number(entry.ordinal) + QLatin1Char('.'), body);
            if (entry.png) {
                // Waits for the decoder if needed and rethrows here whatever it threw.
                const QImage image = decoded.front().get();
                decoded.pop_front();
                drawImage(image);
            }
            drawText(entry.note, body);
        }
    }

private:
    // Qt draws from the top-left corner.
    static qreal fromTop(qreal y) { return kPageHeight - y; }

    void nextPage() {
        if (!writer_.newPage()) throw DocumentError(DocumentError::Code::writingFailed);
        cursor_ = kTop;
    }

    void drawImage(const QImage& image) {
        const qreal w = image.width();
        const qreal h = image.height();
        // A 1022 × 2600 image gets min(0.25, 0.5, 1) = 0.25 and is drawn 255.5 × 650 pt.
        const qreal scale = std::min({kLargestImageHeight / h, kContentWidth / w, qreal(1)});
        const qreal drawnWidth = w * scale;
        const qreal drawnHeight = h * scale;
        // An image is never split. At most 650 pt high, it fits the 758 pt between the margins of
        // a new page.
        if (cursor_ - drawnHeight < kMargin) nextPage();
        painter_.drawImage(QRectF(kMargin, fromTop(cursor_), drawnWidth, drawnHeight), image);
        cursor_ -= drawnHeight + kGap;
    }

    void drawText(const QString& text, const QFont& font) {
        // Empty text takes no room, not even the gap after a block.
        if (text.isEmpty()) return;
        const auto layout = layoutText(text, font, kContentWidth, kLineSpacing);
        const int lineCount = layout->lineCount();
        int next = 0;
        while (next < lineCount) {
            checkStop(stop_);
            if (cursor_ - kMargin < kSmallestTextRoom) nextPage();
            // One frame: as many whole lines as fit between the cursor and the
            // bottom margin, the first one right under the cursor.
            qreal top = fromTop(cursor_);
            qreal lastBottom = -1;
            int shown = 0;
            while (next < lineCount) {
                const QTextLine line = layout->lineAt(next);
                if (top + line.height() > fromTop(kMargin)) break;
                // Qt adds the line's own y to the position given, so it is subtracted to put the
                // line at top on any page.
                line.draw(&painter_, QPointF(kMargin, top - line.y()));
                lastBottom = top + line.height();
                top += line.height() + kLineSpacing;
                ++next;
                ++shown;
            }
            // With no line drawn, lastBottom would still be -1 and the cursor would jump to 827,
            // above the top margin.
            if (shown == 0) throw DocumentError(DocumentError::Code::writingFailed);
            cursor_ = fromTop(lastBottom) - kGap;
            if (next < lineCount) nextPage();
        }
    }

    // Declared before the painter so that it is destroyed after it: when rendering throws, the
    // painter must let go of its device first.
    QPdfWriter writer_;
    QPainter painter_;
    std::stop_token stop_;
    qreal cursor_ = kTop;
};

}  // namespace

void writeDocumentPdf(const DocumentBody& document, QIODevice& output, std::stop_token stop) {
    checkStop(stop);
    PdfPages pages(output, document.title, stop);
    pages.render(document);
    pages.finish();
}

QByteArray documentPdf(const DocumentBody& document, std::stop_token stop) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeDocumentPdf(document, buffer, stop);
    return buffer.data();
}

}  // namespace quillstone
