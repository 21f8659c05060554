#pragma once

namespace glimmerpad {

// What the notebook model reads of a workflow window while it is open
// (capture recovery, storage repair, annotation editor, delivery draft, import
// draft). The workflow models implement it.
class WorkflowHandle {
public:
    virtual ~WorkflowHandle() = default;
    // Work that must not be cut off is running in it.
    virtual bool isBusy() const = 0;
};

// The open scrolling-capture panel.
class ScrollCaptureHandle : public WorkflowHandle {
public:
    // A captured frame has not been saved yet.
    virtual bool hasPendingFrame() const = 0;
    // Shows the panel; brings its window to the front when `present`.
    virtual void show(bool present) = 0;
    // Closes the panel; with `viewOriginals` the work holding the frames opens.
    virtual void close(bool viewOriginals) = 0;
};

}  // namespace glimmerpad
