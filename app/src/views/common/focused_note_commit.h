#pragma once

#include "model/notebook/note_input_committing.h"

namespace glimmerpad {

// The notebook model's composition seam over the note views: commits the
// composition of the focused CaptureNoteTextView (which publishes its text
// to the model at once); elsewhere asks the input method to commit.
class FocusedNoteCommit : public NoteInputCommitting {
public:
    void commitComposition() override;
};

}  // namespace glimmerpad
