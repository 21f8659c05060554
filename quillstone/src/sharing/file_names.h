#pragma once

#include <QString>

namespace quillstone {

// Longest a file name may be on Linux file systems, in UTF-8 bytes.
inline constexpr int kMaxFileNameBytes = 255;

// The stem offered for a work without a usable title.
inline constexpr char kDefaultFileStem[] = "글리머패드";

// The name offered when a work is exported: the title split at every "/", ":"
// and control character (C0 with line feed, carriage return, tab and NUL; DEL;
// C1), the non-empty pieces joined with single spaces, without bidirectional
// controls and other invisible format characters (a zero-width joiner or
// non-joiner between two characters stays) and without leading dots and
// blanks, cut to its first 100 user-perceived characters, then ".extension"
// unless `extension` is empty. The stem is cut further, at a grapheme
// boundary, until the whole name fits 255 UTF-8 bytes, so that the extension
// always survives. A stem that shows nothing, or of which nothing fits,
// becomes kDefaultFileStem.
QString proposedFileName(const QString& title, const QString& extension);

// "캡처 N.png" for the item at 0-based `position` (N = position + 1).
QString imageFileName(int position);

// Cuts `stem` at a grapheme boundary so that stem + suffix fits `maxBytes` UTF-8 bytes.
QString fitFileName(const QString& stem, const QString& suffix, int maxBytes = kMaxFileNameBytes);

}  // namespace quillstone
