#pragma once

#include "capture/scroll_stitch_error.h"

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillstone {

// Joins the frames of a manual scrolling capture into one tall image. Each frame
// is the same screen area captured again after the content was scrolled down;
// the stitcher finds how far the content moved and appends only the newly
// revealed rows. The first frame's top rows stay at the top and the stitch
// always ends with the latest frame's bottom rows.
//
// A shift is judged by the content (rows that are not plain background): one
// under which every compared row is identical wins over any under which some
// content differs. Rows at the top and bottom that stay put (a toolbar, a
// status line, a prompt) are found anew for every pair of frames, up to a
// quarter of the height each. A scroll bar at the region's edge, found in the
// first frame, is no content: its thumb moves by its own rule.
//
// A join is sure only where the rows it joins on, taken together, occur once
// in the frame and once in the stitch and do not repeat themselves: over rows
// that repeat (one log line over and over) the frame may as well lie past the
// overlap. Such a frame is joined as guessed where its step is one the person
// took before or keeps half the screen, and is otherwise refused as too far.
// Where several shifts match equally (blank lines, a repeated block) the
// person's latest step that is one of them is taken (or else the one nearest
// that step, unless every match leaves less than half the screen in common:
// then the frame is refused as too far), and the progress names every frame
// placed that way. The same
// screen again adds nothing, but where its content also matches further down
// (a screen scrolled by whole repeats of a block looks exactly the same),
// where it joins cannot be told and it is refused as repeating content.
//
// A frame that overlaps nothing but shows rows of the stitch higher up is
// refused as scrolled back. Any other frame that overlaps nothing is refused
// but kept: a later frame is matched against it too, and it is joined as soon
// as the frames before it are, so one refusal never stops the capture. Where
// a kept frame was joined after the one the person took last, the next frame
// is judged against the one taken last, the screen the person scrolled from.
//
// Frames are numbered by the calls to append, from 1, failed calls included.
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
        int addedRows = 0;   // rows the last call added (0 for a frame showing the same content)
        // A frame joined by the last call matched at several shifts (blank
        // lines, repeated content) and was placed by the person's earlier
        // steps, or matched over rows that differ (a caret) or only once rows
        // that changed across the width were set aside as bands.
        bool estimated = false;
        // The numbers of all frames joined so far that were placed that way, ascending.
        std::vector<int> estimatedFrames{};
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    explicit ScrollStitcher(Limits limits);
    ~ScrollStitcher();
    ScrollStitcher(const ScrollStitcher&) = delete;
    ScrollStitcher& operator=(const ScrollStitcher&) = delete;

    // Adds one frame given as PNG bytes, and any frame refused earlier that
    // now follows on. Fails with ScrollStitchError (stepTooFar, scrolledBack,
    // repeatingContent: the frame is kept for later, unless it shows the
    // screen joined last again; alreadyJoined: it lies
    // inside the stitch, after the frame taken last; dimensionsChanged,
    // limitReached), with the image errors of the PNG check, or with Cancelled
    // when `stop` is requested; those last ones leave the stitcher as it was
    // but for the count of calls.
    Progress append(const QByteArray& png, std::stop_token stop = {});

    // The stitched image as PNG bytes; ScrollStitchError::empty before the
    // first frame. Changes nothing.
    QByteArray png() const;

    const Limits& limits() const { return limits_; }

    struct Frame;  // a decoded frame and its row digests

private:
    struct Composite;

    void checkLimit(std::int64_t width, std::int64_t height, std::int64_t frames) const;

    // The frame the person took last and, once it is known, the row of the
    // stitch where its top lies.
    struct Taken {
        std::shared_ptr<const Frame> frame;
        std::optional<int> top;
    };

    Limits limits_;
    std::shared_ptr<const Frame> last_;  // the last frame joined
    std::unique_ptr<Composite> composite_;
    int count_ = 0;
    int calls_ = 0;
    // Frames refused since, oldest first (a few at most).
    std::vector<std::shared_ptr<const Frame>> kept_;
    Taken taken_;
    // The steps judged by content, oldest first: joins that matched at one
    // shift only, and refused frames against a kept one.
    std::vector<int> steps_;
    std::vector<int> estimatedFrames_;
};

}  // namespace quillstone
