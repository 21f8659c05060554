#pragma once

#include "annotation/annotation_scene.h"
#include "util/identifiers.h"

namespace quillstone::testing {

inline AnnotationObject boxMark(AnnotationTool tool, AnnotationRect rect, AnnotationColor color = AnnotationColor::accent(),
                                double lineWidth = 4) {
    AnnotationObject mark;
    mark.id = newIdentifier();
    mark.tool = tool;
    mark.rect = rect;
    mark.color = color;
    mark.lineWidth = lineWidth;
    if (tool == AnnotationTool::text) mark.text = QStringLiteral("Text");
    if (tool == AnnotationTool::number) mark.number = 1;
    return mark;
}

inline AnnotationObject pathMark(AnnotationTool tool, std::vector<AnnotationPoint> points,
                                 AnnotationColor color = AnnotationColor::accent(), double lineWidth = 4) {
    AnnotationObject mark;
    mark.id = newIdentifier();
    mark.tool = tool;
    mark.points = std::move(points);
    mark.color = color;
    mark.lineWidth = lineWidth;
    return mark;
}

}  // namespace quillstone::testing
