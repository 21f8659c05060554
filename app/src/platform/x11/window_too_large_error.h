#pragma once

#include "util/error.h"

namespace glimmerpad {

// A window whose picture would be larger than an image the library can keep
// (32,768 pixels a side, 100,000,000 pixels in all): refused before any of
// its pixels is read.
class WindowTooLargeError final : public quillstone::Error {
public:
    enum class Code { tooLarge };

    static constexpr int kLongestSide = 32768;
    static constexpr long long kMostPixels = 100'000'000;

    // Whether an image of `width` × `height` pixels can be kept.
    static bool fits(long long width, long long height) {
        return width <= kLongestSide && height <= kLongestSide && width * height <= kMostPixels;
    }

    Code code() const { return Code::tooLarge; }
    QString description() const override;
};

}  // namespace glimmerpad
