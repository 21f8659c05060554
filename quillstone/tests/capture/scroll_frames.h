#pragma once

// Synthetic scrolling-capture frames: a long page is drawn once and cut into
// frames at chosen scroll offsets, between a static header and footer.

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <vector>

namespace scrollframes {

inline QByteArray encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(90);  // fast, light compression
    writer.write(image);
    return bytes;
}

// Opaque pixels in 8-bit RGBA, the stitcher's own layout.
inline QImage rgba(const QImage& image) { return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied); }

// A page of Korean prose, every line different, drawn at 72 dpi.
inline QImage koreanPage(int width, int height, int pixelSize = 17, int lineHeight = 25) {
    static const QStringList words = {
        QStringLiteral("스크롤"), QStringLiteral("캡처는"), QStringLiteral("화면을"), QStringLiteral("조금씩"),
        QStringLiteral("내리면서"), QStringLiteral("같은"), QStringLiteral("영역을"), QStringLiteral("여러"),
        QStringLiteral("번"), QStringLiteral("촬영합니다."), QStringLiteral("겹치는"), QStringLiteral("부분을"),
        QStringLiteral("찾아"), QStringLiteral("새로"), QStringLiteral("드러난"), QStringLiteral("줄만"),
        QStringLiteral("이어"), QStringLiteral("붙입니다."), QStringLiteral("메모와"), QStringLiteral("주석,"),
        QStringLiteral("한글"), QStringLiteral("문장"), QStringLiteral("가나다라마바사"), QStringLiteral("긴"),
        QStringLiteral("페이지의"), QStringLiteral("끝까지"), QStringLiteral("정확하게"), QStringLiteral("복원합니다."),
        QStringLiteral("2026년"), QStringLiteral("12월"), QStringLiteral("작업"), QStringLiteral("프로젝트")};
    QImage page(width, height, QImage::Format_RGB32);
    page.setDotsPerMeterX(2835);  // 72 dpi: point sizes equal pixels
    page.setDotsPerMeterY(2835);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    QRandomGenerator random(20261212);
    for (int line = 0, y = lineHeight; y < height + lineHeight; ++line, y += lineHeight) {
        QString text = QString::number(line + 1) + QStringLiteral(". ");
        const int count = 4 + int(random.bounded(9));
        for (int i = 0; i < count; ++i) text += words[int(random.bounded(words.size()))] + QLatin1Char(' ');
        painter.drawText(8 + int(random.bounded(12)), y - 6, text);
    }
    painter.end();
    return rgba(page);
}

// A terminal-like page of monospace lines that differ only in their numbers:
// "line 0001 of a long scrolling list", … With `period` above 0 the numbers
// run 1 … period and start again, so the page repeats every `period` lines.
// The text begins `left` pixels from the left edge.
inline QImage numberedPage(int width, int lines, int lineHeight = 17, int period = 0, int left = 4) {
    QImage page(width, lines * lineHeight, QImage::Format_RGB32);
    page.setDotsPerMeterX(2835);  // 72 dpi: point sizes equal pixels
    page.setDotsPerMeterY(2835);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(lineHeight - 3);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < lines; ++line) {
        const int number = period > 0 ? line % period + 1 : line + 1;
        painter.drawText(QRect(left, line * lineHeight, width - left, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("line %1 of a long scrolling list").arg(number, 4, 10, QLatin1Char('0')));
    }
    painter.end();
    return rgba(page);
}

// A page as a pager shows it, one character of `lines` a line: 't' a line of
// text (every one different; the n-th text line looks the same wherever it
// falls), ' ' a blank line, '0' … '9' a line of a repeated block.
inline QImage pagerPage(const QString& lines, int width, int lineHeight = 12) {
    QImage page(width, int(lines.size()) * lineHeight, QImage::Format_RGBA8888_Premultiplied);
    page.fill(Qt::white);
    QPainter painter(&page);
    int textLines = 0;
    for (int line = 0; line < lines.size(); ++line) {
        const QChar kind = lines[line];
        if (kind == QLatin1Char(' ')) continue;
        // Word-like dark runs on the line's middle rows, seeded by what the line is.
        QRandomGenerator random(kind == QLatin1Char('t') ? quint32(1000 + textLines++) : quint32(kind.unicode()));
        const int top = line * lineHeight + 2;
        for (int x = 6; x < width - 6;) {
            const int run = 2 + int(random.bounded(6));
            painter.fillRect(QRect(x, top, std::min(run, width - 6 - x), lineHeight - 4), QColor(20, 20, 20));
            x += run + 2 + int(random.bounded(8));
        }
    }
    painter.end();
    return page;
}

// Rows of random grey-ish texture; every row differs from every other.
inline QImage noisePage(int width, int height, quint32 seed = 7) {
    QImage page(width, height, QImage::Format_RGBA8888_Premultiplied);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = page.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const quint32 v = random.generate();
            row[4 * x] = uchar(v);
            row[4 * x + 1] = uchar(v >> 8);
            row[4 * x + 2] = uchar(v >> 16);
            row[4 * x + 3] = 255;
        }
    }
    return page;
}

// A flat band with a little text, standing for a toolbar or a status bar.
inline QImage band(int width, int height, QColor color, const QString& text) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    if (!text.isEmpty()) {
        QPainter painter(&image);
        QFont font(QStringLiteral("Noto Sans CJK KR"));
        font.setPixelSize(std::max(8, height / 2));
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, 0, width - 8, height), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    return rgba(image);
}

// Vertical concatenation of images of one width.
inline QImage stack(const std::vector<QImage>& parts) {
    int height = 0;
    for (const QImage& part : parts) height += part.height();
    QImage result(parts.front().width(), height, QImage::Format_RGBA8888_Premultiplied);
    int y = 0;
    for (const QImage& part : parts) {
        const QImage converted = rgba(part);
        for (int row = 0; row < converted.height(); ++row, ++y) {
            std::memcpy(result.scanLine(y), converted.constScanLine(row), std::size_t(converted.width()) * 4);
        }
    }
    return result;
}

// What the screen shows when `page` is scrolled to `offset`: header, the
// viewport of `viewport` page rows, footer.
struct Window {
    QImage page;
    QImage header;  // may be null
    QImage footer;  // may be null
    int viewport = 0;

    QImage frameAt(int offset) const {
        std::vector<QImage> parts;
        if (!header.isNull()) parts.push_back(header);
        parts.push_back(page.copy(0, offset, page.width(), viewport));
        if (!footer.isNull()) parts.push_back(footer);
        return stack(parts);
    }
    // What a perfect stitch of frames scrolled from 0 to `lastOffset` shows.
    QImage stitchedTo(int lastOffset) const {
        std::vector<QImage> parts;
        if (!header.isNull()) parts.push_back(header);
        parts.push_back(page.copy(0, 0, page.width(), lastOffset + viewport));
        if (!footer.isNull()) parts.push_back(footer);
        return stack(parts);
    }
};

}  // namespace scrollframes
