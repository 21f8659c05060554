/*
 * Tries the focused note view first and turns to the input method when that returns false.
 */
#include "views/common/focused_note_commit.h"

#include "views/common/capture_note_text_view.h"

namespace glimmerpad {

void FocusedNoteCommit::commitComposition()
{
    if (!CaptureNoteTextView::commitFocusedComposition())
        InputMethodCommit().commitComposition();
}

}  // namespace glimmerpad
