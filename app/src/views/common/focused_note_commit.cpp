#include "views/common/focused_note_commit.h"

#include "views/common/capture_note_text_view.h"

#include <QApplication>

namespace glimmerpad {

void FocusedNoteCommit::commitComposition()
{
    if (CaptureNoteTextView::commitFocusedComposition())
        return;
    // A note view without a composition has nothing to commit; asking the
    // engine anyway would cut the syllable it holds but has not shown yet
    // (Hangul engines commit one syllable, then start the next).
    if (qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget()))
        return;
    InputMethodCommit().commitComposition();
}

}  // namespace glimmerpad
