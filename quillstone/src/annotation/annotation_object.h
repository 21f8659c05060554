#pragma once

#include "annotation/annotation_color.h"
#include "annotation/annotation_geometry.h"
#include "annotation/annotation_tool.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillstone {

// One mark of a scene. Every field is carried by every tool; which ones are
// drawn depends on the tool (points for arrow and pen, rect for the others,
// text for text marks, number for number marks).
struct AnnotationObject {
    QString id;  // a UUID text, unique within the scene
    AnnotationTool tool = AnnotationTool::rectangle;
    std::vector<AnnotationPoint> points;
    std::optional<AnnotationRect> rect;
    QString text;
    std::int64_t number = 0;
    AnnotationColor color = AnnotationColor::accent();
    double lineWidth = 4;

    friend bool operator==(const AnnotationObject&, const AnnotationObject&) = default;
};

}  // namespace quillstone
