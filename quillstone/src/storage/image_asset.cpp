/*
 * Converts an AssetStatus to its stored word and back; the two functions must list the same words,
 * or a status written by one would not be read by the other.
 */
#include "storage/image_asset.h"

namespace quillstone {

QString assetStatusText(AssetStatus status) {
    switch (status) {
    case AssetStatus::pending: return QStringLiteral("pending");
    case AssetStatus::ready: return QStringLiteral("ready");
    case AssetStatus::missing: return QStringLiteral("missing");
    }
    return {};
}

std::optional<AssetStatus> assetStatusFromText(const QString& text) {
    if (text == QLatin1String("pending")) return AssetStatus::pending;
    if (text == QLatin1String("ready")) return AssetStatus::ready;
    if (text == QLatin1String("missing")) return AssetStatus::missing;
    return std::nullopt;
}

}  // namespace quillstone
