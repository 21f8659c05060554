#pragma once

#include "annotation/annotation_object.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillstone {

// The annotation document of one capture: an optional crop and the marks in
// drawing order, all in pixels of the original image. It never holds pixels.
struct AnnotationScene {
    static constexpr std::int64_t kSchemaVersion = 1;
    static constexpr std::int64_t kMaxSide = 32768;
    static constexpr std::int64_t kMaxArea = 100'000'000;
    static constexpr std::size_t kMaxObjects = 1000;
    static constexpr std::size_t kMaxPointsPerObject = 50'000;
    static constexpr std::size_t kMaxPoints = 200'000;
    static constexpr double kMinLineWidth = 1;
    static constexpr double kMaxLineWidth = 128;
    static constexpr std::int64_t kMaxNumber = 9999;
    static constexpr qsizetype kMaxTextLength = 20'000;

    std::int64_t schemaVersion = kSchemaVersion;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<AnnotationRect> crop;
    std::vector<AnnotationObject> objects;

    AnnotationScene() = default;
    AnnotationScene(std::int64_t width, std::int64_t height, std::optional<AnnotationRect> crop = std::nullopt,
                    std::vector<AnnotationObject> objects = {})
        : width(width), height(height), crop(crop), objects(std::move(objects)) {}

    friend bool operator==(const AnnotationScene&, const AnnotationScene&) = default;

    // Throws AnnotationError::invalidScene when any rule is broken; never
    // changes the scene.
    void validate() const;

    // The rectangle (0, 0, width, height).
    AnnotationRect bounds() const { return {0, 0, double(width), double(height)}; }

    // The crop (or the whole image) grown outwards to whole pixels and clipped
    // to the image: the rectangle every rendering returns. Meaningful for a
    // valid scene.
    PixelRect outputRect() const;

    // True when any mark is a privacy effect (redact, blur or pixelate).
    bool hasRedaction() const;

    // Canonical JSON: compact, keys of every object in ascending order, floats
    // in their shortest form that reads back to the same value. Equal scenes
    // give equal bytes. The same bytes are the stored form. Throws
    // AnnotationError::invalidScene for a number that is not finite.
    QByteArray toJson() const;

    // Reads scene JSON. Every key except "crop" and "rect" is required, types
    // are checked strictly and unknown keys are ignored; failures throw
    // AnnotationDecodingError. The result is not validated.
    static AnnotationScene fromJson(const QByteArray& json);
};

}  // namespace quillstone
