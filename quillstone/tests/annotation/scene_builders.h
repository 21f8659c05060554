/*
 * Builds annotation objects for tests and lets GoogleTest print a scene as JSON when a check
 * fails. Marks drawn in a rectangle and marks made of points have separate builders, and both give
 * the mark a fresh identifier, so two marks with the same geometry still differ.
 */
#pragma once

#include "annotation/annotation_scene.h"
#include "util/identifiers.h"
#include "test_images.h"


#include <ostream>

namespace quillstone {

// Failure messages show a scene as its JSON.
inline void PrintTo(const AnnotationScene& scene, std::ostream* out) {
    // Printing happens while a failure is being reported, so an exception from toJson is turned
    // into text here and cannot hide that failure.
    try {
        *out << scene.toJson().toStdString();
    } catch (...) {
        *out << "(a scene with a number that is not finite)";
    }
}

}  // namespace quillstone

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
