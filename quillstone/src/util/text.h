#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

namespace quillstone {

// Number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString& text);

// Cuts `text` to at most `maxGraphemes` grapheme clusters.
QString truncateGraphemes(const QString& text, qsizetype maxGraphemes);

// The search form of a text: case- and diacritic-insensitive folding that does
// not depend on the user's locale, then canonical composition (NFC). Stored
// texts and queries go through this one function. Linear in the length of the
// text whatever its characters (see canonicalDecomposition).
QString searchFold(const QString& text);

// QString::normalized to NFD or NFC, with the same result, in time linear in
// the length of the text whatever its characters: Qt's own normalisation
// moves the rest of the string for every character it decomposes or composes
// and sorts a run of combining marks by exchanging neighbours, so a long text
// is cut into short pieces at characters no normalisation step can reach
// across, each normalised on its own; a piece still long (a run of marks, of
// characters that decompose) is decomposed character by character with its
// runs of marks put in order by a stable sort, and composed in pieces cut
// before starters nothing can compose with. One difference remains: Qt
// composes the few supplementary pairs (Kaithi, Chakma, Grantha…) differently
// depending on where its own quick check stopped; there the composed form
// (not the decomposed or the folded one) may differ from Qt's.
QString canonicalDecomposition(const QString& text);
QString canonicalComposition(const QString& text);

// Whether two texts are canonically equivalent (the same NFD).
bool canonicallyEqual(const QString& a, const QString& b);

// `text` with every unpaired UTF-16 surrogate replaced by U+FFFD, the form in
// which a text is stored: UTF-8 cannot hold a lone surrogate.
QString withoutLoneSurrogates(const QString& text);

// The most grapheme clusters a project name or work title may hold.
inline constexpr qsizetype kMaxNameGraphemes = 200;
// The most UTF-16 units it may hold: 200 characters of five units each, room
// for accents and most emoji sequences, but not for a few characters of
// thousands of combining marks, which would cost every window that shows the
// name seconds to lay out.
inline constexpr qsizetype kMaxNameUnits = 1000;

// `text` with every character that ends a line or a paragraph made a blank:
// LF, VT, FF, CR, the separators U+001C…U+001E, NEL, U+2028 and U+2029. A name
// placed in a line of ours stays on that line.
QString onOneLine(const QString& text);

// `name` as it is placed inside a sentence or row of ours: in a first-strong
// isolate (U+2068 … U+2069), so that no character of it (a right-to-left
// override, an embedding) can reorder the text around it. A closing U+2069 in
// the name without an opening of its own is dropped and an isolate it leaves
// open is closed, so the isolate ends exactly where the name does. Its line
// and paragraph breaks become blanks (onOneLine): an isolate ends at a
// paragraph's end, and what followed the break would be reordered by the
// name's overrides.
QString isolatedName(const QString& name);

// Trims leading and trailing white space and line breaks; the result must hold
// 1 to `maxGraphemes` grapheme clusters and at most kMaxNameUnits UTF-16
// units, otherwise nothing is returned.
std::optional<QString> validName(const QString& text, qsizetype maxGraphemes = kMaxNameGraphemes);

// The length the store judges a typed name by: the grapheme clusters of the
// text as it would be stored (unpaired surrogates replaced, white space and
// line breaks trimmed from both ends).
qsizetype nameLength(const QString& text);

// Whether a stored name is longer than the store accepts (in graphemes or in
// UTF-16 units); counts graphemes only when the UTF-16 length could exceed
// their limit.
bool exceedsNameLimit(const QString& name);

// A stored name as it is shown: itself when within the limits, else its start
// cut on a character boundary (inside one character only when that character
// alone is over the limit) with "…" appended, within both limits. Costs what
// the shown start costs, however long the name is.
QString boundedName(const QString& name);

// Whether the UTF-8 bytes `utf8` read as QString::fromUtf8 reads them are
// exactly `text`, without building that string: ASCII is compared 16 bytes at
// a time and well-formed multi-byte sequences are decoded in place.
bool utf8Equals(std::string_view utf8, QStringView text);

}  // namespace quillstone
