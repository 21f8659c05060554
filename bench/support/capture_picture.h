/*
 * Paints a synthetic screenshot in memory and returns it PNG-encoded, the index shifting colours
 * and text so that pictures differ.
 */
#pragma once

// Pictures the benchmarks store and render.
#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

namespace bench {

// A capture-like picture: panels, lines of text and a gradient, different per index.
inline QByteArray capturePng(int index, int width = 1920, int height = 1080) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(240, 242, 245));
    // For an index from 0 up, blue stays within 201 to 230: index 31 gives 229.
    gradient.setColorAt(1, QColor(200, 210, 230 - index % 30));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(16);
    painter.setFont(font);
    for (int panel = 0; panel < 6; ++panel) {
        // Three columns by two rows at fixed pixels: panel 4 lands at (660, 560). A 160x90 picture
        // holds only a corner of panel 0; the rest is clipped.
        const QRect box(40 + panel % 3 * 620, 60 + panel / 3 * 500, 580, 460);
        painter.fillRect(box, QColor::fromHsv((index * 37 + panel * 50) % 360, 40, 250));
        for (int line = 0; line < 20; ++line)
            painter.drawText(box.x() + 12, box.y() + 24 + line * 21,
                             QStringLiteral("캡처 %1 · 패널 %2 · 줄 %3 — sample text for the benchmark").arg(index).arg(panel).arg(line));
    }
    // Painting has to be finished before the image is encoded.
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

}  // namespace bench
