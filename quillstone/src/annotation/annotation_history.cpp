/*
 * Moves whole scenes between the current one and two stacks whose backs hold the nearest step, so
 * undo and redo mirror each other.
 */
#include "annotation/annotation_history.h"

namespace quillstone {

AnnotationHistory::AnnotationHistory(AnnotationScene scene) : scene_(std::move(scene)) { scene_.validate(); }

void AnnotationHistory::apply(AnnotationScene scene) {
    scene.validate();
    if (scene == scene_) return;
    previous_.push_back(std::move(scene_));
    // The front is the oldest step. redo needs no such check, since it only returns steps that
    // undo took off.
    if (previous_.size() > kLimit) previous_.pop_front();
    scene_ = std::move(scene);
    next_.clear();
}

bool AnnotationHistory::undo() {
    if (previous_.empty()) return false;
    next_.push_back(std::move(scene_));
    scene_ = std::move(previous_.back());
    previous_.pop_back();
    return true;
}

bool AnnotationHistory::redo() {
    if (next_.empty()) return false;
    previous_.push_back(std::move(scene_));
    scene_ = std::move(next_.back());
    next_.pop_back();
    return true;
}

}  // namespace quillstone
