#pragma once

#include "util/error.h"

namespace quillstone {

// Why an image could not be stored, compared or read back.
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
