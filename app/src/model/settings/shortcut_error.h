#pragma once

#include "util/error.h"

#include <cstdint>

namespace glimmerpad {

// The error of the global hot keys. Two values are equal when they are the
// same case and, for registration, carry the same status.
class ShortcutError : public quillstone::Error {
public:
    enum class Code { registration, duplicate, invalid, restoreFailed };

    explicit ShortcutError(Code code, std::int32_t status = 0) : code_(code), status_(status) {}
    static ShortcutError registration(std::int32_t status) { return ShortcutError(Code::registration, status); }

    Code code() const { return code_; }
    // The hot-key service's status of a registration failure (X11: the error
    // code, 10 for BadAccess); 0 for the other cases. Not part of the text.
    std::int32_t status() const { return status_; }
    QString description() const override;

    bool operator==(const ShortcutError& other) const {
        return code_ == other.code_ && (code_ != Code::registration || status_ == other.status_);
    }

private:
    Code code_;
    std::int32_t status_;
};

}  // namespace glimmerpad
