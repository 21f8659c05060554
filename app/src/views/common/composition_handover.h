#pragma once

#include <QString>

namespace glimmerpad {

class CaptureNoteTextView;

// Moves an input method's composition from a note view that is going to
// another that takes over its text, without the input method learning of it:
// the engine keeps the syllable it composes, and its next key goes on with it
// in the new view. Committed instead, a Korean engine would start a new
// syllable at the next key ("ㅎ" + "ㅏ" where "하" was typed). GUI thread.

// Takes the composition shown in `from`, if `from` has the keyboard focus
// and shows one: it leaves `from`'s display (nothing is committed there, and
// the input method is told nothing). Returns it, or "".
QString detachComposition(CaptureNoteTextView& from);

// Gives `to` the keyboard focus and shows `preedit` (from
// detachComposition) in it as the composition under way; a key of the input
// method goes on from there. An empty `preedit` only gives the focus.
void continueComposition(CaptureNoteTextView& to, const QString& preedit);

}  // namespace glimmerpad
