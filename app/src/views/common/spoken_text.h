#pragma once

#include <QString>

namespace glimmerpad {

// `text` as assistive technology should read it: without the invisible
// direction marks and isolates that keep names apart on screen (U+200E,
// U+200F, U+061C, U+2066 … U+2069), and on one line, each line break (or run
// of them) read as ", ". A name's own embeddings and overrides stay.
QString spokenText(const QString& text);

}  // namespace glimmerpad
