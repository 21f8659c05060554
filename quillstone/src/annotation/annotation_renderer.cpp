#include "annotation/annotation_renderer.h"

#include "annotation/annotation_error.h"
#include "storage/image_storage_error.h"
#include "storage/png_codec.h"
#include "annotation/privacy_effects.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillstone {

namespace {

// 72 dots per inch, so that font point sizes are pixels.
constexpr int kDotsPerMeter72Dpi = 2835;

[[noreturn]] void renderingFailed() { throw AnnotationError(AnnotationError::Code::renderingFailed); }
[[noreturn]] void invalidImage() { throw ImageStorageError(ImageStorageError::Code::invalidImage); }

QColor colorOf(const AnnotationColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

QRectF boxOf(const AnnotationObject& mark) {
    if (!mark.rect) throw AnnotationError(AnnotationError::Code::invalidScene);
    const AnnotationRect r = mark.rect->standardized();
    return {r.x, r.y, r.width, r.height};
}

// Strokes the path from the first point through every further point. A path
// that never leaves its first point (a click with the pen) still leaves the
// round dot that a stroke of zero length with round caps makes.
void strokeThrough(QPainter& painter, const std::vector<AnnotationPoint>& points) {
    if (points.empty()) throw AnnotationError(AnnotationError::Code::invalidScene);
    const AnnotationPoint& first = points.front();
    if (std::all_of(points.begin(), points.end(), [&](const AnnotationPoint& p) { return p == first; })) {
        painter.drawPoint(QPointF(first.x, first.y));
        return;
    }
    QPainterPath path(QPointF(first.x, first.y));
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
    painter.drawPath(path);
}

// Latin text in the house Latin face, everything else (Korean above all) in
// the CJK face.
QFont markFont(double pixelSize, bool bold, QPaintDevice* device) {
    QFont font;
    font.setFamilies({QStringLiteral("Helvetica"), QStringLiteral("Noto Sans CJK KR")});
    font.setPointSizeF(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    return QFont(font, device);
}

// Scene coordinates have y growing downwards, as QPainter's do, so the head's
// wings are mirrored against a y-up drawing: P − L·(cos(a ± π/6), sin(a ± π/6))
// with a the angle from the tail to the tip. Coincident points give a = 0 and
// a head pointing towards larger x.
void drawArrow(QPainter& painter, const AnnotationObject& mark) {
    strokeThrough(painter, mark.points);
    const AnnotationPoint& tail = mark.points.front();
    const AnnotationPoint& tip = mark.points.back();
    const double angle = std::atan2(tip.y - tail.y, tip.x - tail.x);
    const double length = std::max(3.5 * mark.lineWidth, 12.0);
    constexpr double spread = std::numbers::pi / 6;
    QPainterPath head(QPointF(tip.x - length * std::cos(angle + spread), tip.y - length * std::sin(angle + spread)));
    head.lineTo(tip.x, tip.y);
    head.lineTo(tip.x - length * std::cos(angle - spread), tip.y - length * std::sin(angle - spread));
    painter.drawPath(head);
}

// The text with every line break (CR LF, CR, LF, NEL, paragraph separator)
// as the line separator, the one break QTextLayout honours.
QString withLineSeparators(QString text) {
    const QChar separator(QChar::LineSeparator);
    text.replace(QStringLiteral("\r\n"), separator);
    for (const char16_t breakChar : {u'\r', u'\n', u'\u0085', u'\u2029'}) text.replace(QChar(breakChar), separator);
    return text;
}

double textPixelSize(double lineWidth) { return std::max(4 * lineWidth, 12.0); }

// Lines start at the top of the box, break at line breaks and wrap at its
// width; a line that does not fit wholly is not drawn, and the clip cuts any
// glyph reaching outside. `layout` is laid out; the lines that fit are counted.
int layOutText(QTextLayout& layout, const AnnotationObject& mark, QPaintDevice* device) {
    const QRectF box = boxOf(mark);
    layout.setText(withLineSeparators(mark.text));
    layout.setFont(markFont(textPixelSize(mark.lineWidth), false, device));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int fitting = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y > box.height()) break;
        ++fitting;
    }
    layout.endLayout();
    return fitting;
}

void drawText(QPainter& painter, QImage& canvas, const AnnotationObject& mark) {
    const QRectF box = boxOf(mark);
    painter.setClipRect(box, Qt::IntersectClip);
    QTextLayout layout(QString(), QFont(), &canvas);
    const int fitting = layOutText(layout, mark, &canvas);
    for (int i = 0; i < fitting; ++i) layout.lineAt(i).draw(&painter, box.topLeft());
}

// A filled disc with the number's digits centred by their ink.
void drawNumber(QPainter& painter, QImage& canvas, const AnnotationObject& mark) {
    const QRectF box = boxOf(mark);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(box);
    const QFont font = markFont(0.55 * std::min(box.width(), box.height()), true, &canvas);
    QPainterPath digits;
    digits.addText(QPointF(0, 0), font, QString::number(mark.number));
    const QRectF ink = digits.boundingRect();
    digits.translate(box.center() - ink.center());
    painter.fillPath(digits, Qt::white);
}

void drawMark(QPainter& painter, QImage& canvas, const AnnotationObject& mark) {
    const QColor color = colorOf(mark.color);
    QPen pen(color, mark.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (mark.tool) {
    case AnnotationTool::arrow: drawArrow(painter, mark); break;
    case AnnotationTool::pen: strokeThrough(painter, mark.points); break;
    case AnnotationTool::rectangle: painter.drawRect(boxOf(mark)); break;
    case AnnotationTool::ellipse: painter.drawEllipse(boxOf(mark)); break;
    case AnnotationTool::highlight:
        painter.setOpacity(0.3);
        painter.fillRect(boxOf(mark), color);
        break;
    case AnnotationTool::text: drawText(painter, canvas, mark); break;
    case AnnotationTool::number:
        painter.setBrush(color);
        drawNumber(painter, canvas, mark);
        break;
    case AnnotationTool::redact:
    case AnnotationTool::blur:
    case AnnotationTool::pixelate: break;
    }
}

// The original composited on opaque white, as the drawing surface.
QImage surfaceFrom(const QImage& original) {
    QImage canvas;
    if (!original.hasAlphaChannel()) {
        canvas = original.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        canvas = QImage(original.size(), QImage::Format_ARGB32_Premultiplied);
        if (!canvas.isNull()) {
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            painter.drawImage(0, 0, original);
        }
    }
    if (canvas.isNull()) renderingFailed();
    canvas.setDotsPerMeterX(kDotsPerMeter72Dpi);
    canvas.setDotsPerMeterY(kDotsPerMeter72Dpi);
    canvas.setColorSpace(QColorSpace());
    return canvas;
}

}  // namespace

namespace {

// A surface of 72 dots per inch for measuring text as it is drawn.
QImage measuringDevice() {
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    device.setDotsPerMeterX(kDotsPerMeter72Dpi);
    device.setDotsPerMeterY(kDotsPerMeter72Dpi);
    return device;
}

}  // namespace

bool AnnotationRenderer::textShows(const AnnotationObject& mark) {
    QImage device = measuringDevice();
    QTextLayout layout(QString(), QFont(), &device);
    return layOutText(layout, mark, &device) > 0;
}

bool AnnotationRenderer::textFitsWhole(const AnnotationObject& mark) {
    QImage device = measuringDevice();
    QTextLayout layout(QString(), QFont(), &device);
    return layOutText(layout, mark, &device) == layout.lineCount();
}

double AnnotationRenderer::firstTextLineHeight(const AnnotationObject& mark) {
    QImage device = measuringDevice();
    AnnotationObject unbounded = mark;
    if (!unbounded.rect) return 0;
    unbounded.rect->height = std::numeric_limits<double>::max();
    QTextLayout layout(QString(), QFont(), &device);
    if (layOutText(layout, unbounded, &device) == 0) return 0;
    return layout.lineAt(0).height();
}

double AnnotationRenderer::textWidth(const AnnotationObject& mark) {
    QImage device = measuringDevice();
    AnnotationObject unbounded = mark;
    // Wider than any image the scene allows: lines end only at line breaks.
    unbounded.rect = AnnotationRect{0, 0, 1e6, std::numeric_limits<double>::max()};
    QTextLayout layout(QString(), QFont(), &device);
    const int lines = layOutText(layout, unbounded, &device);
    double widest = 0;
    for (int i = 0; i < lines; ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return widest;
}

double AnnotationRenderer::textHeight(const AnnotationObject& mark) {
    QImage device = measuringDevice();
    AnnotationObject unbounded = mark;
    if (!unbounded.rect) return 0;
    unbounded.rect->height = std::numeric_limits<double>::max();
    QTextLayout layout(QString(), QFont(), &device);
    const int lines = layOutText(layout, unbounded, &device);
    if (lines == 0) return 0;
    const QTextLine last = layout.lineAt(lines - 1);
    return last.y() + last.height();
}

QImage AnnotationRenderer::textInk(const AnnotationObject& mark, const AnnotationScene& scene, QPoint& origin) {
    if (!mark.rect) throw AnnotationError(AnnotationError::Code::invalidScene);
    const PixelRect area = privacy_effects::integralBox(*mark.rect, scene.width, scene.height);
    origin = QPoint(int(area.x), int(area.y));
    if (area.width == 0 || area.height == 0) return {};
    QImage canvas(int(area.width), int(area.height), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) renderingFailed();
    canvas.fill(Qt::transparent);
    canvas.setDotsPerMeterX(kDotsPerMeter72Dpi);
    canvas.setDotsPerMeterY(kDotsPerMeter72Dpi);
    QPainter painter;
    if (!painter.begin(&canvas)) renderingFailed();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(-origin);
    AnnotationObject opaque = mark;
    opaque.color = AnnotationColor{0, 0, 0};
    drawMark(painter, canvas, opaque);
    painter.end();
    return canvas.convertToFormat(QImage::Format_Alpha8);
}

QImage AnnotationRenderer::image(const QImage& original, const AnnotationScene& scene) {
    scene.validate();
    if (original.width() != scene.width || original.height() != scene.height)
        throw AnnotationError(AnnotationError::Code::imageMismatch);

    QImage canvas = surfaceFrom(original);
    // Privacy effects read the unmarked pixels, never the marks drawn so far.
    bool needsOriginal = false;
    for (const AnnotationObject& mark : scene.objects) {
        needsOriginal |= mark.tool == AnnotationTool::blur || mark.tool == AnnotationTool::pixelate;
    }
    const QImage unmarked = needsOriginal ? canvas : QImage();

    QPainter painter;
    auto beginPainting = [&] {
        if (painter.isActive()) return;
        if (!painter.begin(&canvas)) renderingFailed();
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    };
    for (const AnnotationObject& mark : scene.objects) {
        if (mark.tool == AnnotationTool::redact) continue;
        if (mark.tool == AnnotationTool::blur || mark.tool == AnnotationTool::pixelate) {
            if (painter.isActive()) painter.end();
            const PixelRect area = privacy_effects::integralBox(*mark.rect, scene.width, scene.height);
            const double strength = privacy_effects::strength(mark.lineWidth);
            const QImage patch = mark.tool == AnnotationTool::blur
                                     ? privacy_effects::blurred(unmarked, area, strength)
                                     : privacy_effects::pixelated(unmarked, area, strength);
            if (patch.isNull()) renderingFailed();
            privacy_effects::composite(canvas, patch, area, *mark.rect);
            continue;
        }
        beginPainting();
        painter.save();
        drawMark(painter, canvas, mark);
        painter.restore();
    }
    if (painter.isActive()) painter.end();

    // Redactions last, as exact opaque black whole pixels over everything.
    for (const AnnotationObject& mark : scene.objects) {
        if (mark.tool != AnnotationTool::redact) continue;
        privacy_effects::redact(canvas, privacy_effects::integralBox(*mark.rect, scene.width, scene.height));
    }

    const PixelRect out = scene.outputRect();
    if (out == PixelRect{0, 0, scene.width, scene.height}) return canvas;
    QImage cut = canvas.copy(int(out.x), int(out.y), int(out.width), int(out.height));
    if (cut.isNull()) renderingFailed();
    return cut;
}

QImage AnnotationRenderer::decodeOriginal(const QByteArray& original, const AnnotationScene& scene) {
    if (original.size() > kMaxInputBytes) invalidImage();
    QBuffer buffer;
    buffer.setData(original);
    if (!buffer.open(QIODevice::ReadOnly)) invalidImage();
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() != scene.width || size.height() != scene.height) invalidImage();
    QImage decoded;
    if (!reader.read(&decoded) || decoded.size() != size) invalidImage();
    return decoded;
}

QByteArray AnnotationRenderer::png(const QByteArray& original, const AnnotationScene& scene) {
    scene.validate();
    const QImage rendered = image(decodeOriginal(original, scene), scene);
    QByteArray bytes = pngcodec::encodeOpaque(rendered);
    if (bytes.isEmpty()) renderingFailed();
    return bytes;
}

}  // namespace quillstone
