#pragma once

namespace glimmerpad {

// Commits text that an input method is still composing in the focused note
// editor, so that the editor hands it to the notebook model (which may call
// NotebookModel::updateNote from inside this call). The notebook model calls
// it first in every draft write. GUI thread only.
class NoteInputCommitting {
public:
    virtual ~NoteInputCommitting() = default;
    virtual void commitComposition() = 0;
    // Told before every draft write, after commitComposition() where the
    // write commits; alone at a moment the person did not choose (an
    // output's end), where what is composed stays to the input method.
    virtual void draftsDue() {}
};

// Asks the application's input method to commit its composition; does nothing
// without a GUI application.
class InputMethodCommit : public NoteInputCommitting {
public:
    void commitComposition() override;
};

}  // namespace glimmerpad
