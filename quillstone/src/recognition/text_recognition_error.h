#pragma once

#include "util/error.h"

namespace quillstone {

// Failures of the text recogniser itself. The worker stores every one of them
// as a failed recognition; the texts are never shown on their own.
class TextRecognitionError : public Error {
public:
    enum class Code {
        unavailable,  // the engine or its language data could not be prepared
        invalidImage, // the bytes are not a readable PNG
        failed,       // the engine reported a failure while reading
    };

    explicit TextRecognitionError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;
    bool operator==(const TextRecognitionError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

}  // namespace quillstone
