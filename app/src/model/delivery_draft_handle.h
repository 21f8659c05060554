#pragma once

#include "model/workflow_handles.h"

#include <QString>

namespace glimmerpad {

// An open send-to-Linear draft as the notebook model drives it: the model
// makes it through LibraryControllerFactory::makeDeliveryDraft once the work's
// document is built and checked, submits it, and passes on a failure to save
// notes before the submit. GUI thread only.
class DeliveryDraftHandle : public WorkflowHandle {
public:
    // Enqueues the delivery. False when refused: the draft then shows its
    // own error.
    virtual bool submit() = 0;
    // Shows `text` as the draft's own error.
    virtual void setError(const QString& text) = 0;
};

}  // namespace glimmerpad
