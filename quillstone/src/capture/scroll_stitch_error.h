#pragma once

#include "util/error.h"

namespace quillstone {

// Why a scroll frame was not joined to the stitched image.
class ScrollStitchError : public Error {
public:
    enum class Code {
        dimensionsChanged,
        stepTooFar,        // nothing in the frame overlaps the last joined one
        scrolledBack,      // the content moved down, not up
        repeatingContent,  // blank or repeated content matches at several shifts, and no step is known yet
        alreadyJoined,     // follows the frame taken last, inside what a frame kept earlier joined after it
        limitReached,
        empty,
    };

    explicit ScrollStitchError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

    friend bool operator==(const ScrollStitchError& a, const ScrollStitchError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace quillstone
