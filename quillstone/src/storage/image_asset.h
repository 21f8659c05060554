#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace quillstone {

// State of a stored image.
enum class AssetStatus { pending, ready, missing };

QString assetStatusText(AssetStatus status);
// The stored text back; unknown text gives nothing.
std::optional<AssetStatus> assetStatusFromText(const QString& text);

// The stored PNG of a capture ticket (row of "image_assets").
struct ImageAsset {
    QString id;            // equal to the ticket's identifier
    QString sha256;        // 64 lower-case hexadecimal digits of the PNG bytes
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byteCount = 0;
    AssetStatus status = AssetStatus::pending;

    friend bool operator==(const ImageAsset&, const ImageAsset&) = default;
};

// The image limits every stored, compared or imported image obeys.
inline constexpr std::int64_t kMaxImageBytes = 268'435'456;  // 256 MiB
inline constexpr std::int64_t kMaxImageSide = 32'768;
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;

}  // namespace quillstone
