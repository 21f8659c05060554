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
// text (see canonicalDecomposition).
QString searchFold(const QString& text);

// QString::normalized to NFD or NFC, with the same result, in time linear in
// the length of the text: Qt's own normalisation moves the rest of the string
// for every character it decomposes, so a long text is cut into short pieces
// at characters no normalisation step can reach across, and each piece is
// normalised on its own.
QString canonicalDecomposition(const QString& text);
QString canonicalComposition(const QString& text);

// Whether two texts are canonically equivalent (the same NFD).
bool canonicallyEqual(const QString& a, const QString& b);

// `text` with every unpaired UTF-16 surrogate replaced by U+FFFD, the form in
// which a text is stored: UTF-8 cannot hold a lone surrogate.
QString withoutLoneSurrogates(const QString& text);

// The most grapheme clusters a project name or work title may hold.
inline constexpr qsizetype kMaxNameGraphemes = 200;

// Trims leading and trailing white space and line breaks; the result must hold
// 1 to `maxGraphemes` grapheme clusters, otherwise nothing is returned.
std::optional<QString> validName(const QString& text, qsizetype maxGraphemes = kMaxNameGraphemes);

// The length the store judges a typed name by: the grapheme clusters of the
// text as it would be stored (unpaired surrogates replaced, white space and
// line breaks trimmed from both ends).
qsizetype nameLength(const QString& text);

// Whether a stored name is longer than the store accepts; counts graphemes
// only when the UTF-16 length could exceed the limit.
bool exceedsNameLimit(const QString& name);

// Whether the UTF-8 bytes `utf8` read as QString::fromUtf8 reads them are
// exactly `text`, without building that string: ASCII is compared 16 bytes at
// a time and well-formed multi-byte sequences are decoded in place.
bool utf8Equals(std::string_view utf8, QStringView text);

}  // namespace quillstone
