#pragma once

#include "annotation/annotation_scene.h"
#include "util/identifiers.h"

#include <QBuffer>
#include <QImage>

#include <ostream>

namespace quillstone {

// Failure messages show a scene as its JSON.
inline void PrintTo(const AnnotationScene& scene, std::ostream* out) {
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

// A PNG of one colour, as a capture's stored bytes.
inline QByteArray solidPng(int width, int height, QRgb color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace quillstone::testing
