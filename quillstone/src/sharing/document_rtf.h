#pragma once

#include "sharing/document_body.h"

#include <QByteArray>
#include <stop_token>

namespace quillstone {

// The rich-text form of a document: the title (bold, 22 pt) and a blank line,
// then per entry its ordinal line, its PNG embedded unchanged as a picture
// shown at most 600 pt wide, and its note followed by a blank line (14 pt,
// 12 pt after each paragraph). The same bytes go on the clipboard as "text/rtf"
// and into an exported ".rtf" file. Stops between entries when asked; an entry
// PNG without a readable size throws.
QByteArray documentRtf(const DocumentBody& document, std::stop_token stop = {});

// `text` as RTF body text: backslash and braces escaped, line feeds as
// paragraph ends, tabs as \tab, non-ASCII as \u escapes, other control
// characters left out.
QByteArray rtfText(const QString& text);

}  // namespace quillstone
