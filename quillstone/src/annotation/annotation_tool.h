#pragma once

#include <QString>
#include <array>
#include <optional>

namespace quillstone {

// The ten kinds of marks, in the order the editor offers them.
enum class AnnotationTool { arrow, rectangle, ellipse, pen, highlight, text, number, redact, blur, pixelate };

inline constexpr std::array<AnnotationTool, 10> kAllAnnotationTools = {
    AnnotationTool::arrow,  AnnotationTool::rectangle, AnnotationTool::ellipse, AnnotationTool::pen,
    AnnotationTool::highlight, AnnotationTool::text,   AnnotationTool::number,  AnnotationTool::redact,
    AnnotationTool::blur,   AnnotationTool::pixelate};

// The Korean display name, also the undo action name of a new mark.
QString annotationToolTitle(AnnotationTool tool);

// True for redact, blur and pixelate.
constexpr bool isPrivacyEffect(AnnotationTool tool) {
    return tool == AnnotationTool::redact || tool == AnnotationTool::blur || tool == AnnotationTool::pixelate;
}

// The stored value is the case name ("arrow" … "pixelate").
QString annotationToolStoredValue(AnnotationTool tool);
std::optional<AnnotationTool> annotationToolFromStoredValue(const QString& value);

}  // namespace quillstone
