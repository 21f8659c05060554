#include "recognition/visible_text.h"

#include "annotation/annotation_renderer.h"
#include "annotation/annotation_tool.h"
#include "annotation/privacy_effects.h"

#include <algorithm>

namespace quillstone {

namespace {

// A word's ink may reach a pixel beyond the box the recogniser gives it.
constexpr int kWordMargin = 1;

QRect toRect(const PixelRect& r) { return QRect(int(r.x), int(r.y), int(r.width), int(r.height)); }

QRect pixelsOf(const AnnotationObject& mark, const AnnotationScene& scene) {
    return toRect(privacy_effects::integralBox(*mark.rect, scene.width, scene.height));
}

bool touchesAny(const QRect& box, const std::vector<QRect>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&](const QRect& area) { return area.intersects(box); });
}

// Whether any pixel of `area` (scene pixels) is inked in `ink`, whose
// top-left pixel is `origin`.
bool inkedWithin(const QImage& ink, const QPoint& origin, const QRect& area) {
    const QRect within = area.translated(-origin).intersected(ink.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const uchar* row = ink.constScanLine(y);
        for (int x = within.left(); x <= within.right(); ++x)
            if (row[x] != 0) return true;
    }
    return false;
}

}  // namespace

std::vector<QRect> hiddenAreas(const AnnotationScene& scene) {
    const QRect output = toRect(scene.outputRect());
    std::vector<QRect> hidden;
    for (const AnnotationObject& mark : scene.objects) {
        if (!isPrivacyEffect(mark.tool) || !mark.rect) continue;
        const QRect area = pixelsOf(mark, scene).intersected(output);
        if (!area.isEmpty()) hidden.push_back(area.translated(-output.topLeft()));
    }
    return hidden;
}

QString visibleText(const OCRRecognition& recognition, const AnnotationScene& scene) {
    const std::vector<QRect> hidden = hiddenAreas(scene);
    if (hidden.empty()) return recognition.text;
    QStringList kept;
    for (const RecognizedLine& line : recognition.lines) {
        if (!touchesAny(line.area, hidden)) {
            if (!line.text.isEmpty()) kept.append(line.text);
            continue;
        }
        QStringList words;
        for (const RecognizedWord& word : line.words) {
            const QRect inked = word.box.adjusted(-kWordMargin, -kWordMargin, kWordMargin, kWordMargin);
            if (!word.text.isEmpty() && !touchesAny(inked, hidden)) words.append(word.text);
        }
        if (!words.isEmpty()) kept.append(words.join(QLatin1Char(' ')));
    }
    return kept.join(QLatin1Char('\n'));
}

QStringList writtenText(const AnnotationScene& scene) {
    QStringList written;
    const QRect visible = toRect(scene.outputRect());
    const auto& marks = scene.objects;
    for (auto label = marks.begin(); label != marks.end(); ++label) {
        if (label->tool != AnnotationTool::text || !label->rect || label->text.trimmed().isEmpty()) continue;
        QPoint origin;
        QImage ink = AnnotationRenderer::textInk(*label, scene, origin);
        if (ink.isNull()) continue;
        // A label whose text fits no line of its box draws nothing; its box
        // stands for it.
        if (!inkedWithin(ink, origin, ink.rect().translated(origin))) ink.fill(255);
        if (!inkedWithin(ink, origin, visible)) continue;
        // Redactions cover every mark; a blur or pixelation only those drawn before it.
        const bool hidden = std::any_of(marks.begin(), marks.end(), [&](const AnnotationObject& mark) {
            if (!isPrivacyEffect(mark.tool) || !mark.rect) return false;
            const bool covers = mark.tool == AnnotationTool::redact || &mark > &*label;
            return covers && inkedWithin(ink, origin, pixelsOf(mark, scene));
        });
        if (!hidden) written.append(label->text);
    }
    return written;
}

}  // namespace quillstone
