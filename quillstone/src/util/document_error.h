#pragma once

#include "util/error.h"

namespace quillstone {

// Why a document could not be prepared or written.
class DocumentError : public Error {
public:
    enum class Code { emptyWork, tooLarge, targetExists, invalidTarget, writingFailed };

    explicit DocumentError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

    friend bool operator==(const DocumentError& a, const DocumentError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace quillstone
