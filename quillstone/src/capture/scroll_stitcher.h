#pragma once

#include "capture/scroll_stitch_error.h"

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillstone {

// Joins the frames of a manual scrolling capture into one tall image. Each frame
// is the same screen area captured again after the content was scrolled down;
// the stitcher finds how far the content moved, makes sure the match cannot be
// mistaken, and appends only the newly revealed rows. A static header (from the
// first frame) and footer (always the latest) are kept once. A frame that cannot
// be placed with certainty is refused and the stitched image stays as it was.
//
// Not thread-safe: one owner calls it from one worker thread at a time.
class ScrollStitcher {
public:
    struct Limits {
        static constexpr int heightBound = 32'768;
        static constexpr std::int64_t pixelBound = 40'000'000;
        static constexpr int frameBound = 100;

        // Each value is clamped to 1 … its bound.
        Limits(std::int64_t maxHeight, std::int64_t maxPixels, std::int64_t maxFrames);

        int maxHeight;
        std::int64_t maxPixels;
        int maxFrames;
    };

    struct Progress {
        int frameCount = 0;  // frames merged, the first one included
        int width = 0;       // of the stitched image, pixels
        int height = 0;
        int addedRows = 0;   // rows the last call added (0 for a repeated identical frame)
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    explicit ScrollStitcher(Limits limits);
    ~ScrollStitcher();
    ScrollStitcher(const ScrollStitcher&) = delete;
    ScrollStitcher& operator=(const ScrollStitcher&) = delete;

    // Adds one frame given as PNG bytes. Fails with ScrollStitchError, with the
    // image errors of the PNG check, or with Cancelled when `stop` is requested;
    // a failure leaves the stitcher exactly as it was.
    Progress append(const QByteArray& png, std::stop_token stop = {});

    // The stitched image as PNG bytes; ScrollStitchError::empty before the
    // first frame. Changes nothing.
    QByteArray png() const;

    const Limits& limits() const { return limits_; }

private:
    struct Composite;
    struct Insets {
        int top = 0;
        int bottom = 0;
    };

    void checkLimit(std::int64_t width, std::int64_t height, std::int64_t frames) const;

    Limits limits_;
    QImage previous_;  // Format_RGBA8888_Premultiplied, no row padding
    std::unique_ptr<Composite> composite_;
    int count_ = 0;
    std::optional<Insets> insets_;
};

}  // namespace quillstone
