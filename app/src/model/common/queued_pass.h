#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace glimmerpad {

// The pass of a polling loop asked for while another pass reads the library:
// at most one waits to run after that read; a further one only has its
// `done` called at once. GUI thread only.
class QueuedPass {
public:
    void add(std::function<void()> done) {
        if (queued_) {
            if (done) done();
        } else {
            queued_ = std::move(done);
        }
    }
    bool waiting() const { return queued_.has_value(); }
    // The waiting pass's `done`, which the caller runs the pass with.
    std::function<void()> take() {
        std::function<void()> done = std::move(*queued_);
        queued_.reset();
        return done;
    }
    // Drops the waiting pass (a stopped loop), calling its `done`.
    void drop() {
        if (!queued_) return;
        if (const std::function<void()> done = take()) done();
    }

private:
    std::optional<std::function<void()>> queued_;
};

}  // namespace glimmerpad
