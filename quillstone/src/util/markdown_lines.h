#pragma once

#include <QString>

namespace quillstone {

// `text` with every other kind of line break (CR LF, CR, VT, FF, NEL,
// U+2028, U+2029) made one line feed, so that what a Markdown reader takes
// for the end of a line is exactly what the writer put there.
QString withLineFeeds(const QString& text);

// `escaped`, Markdown text of the user's whose inline punctuation is already
// escaped, with a backslash before what would open a block of its own at the
// start of a line (after any spaces and tabs): a bullet "-" or "+", a
// thematic break or setext underline of "-" or "=", a fence of "~", and the
// "." or ")" after the digits of an ordered list item. Text that opens no
// block keeps its bytes.
QString escapeBlockStarts(const QString& escaped);

}  // namespace quillstone
