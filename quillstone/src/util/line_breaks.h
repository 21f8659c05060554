#pragma once

#include <QStringView>

namespace quillstone {

// Whether `text` holds more than `limit` UTF-16 units in a row with no place
// where a line may break, as Qt's text layout places them: the Unicode
// line-breaking rules (QTextBoundaryFinder's line boundaries) with Korean
// tailored as the layout tailors it, Hangul syllables and jamo taken as
// letters (no line breaks between two of them; a line breaks at the spaces
// between Korean words). So a run of letters, a run of Hangul without
// spaces, and equally a run of letters joined by no-break spaces (U+00A0,
// U+2007, U+202F), word joiners (U+2060, U+FEFF) or any other characters
// that forbid a break. A line feed ends a run; the end of `text` ends one.
//
// Linear in the length of `text`: places where a line certainly may break
// (a space between letters, two CJK ideographs in a row) are found by a
// plain scan; only a stretch longer than `limit` without one is handed to
// the boundary finder, a few times `limit` at a time, and the answer is
// given at the first run found. `limit` must be positive.
bool holdsUnbreakableRun(QStringView text, qsizetype limit);

// Whether `text` holds a grapheme cluster (QTextBoundaryFinder's grapheme
// boundaries, which the layout uses too) of more than `limit` UTF-16 units:
// conjoining jamo in a row, a letter with its marks, emoji joined by
// zero-width joiners. No layout breaks a line inside one, whatever its wrap
// mode, and each paint shapes the whole of it. Linear in the same way as
// holdsUnbreakableRun. `limit` must be positive.
bool holdsLongCluster(QStringView text, qsizetype limit);

}  // namespace quillstone
