/*
 * Derives an entry's image path from its ordinal: 7 gives "images/007.png", 1234 gives
 * "images/1234.png".
 */
#include "sharing/document_entry.h"

namespace quillstone {

QString paddedOrdinal(int ordinal) {
    return QStringLiteral("%1").arg(ordinal, 3, 10, QLatin1Char('0'));
}

std::optional<QString> DocumentEntry::imageName() const {
    if (!png) return std::nullopt;
    return QStringLiteral("images/") + paddedOrdinal(ordinal) + QStringLiteral(".png");
}

}  // namespace quillstone
