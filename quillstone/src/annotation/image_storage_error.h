#pragma once

// Failures of the image store. Defined here until the capture storage lands;
// then this file gives way to the storage's own definition.
#include "util/error.h"

namespace quillstone {

class ImageStorageError : public Error {
public:
    enum class Code { invalidImage, invalidID, hashMismatch, missingFile };

    explicit ImageStorageError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

    friend bool operator==(const ImageStorageError& a, const ImageStorageError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace quillstone
