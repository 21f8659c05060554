#pragma once

#include <QString>

namespace glimmerpad {

// `text` as assistive technology should read it: without the invisible
// direction marks and isolates that keep names apart on screen (U+200E,
// U+200F, U+061C, U+2066 … U+2069), and on one line, each line break (or run
// of them) read as ", ". A name's own embeddings and overrides stay.
QString spokenText(const QString& text);

// The most UTF-16 units of a note's first line that a row's name holds.
inline constexpr qsizetype kSpokenFirstLineLength = 200;

// The first line of `text` (up to its first line break) as a row's name
// holds it, what a person hears first: at most `most` units, cut between
// graphemes and ended with "…" where the line goes on. Only that start of
// `text` is read, so a note of a million units costs what a short one does.
QString spokenFirstLine(const QString& text, qsizetype most = kSpokenFirstLineLength);

}  // namespace glimmerpad
