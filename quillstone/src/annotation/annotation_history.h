#pragma once

#include "annotation/annotation_scene.h"

#include <deque>
#include <vector>

namespace quillstone {

// A small undo history of whole scenes, at most 100 steps back.
class AnnotationHistory {
public:
    static constexpr std::size_t kLimit = 100;

    // Validates the scene (throws its error) and starts with nothing to undo.
    explicit AnnotationHistory(AnnotationScene scene);

    const AnnotationScene& scene() const { return scene_; }
    const std::deque<AnnotationScene>& previous() const { return previous_; }
    const std::vector<AnnotationScene>& next() const { return next_; }
    bool canUndo() const { return !previous_.empty(); }
    bool canRedo() const { return !next_.empty(); }

    // Validates the new scene (throws and changes nothing when invalid); an
    // equal scene changes nothing. Otherwise the current scene becomes the
    // newest undo step (the oldest is dropped past 100) and redo is cleared.
    void apply(AnnotationScene scene);

    bool undo();
    bool redo();

private:
    AnnotationScene scene_;
    std::deque<AnnotationScene> previous_;
    std::vector<AnnotationScene> next_;
};

}  // namespace quillstone
