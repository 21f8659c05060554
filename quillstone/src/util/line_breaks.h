#pragma once

#include <QStringView>

namespace quillstone {

// Whether `text` holds more than `limit` UTF-16 units in a row with no place
// where a line may break, by the Unicode line-breaking rules as Qt's text
// layout applies them (QTextBoundaryFinder's line boundaries): a run of
// letters, but equally a run of letters joined by no-break spaces (U+00A0,
// U+2007, U+202F), word joiners (U+2060, U+FEFF) or any other characters
// that forbid a break. A line feed ends a run; the end of `text` ends one.
//
// Linear in the length of `text`: places where a line certainly may break
// (a space between letters, two Hangul syllables or two CJK ideographs in a
// row) are found by a plain scan; only a stretch longer than `limit` without
// one is handed to the boundary finder, a few times `limit` at a time, and
// the answer is given at the first run found. `limit` must be positive.
bool holdsUnbreakableRun(QStringView text, qsizetype limit);

}  // namespace quillstone
