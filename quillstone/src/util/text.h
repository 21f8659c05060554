#pragma once

#include <QString>
#include <optional>

namespace quillstone {

// Number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString& text);

// Cuts `text` to at most `maxGraphemes` grapheme clusters.
QString truncateGraphemes(const QString& text, qsizetype maxGraphemes);

// The search form of a text: case- and diacritic-insensitive folding that does
// not depend on the user's locale, then canonical composition (NFC). Stored
// texts and queries go through this one function.
QString searchFold(const QString& text);

// Trims leading and trailing white space and line breaks; the result must hold
// 1 to `maxGraphemes` grapheme clusters, otherwise nothing is returned.
std::optional<QString> validName(const QString& text, qsizetype maxGraphemes = 200);

}  // namespace quillstone
