#pragma once

#include <QByteArray>
#include <QString>

namespace quillstone {

enum class SlashEscaping { keep, escape };

// Appends `text` as one JSON string literal, quotation marks included: the
// quotation mark, the backslash and control characters are escaped (the short
// forms \b \f \n \r \t where they exist, \u00XX otherwise), everything else is
// written as UTF-8. The solidus is escaped only when asked, as some writers'
// fixed forms require.
void appendJsonString(QByteArray& out, const QString& text, SlashEscaping slash = SlashEscaping::keep);

}  // namespace quillstone
