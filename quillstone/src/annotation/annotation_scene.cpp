/*
 * Decides whether a scene may be used and which whole pixels it yields. validate checks the
 * scene's totals before the details of each mark and throws the same invalidScene error at the
 * first breach, so a caller learns that a scene is bad but not why. outputRect and hasRedaction do
 * not validate.
 */
#include "annotation/annotation_scene.h"

#include "annotation/annotation_error.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <cmath>
#include <unordered_set>

namespace quillstone {

namespace {

[[noreturn]] void invalid() { throw AnnotationError(AnnotationError::Code::invalidScene); }

bool finite(const AnnotationRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// A finite box of at least 1 × 1 that lies inside the image.
bool validRect(const AnnotationRect& rect, std::int64_t width, std::int64_t height) {
    if (!finite(rect)) return false;
    const AnnotationRect r = rect.standardized();
    // The sum of two finite values may still overflow to infinity.
    if (!std::isfinite(r.x + r.width) || !std::isfinite(r.y + r.height)) return false;
    // Touching the far edge is allowed: in an image 100 wide, x 90 with width 10 passes and width
    // 11 fails.
    return r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 && r.x + r.width <= double(width) &&
           r.y + r.height <= double(height);
}

bool inUnitRange(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

}  // namespace

void AnnotationScene::validate() const {
    if (schemaVersion != kSchemaVersion) invalid();
    // Each side is bounded before the area is computed, so hostile sizes
    // cannot overflow the multiplication.
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) invalid();
    if (width * height > kMaxArea) invalid();
    if (objects.size() > kMaxObjects) invalid();

    std::unordered_set<QString> ids;
    ids.reserve(objects.size());
    for (const AnnotationObject& object : objects) {
        if (!ids.insert(object.id).second) invalid();
    }

    if (crop && !validRect(*crop, width, height)) invalid();

    std::size_t totalPoints = 0;
    for (const AnnotationObject& object : objects) totalPoints += object.points.size();
    if (totalPoints > kMaxPoints) invalid();

    for (const AnnotationObject& object : objects) {
        if (!isCanonicalUuid(object.id)) invalid();
        if (!std::isfinite(object.lineWidth) || object.lineWidth < kMinLineWidth || object.lineWidth > kMaxLineWidth)
            invalid();
        if (!inUnitRange(object.color.red) || !inUnitRange(object.color.green) || !inUnitRange(object.color.blue))
            invalid();
        if (object.points.size() > kMaxPointsPerObject) invalid();
        for (const AnnotationPoint& p : object.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) invalid();
            if (p.x < 0 || p.x > double(width) || p.y < 0 || p.y > double(height)) invalid();
        }
        switch (object.tool) {
        case AnnotationTool::pen:
        case AnnotationTool::arrow:
            // An arrow has exactly two points, tail and tip. A pen stroke needs two or more, so a
            // click has to repeat its point, which the renderer draws as a dot.
            if (object.tool == AnnotationTool::pen ? object.points.size() < 2 : object.points.size() != 2) invalid();
            // The box of a path mark is neither drawn nor range-checked, but a
            // number that is not finite is refused anywhere in a scene.
            if (object.rect && !finite(*object.rect)) invalid();
            break;
        default:
            // The renderer dereferences rect for the privacy tools without a test of its own and
            // relies on this check.
            if (!object.rect || !validRect(*object.rect, width, height)) invalid();
            if (object.tool == AnnotationTool::number && (object.number < 1 || object.number > kMaxNumber)) invalid();
            if (object.tool == AnnotationTool::text) {
                if (object.text.isEmpty() || graphemeCount(object.text) > kMaxTextLength) invalid();
            }
            break;
        }
    }
}

// Rounds outwards and clips to the image, so partly covered pixels are kept: x 10.2 with width
// 20.5 spans 10 to 31, giving width 21 if the image reaches that far.
PixelRect AnnotationScene::outputRect() const {
    const AnnotationRect r = (crop ? *crop : bounds()).standardized();
    const double left = std::max(0.0, std::floor(r.x));
    const double top = std::max(0.0, std::floor(r.y));
    const double right = std::min(double(width), std::ceil(r.x + r.width));
    const double bottom = std::min(double(height), std::ceil(r.y + r.height));
    // An area that misses the image gives the all-zero rectangle; a validated crop, at least 1 × 1
    // and inside the image, cannot.
    if (!(right > left) || !(bottom > top)) return {};
    return {static_cast<long long>(left), static_cast<long long>(top), static_cast<long long>(right - left),
            static_cast<long long>(bottom - top)};
}

// True as soon as one mark's tool passes isPrivacyEffect. The redact tool is not tested for by
// name, so that function decides what counts.
bool AnnotationScene::hasRedaction() const {
    for (const AnnotationObject& object : objects) {
        if (isPrivacyEffect(object.tool)) return true;
    }
    return false;
}

}  // namespace quillstone
