/*
 * Translates each kind of mark to its display title and to the word that represents it in stored
 * data, and translates that word back. The way back has no table of its own: it runs the forward
 * mapping over kAllAnnotationTools, so a kind absent from that array could be written but not
 * read.
 */
#include "annotation/annotation_tool.h"

namespace quillstone {

QString annotationToolTitle(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::arrow: return QStringLiteral("화살표");
    case AnnotationTool::rectangle: return QStringLiteral("사각형");
    case AnnotationTool::ellipse: return QStringLiteral("원");
    case AnnotationTool::pen: return QStringLiteral("펜");
    case AnnotationTool::highlight: return QStringLiteral("강조");
    case AnnotationTool::text: return QStringLiteral("텍스트");
    case AnnotationTool::number: return QStringLiteral("번호");
    case AnnotationTool::redact: return QStringLiteral("완전 가림");
    case AnnotationTool::blur: return QStringLiteral("흐림");
    case AnnotationTool::pixelate: return QStringLiteral("모자이크");
    }
    // The switch has no default, which lets the compiler warn about an unhandled kind; only a
    // value outside the enumerators gets here, and it yields a null string.
    return {};
}

QString annotationToolStoredValue(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::arrow: return QStringLiteral("arrow");
    case AnnotationTool::rectangle: return QStringLiteral("rectangle");
    case AnnotationTool::ellipse: return QStringLiteral("ellipse");
    case AnnotationTool::pen: return QStringLiteral("pen");
    case AnnotationTool::highlight: return QStringLiteral("highlight");
    case AnnotationTool::text: return QStringLiteral("text");
    case AnnotationTool::number: return QStringLiteral("number");
    case AnnotationTool::redact: return QStringLiteral("redact");
    case AnnotationTool::blur: return QStringLiteral("blur");
    case AnnotationTool::pixelate: return QStringLiteral("pixelate");
    }
    return {};
}

// The match is exact and case-sensitive: "arrow" is found, while "Arrow" or an empty string gives
// nothing.
std::optional<AnnotationTool> annotationToolFromStoredValue(const QString& value) {
    for (AnnotationTool tool : kAllAnnotationTools) {
        if (annotationToolStoredValue(tool) == value) return tool;
    }
    return std::nullopt;
}

}  // namespace quillstone
