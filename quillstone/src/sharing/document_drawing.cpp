#include "sharing/document_drawing.h"

#include "storage/image_storage_error.h"
#include "util/fs.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <QTextOption>

namespace quillstone {

QFont documentFont(int pixelSize, bool bold) {
    static const QString family = [] {
        const QString preferred = QStringLiteral("Noto Sans CJK KR");
        if (QFontDatabase::families().contains(preferred)) return preferred;
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without shaping, every glyph maps back to its character: text copied out
    // of a PDF keeps its digits and gets no ligatures.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

void throwUnreadableImage() { throw ImageStorageError(ImageStorageError::Code::invalidImage); }

void throwImageMismatch() { throw ImageStorageError(ImageStorageError::Code::hashMismatch); }

QSize pngPixelSize(const QByteArray& png) {
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) throwUnreadableImage();
    return size;
}

QImage decodePng(const QByteArray& png, QSize size) {
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(true);
    if (size.isValid() && !size.isEmpty() && size != reader.size()) reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull()) throwUnreadableImage();
    return image;
}

std::unique_ptr<QTextLayout> layoutText(const QString& text, const QFont& font, qreal width, qreal lineSpacing) {
    // Composed form: decomposed Hangul or accents (text pasted from other
    // systems) would otherwise be drawn as loose jamo and marks, since the
    // fonts here are used without shaping.
    QString laidOut = text.normalized(QString::NormalizationForm_C);
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + lineSpacing;
    }
    layout->endLayout();
    return layout;
}

}  // namespace quillstone
